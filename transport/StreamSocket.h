#pragma once

#include "SocketError.h"
#include "TcpLinkProbe.h"
#include "WireTextCodec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

class SocketReader;
class TextWriter;

/// A TCP client socket with the members and events the chat window uses.
///
/// Every event is delivered from the event loop, never from inside a call
/// into this object: a failure found while a handler calls Connect() arrives
/// as an Error event after that handler has returned. Events that belong to
/// a connection or attempt that has since been closed or replaced are dropped.
/// Text goes out and comes in as UTF-8, unless the server turns out to speak
/// the Korean code page 949: then both ways in that, until the connection
/// ends (WireTextCodec says how that is told).
///
/// A connection that is up is watched for a far side that has gone silent
/// (DeadLinkTimings), and one the server resets is reported as an error; a
/// normal close by the server is not an error.
///
/// The socket itself reads in a thread of its own (SocketReader); all of
/// the above is kept here, on the owner's thread, where every event is
/// raised and every member is called.
class StreamSocket final : public QObject
{
    Q_OBJECT

public:
    /// The state numbers State() reports.
    enum class SocketState : qint16 {
        Closed = 0,
        ResolvingHost = 4,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Error = 9,
    };
    Q_ENUM(SocketState)

    explicit StreamSocket(QObject *parent = nullptr);
    ~StreamSocket() override;
    Q_DISABLE_COPY_MOVE(StreamSocket)

    /// Host name or address for the next Connect(), used exactly as given.
    [[nodiscard]] QString RemoteHost() const { return m_remoteHost; }
    void SetRemoteHost(const QString &host) { m_remoteHost = host; }
    /// Port for the next Connect(); only 1 to 65535 can be connected to.
    [[nodiscard]] qint32 RemotePort() const { return m_remotePort; }
    void SetRemotePort(qint32 port) { m_remotePort = port; }

    /// Starts an attempt to RemoteHost:RemotePort and returns at once. Any
    /// earlier connection or pending attempt is dropped first, silently.
    void Connect();
    /// Closes whatever there is; harmless when there is nothing.
    void Close();
    /// Connected exactly while the connection is up. A connection that has
    /// ended counts as up until the data that came before its end has been
    /// taken with GetData(), and the Error event that reports a failure has
    /// been raised.
    [[nodiscard]] SocketState State() const;
    /// Queues the text for sending in the connection's encoding, with nothing
    /// added; in code page 949 a character it lacks goes out as "?".
    /// Without a connection the text is not sent, false is returned and an
    /// Error event follows.
    bool SendData(const QString &text);
    /// Takes all received data not yet taken, as text. A character whose
    /// bytes have only partly arrived is kept back for the next call; once
    /// the peer has closed, such a remnant is handed over as U+FFFD. While
    /// the encoding is undecided, bytes that could be either are kept back
    /// too, for at most UndecidedHold: then a DataArrival of its own hands
    /// them over.
    void GetData(QString &data);
    /// Whether GetData(TextWriter &) can take the data: once the encoding
    /// is settled and nothing kept back is due to be let go.
    [[nodiscard]] bool CanWriteData() const;
    /// The room (TextWriter::roomFor) that GetData(TextWriter &) may write in.
    [[nodiscard]] qsizetype DataRoom() const;
    /// GetData() with the text written into `data` in one walk over the
    /// bytes, where the socket read them; CarriedOver() and
    /// HasPartialCharacter() tell the same.
    void GetData(TextWriter &data);
    /// Whether the data last taken stopped short of bytes still kept back,
    /// so that the text taken is not all the peer meant.
    [[nodiscard]] bool HasPartialCharacter() const { return m_codec.holdsPartialCharacter(); }
    /// How many characters at the start of the text GetData() took last come
    /// from data that arrived before: kept back undecided, or the end of a
    /// character that turned out to be none (U+FFFD). They belong to that
    /// earlier text, not to this one.
    [[nodiscard]] qsizetype CarriedOver() const { return m_carriedOver; }

    /// The longest that bytes are kept back while the encoding is undecided.
    static constexpr std::chrono::milliseconds UndecidedHold{250};

    /// The timings for connections made from now on. Only tests change them,
    /// so that a dead link is found in seconds.
    void SetDeadLinkTimings(const DeadLinkTimings &timings) { m_deadLinkTimings = timings; }
    /// Whether the socket has seen the connection end, whether or not the
    /// data that came before the end has been taken yet.
    [[nodiscard]] bool LinkEnded() const;

Q_SIGNALS:
    /// The connection is up.
    void Connected();
    /// Data has arrived; bytesTotal is what was waiting when the event was
    /// raised: the bytes received and not yet handed over as text, those
    /// kept back among them.
    void DataArrival(qint32 bytesTotal);
    /// The attempt or the connection failed.
    void Error(const SocketError &error);

private:
    template <typename Event>
    void post(Event &&event);
    void raiseError(qint32 number, const QString &description);
    template <typename Call>
    void toReader(Call &&call);
    [[nodiscard]] bool current(quint64 generation) const { return generation == m_generation; }
    void onConnected(quint64 generation);
    void onBytesArrived(quint64 generation);
    void takeArrived();
    void onDisconnected(quint64 generation);
    void postDataArrival();
    void onHoldElapsed();
    void onFailed(quint64 generation, QAbstractSocket::SocketError error, const QString &description, bool wasUp,
                  bool reset);
    [[nodiscard]] bool streamEnded() const;
    void followHeldBytes();

    // Both ways: the encoding it settles on from what arrives is the one
    // lines are sent in.
    WireTextCodec m_codec;
    QThread m_thread;
    std::unique_ptr<SocketReader> m_reader; // lives in m_thread
    // The socket's state as its last report here said: it runs behind the
    // socket's own, and exactly as far as the reports taken here.
    QAbstractSocket::SocketState m_linkState = QAbstractSocket::UnconnectedState;
    DeadLinkTimings m_deadLinkTimings;
    // Runs while undecided bytes are kept back; when it ends, they are let go.
    QTimer m_holdTimer{this};
    qsizetype m_carriedOver = 0;
    QByteArray m_received; // taken from the reader, for the next GetData()
    bool m_writesInReader = false; // lines wait in the reader's thread: the next go there
    quint64 m_lastHandedWrite = 0;
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    // Bumped by Connect() and Close(): events posted for an older value are stale.
    quint64 m_generation = 0;
    bool m_dataArrivalPosted = false;
    bool m_releaseDue = false; // the next GetData() lets the kept-back bytes go
    bool m_connected = false;
    bool m_failed = false;
    bool m_errorPosted = false; // an Error event for the connection is on its way
};
