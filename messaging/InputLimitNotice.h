#pragma once

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>

class QLineEdit;

/// A short notice over the input line's upper edge, at its right end, when
/// the line refuses characters: a paste cut at its length cap, or a key
/// typed at the cap. The line keeps what fits, as any line edit does; the
/// notice says why the rest is gone, for a few seconds, and hands the same
/// words to screen readers.
class InputLimitNotice final : public QLabel
{
    Q_OBJECT

public:
    /// Says the words where screen readers speak them.
    using Tell = std::function<void(const QString &words)>;
    static constexpr std::chrono::milliseconds DefaultShownFor{3000};

    /// A child of the input line's parent, so that it may stand over the
    /// line's edge.
    InputLimitNotice(QLineEdit &txtInput, Tell tell, std::chrono::milliseconds shownFor = DefaultShownFor);

    /// The notice for a cap of `maxLength` characters.
    [[nodiscard]] static QString wordsFor(int maxLength);

private:
    void refused();
    void place();

    QLineEdit &m_txtInput;
    const Tell m_tell;
    QTimer m_hide;
};
