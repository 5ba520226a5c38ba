#pragma once

#include <QString>
#include <QStringView>

#include <functional>

class StreamSocket;
struct SocketError;

/// Handles the socket's Error event: closes, goes back to Offline mode and
/// writes the report at the end of the transcript, with no line break of its own.
class SocketErrorReport final
{
public:
    /// The first part of the report.
    static constexpr QStringView Heading = u"### 다음과 같은 소켓 에러가 발생했습니다. ###";

    SocketErrorReport(StreamSocket &sock, std::function<void()> enterOfflineMode,
                      std::function<void(QString &)> appendToDisplay);

    void Sock_Error(const SocketError &error);

private:
    StreamSocket &m_sock;
    std::function<void()> m_enterOfflineMode;
    std::function<void(QString &)> m_appendToDisplay;
};
