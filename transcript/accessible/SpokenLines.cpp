#include "SpokenLines.h"

#include "AccessibleOffsets.h"
#include "ShownCharacters.h"
#include "SpokenNotice.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The last `length` units of the text, or one more where the cut would
// split a pair.
QStringView lastUnits(QStringView text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype from = text.size() - length;
    if (AccessibleOffsets::insidePair(text, from))
        --from;
    return text.sliced(from);
}

// The end of the line that can be said within `time`, from the start of a
// word where one starts inside it, so that no word is heard in part.
QStringView lastWordsWithin(QStringView line, std::chrono::microseconds time,
                            const SpokenLines::Timings &timings)
{
    qsizetype from = line.size();
    while (from > 0) {
        qsizetype start = from - 1;
        if (AccessibleOffsets::insidePair(line, start))
            --start;
        const QStringView character = line.sliced(start, from - start);
        time -= timings.timeOf(character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                     : character[0].unicode());
        if (time < std::chrono::microseconds::zero())
            break;
        from = start;
    }
    if (from > 0 && !line[from - 1].isSpace()) {
        qsizetype space = from;
        while (space < line.size() && !line[space].isSpace())
            ++space;
        if (space < line.size())
            from = space;
    }
    return line.sliced(from).trimmed();
}

} // namespace

std::chrono::microseconds SpokenLines::Timings::timeOf(char32_t c) const
{
    return ShownCharacters::isWide(c) ? wideCharacter : narrowCharacter;
}

std::chrono::microseconds SpokenLines::Timings::saidIn(QStringView text) const
{
    std::chrono::microseconds time{0};
    for (const char32_t c : text.toUcs4())
        time += timeOf(c);
    return time;
}

std::chrono::microseconds SpokenLines::Timings::speakingTime(QStringView text) const
{
    return std::max(saidIn(text), minSpacing);
}

// A default argument inside the class could not use Timings' defaults yet.
SpokenLines::SpokenLines(TranscriptView &view, Announce announce)
    : SpokenLines(view, announce, Timings{})
{
}

SpokenLines::SpokenLines(TranscriptView &view, Announce announce, const Timings &timings)
    : QObject(&view)
    , m_view(view)
    , m_announce(announce)
    , m_timings(timings)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SpokenLines::flush);
    connect(&view.textModel(), &TranscriptText::appended, this, &SpokenLines::appended);
}

std::chrono::milliseconds SpokenLines::speakingTime(QStringView text)
{
    // The usual pace is in whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Timings{}.speakingTime(text));
}

std::chrono::microseconds SpokenLines::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(m_clock.nsecsElapsed()));
}

// QTimer counts whole milliseconds: rounding up, it never fires before the
// time, and flush() waits again where it comes a little early.
void SpokenLines::wakeIn(std::chrono::microseconds time)
{
    m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(time));
}

QString SpokenLines::skippedLines(qsizetype count)
{
    return u"줄 %1개 건너뜀."_s.arg(count);
}

void SpokenLines::appended(qsizetype position, qsizetype count)
{
    if (!AccessibleAnnounce::listens(m_announce))
        return;
    // Text that starts the transcript afresh (a new connection) continues
    // no line of the text before it.
    if (position == 0)
        m_lineOpen = false;
    const QStringView added = m_view.textModel().text().sliced(position, count);
    if (std::all_of(added.begin(), added.end(), [](QChar c) { return c.isSpace(); })) {
        // Says nothing, but ends the line it may have closed.
        if (added.contains(u'\n'))
            m_lineOpen = false;
        return;
    }
    gather(added);
    m_lastArrival = elapsed();
    if (m_firstPending < 0us)
        m_firstPending = m_lastArrival;
    if (!m_timer.isActive())
        wakeIn(std::max(m_nextAllowed - m_lastArrival, m_timings.quiet));
}

void SpokenLines::gather(QStringView added)
{
    const QString shown = ShownCharacters::shownText(lastUnits(added, 2 * MaxSpokenLength));
    // Lines are counted over the whole of what came, not just its tail; a
    // line that an earlier arrival began is counted there.
    for (qsizetype start = 0;;) {
        const qsizetype end = added.indexOf(u'\n', start);
        const QStringView line = added.sliced(start, (end < 0 ? added.size() : end) - start);
        if (std::any_of(line.begin(), line.end(), [](QChar c) { return !c.isSpace(); })) {
            if (!m_lineOpen)
                ++m_lines;
            m_lineOpen = true;
        }
        if (end < 0)
            break;
        m_lineOpen = false;
        start = end + 1;
    }
    m_tail = lastUnits(QString(m_tail + shown), 2 * MaxSpokenLength).toString();
}

void SpokenLines::flush()
{
    if (m_firstPending < 0us)
        return;
    // While text keeps coming (a flood, or one text in many arrivals), the
    // notification waits for a pause, so that it tells the newest; a flood
    // that does not pause is told every maxHold after it was due.
    const std::chrono::microseconds now = elapsed();
    // A coarse timer may fire a little early.
    if (now < m_nextAllowed) {
        wakeIn(m_nextAllowed - now);
        return;
    }
    const std::chrono::microseconds due = std::max(m_nextAllowed, m_firstPending);
    const std::chrono::microseconds quietIn = m_timings.quiet - (now - m_lastArrival);
    const std::chrono::microseconds holdEndsIn = m_timings.maxHold - (now - due);
    if (quietIn > 0us && holdEndsIn > 0us) {
        wakeIn(std::min(quietIn, holdEndsIn));
        return;
    }
    // A flood that goes on is told only by how much of it went by: its
    // lines would be old before they were spoken, and the time they took
    // would keep the lines it ends with waiting.
    const QString spoken = quietIn > 0us ? skippedLines(m_lines) : compose();
    m_tail.clear();
    m_lines = 0;
    m_firstPending = -1us;
    if (!AccessibleAnnounce::listens(m_announce) || spoken.isEmpty())
        return;
    show(spoken);
    // elapsed() drops what is past the last whole microsecond: one more keeps
    // the next notification from coming a fraction of one too soon.
    m_nextAllowed = elapsed() + 1us + m_timings.speakingTime(spoken);
}

void SpokenLines::say(const QString &words)
{
    if (!AccessibleAnnounce::listens(m_announce) || words.isEmpty())
        return;
    show(words);
    m_nextAllowed = elapsed() + 1us + m_timings.speakingTime(words);
}

// What came, one line to a line, without blanks at either end, if it fits;
// a line alone is cut to its newest part. More is summed up, short enough
// to be heard before the next line: the count of the lines skipped and the
// newest line's last words.
QString SpokenLines::compose() const
{
    QList<QStringView> said;
    qsizetype length = -1;
    for (const QStringView line : QStringView(m_tail).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        said.push_back(trimmed);
        length += trimmed.size() + 1;
    }
    if (said.isEmpty())
        return {};
    if (m_lines <= said.size() && length <= MaxSpokenLength) {
        QStringList lines;
        for (const QStringView line : said)
            lines.push_back(line.toString());
        return lines.join(u'\n');
    }
    if (m_lines <= 1)
        return lastUnits(said.back(), MaxSpokenLength).toString();
    const QString count = skippedLines(m_lines - 1);
    const QStringView words =
        lastWordsWithin(said.back(),
                        m_timings.maxSummaryTime - m_timings.saidIn(count) - m_timings.saidIn(u"\n"),
                        m_timings);
    return words.isEmpty() ? count : count + u'\n' + words;
}

void SpokenLines::show(const QString &spoken)
{
    if (!m_notice) {
        // Qt makes a widget's accessible interface when it becomes a child,
        // and keeps it: the notice's class, which gives its role, has to be
        // complete by then.
        m_notice = new SpokenNotice;
        m_notice->setParent(&m_view);
    }
    m_notice->setText(spoken);
    // A screen reader keeps an object's name as it was last told it (Orca 48
    // reads it from AT-SPI's cache): shown again without this, the notice
    // would be spoken with the words it was first shown with.
    QAccessibleEvent renamed(m_notice, QAccessible::NameChanged);
    m_announce(&renamed);
    QAccessibleEvent event(m_notice, QAccessible::ObjectShow);
    m_announce(&event);
}
