#pragma once

#include "AccessibleAnnounce.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <chrono>

class SpokenNotice;
class TranscriptView;

/// Has each text that reaches the end of the transcript (what the server
/// sends, and the socket error report) spoken as a notification, at a pace a
/// listener can follow.
///
/// One notification at a time: the next comes no sooner than the last one
/// takes to speak (speakingTime). What arrives meanwhile is told together
/// in the next one, as it came if it fits in MaxSpokenLength UTF-16 units;
/// more is summed up by how many lines were skipped and the newest line,
/// cut to its last words so that the whole is said within maxSummaryTime:
/// Orca speaks one notification after the other and never cuts one short,
/// so a line that comes after a flood waits no longer than that behind the
/// flood's summary. Each waits for a pause of `quiet` in the arrivals (at
/// most maxHold once it is due), so that a text that comes in many
/// arrivals is told whole, and a flood is told once, ending with its last
/// line, rather than by the first of its lines, which would keep the next
/// waiting while they are spoken. A flood without a pause is told every
/// maxHold or so by the count of its lines alone, which is quick to say,
/// and summed up once it pauses. Blank arrivals say nothing, and
/// nothing is kept or built while no screen reader listens. The times are
/// those of Timings.
class SpokenLines final : public QObject
{
public:
    using Announce = AccessibleAnnounce::Announce;

    /// The pace of the notifications. Kept in microseconds so that a test's
    /// faster pace keeps the same proportions (a Latin letter takes 6.5 ms
    /// at a tenth), and with them the same summaries.
    struct Timings
    {
        std::chrono::microseconds minSpacing = std::chrono::milliseconds(1000);
        std::chrono::microseconds quiet = std::chrono::milliseconds(300);
        std::chrono::microseconds maxHold = std::chrono::milliseconds(2000);
        // The longest a line that follows a flood waits behind its summary: so
        // it starts to be spoken within 3 s of its arrival, with room to spare.
        std::chrono::microseconds maxSummaryTime = std::chrono::milliseconds(2500);
        // Speech at a screen reader's usual rate: about 15 Latin letters a
        // second, and about six Hangul syllables (or other wide characters).
        std::chrono::microseconds narrowCharacter = std::chrono::milliseconds(65);
        std::chrono::microseconds wideCharacter = std::chrono::milliseconds(170);

        /// About how long a screen reader at this pace takes to speak the text.
        [[nodiscard]] std::chrono::microseconds speakingTime(QStringView text) const;
        /// How long the text takes to say, without the floor of minSpacing.
        [[nodiscard]] std::chrono::microseconds saidIn(QStringView text) const;
        [[nodiscard]] std::chrono::microseconds timeOf(char32_t c) const;
    };

    /// Owned by the view; at the usual pace unless `timings` say otherwise.
    explicit SpokenLines(TranscriptView &view, Announce announce = &QAccessible::updateAccessibility);
    SpokenLines(TranscriptView &view, Announce announce, const Timings &timings);
    Q_DISABLE_COPY_MOVE(SpokenLines)

    static constexpr qsizetype MaxSpokenLength = 200;

    /// About how long a screen reader at its usual rate takes to speak the text.
    [[nodiscard]] static std::chrono::milliseconds speakingTime(QStringView text);
    /// What is said in front of the newest lines when `count` lines were skipped.
    [[nodiscard]] static QString skippedLines(qsizetype count);

    /// Has `words` spoken now, as a notification like the lines': for what
    /// the window itself tells the user, which answers what the user just
    /// did and so does not wait its turn. Lines that come after it wait for
    /// it to be spoken.
    void say(const QString &words);

private:
    void appended(qsizetype position, qsizetype count);
    void gather(QStringView added);
    void flush();
    [[nodiscard]] QString compose() const;
    void show(const QString &spoken);
    [[nodiscard]] std::chrono::microseconds elapsed() const;
    void wakeIn(std::chrono::microseconds time);

    TranscriptView &m_view;
    const Announce m_announce;
    const Timings m_timings;
    SpokenNotice *m_notice = nullptr; // made when first needed, owned by the view
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Times on m_clock: when the next notification may come, when the first
    // text still to be told came (negative while none is), and the latest.
    std::chrono::microseconds m_nextAllowed{0};
    std::chrono::microseconds m_firstPending{-1};
    std::chrono::microseconds m_lastArrival{0};
    // What is still to be told: the newest text (shown characters, at most
    // twice MaxSpokenLength), how many lines with something in them it came
    // in, and whether the last of them is still open.
    QString m_tail;
    qsizetype m_lines = 0;
    bool m_lineOpen = false;
};
