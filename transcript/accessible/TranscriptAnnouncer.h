#pragma once

#include "AccessibleAnnounce.h"
#include "RateLimiter.h"

#include <QAccessible>
#include <QObject>
#include <QString>

#include <chrono>

class TranscriptView;

/// Reports the box's new text, caret moves and selection to assistive
/// technology, through `announce` (Qt's own dispatch unless a test listens).
///
/// Changes in quick succession are told together, at most once every
/// MinAnnouncementInterval, and the newest text is told within that time.
/// One announcement carries at most MaxAnnouncedLength UTF-16 units of text:
/// the newest, at the offset where it stands; the whole text is always there
/// to read. Each assistive tool that registers for text events gets a copy of
/// every event over the bus, and one that reads slowly or not at all makes
/// those copies pile up, in this process or in the bus; so under a flood
/// there are few events, and small.
class TranscriptAnnouncer final : public QObject
{
    Q_OBJECT

public:
    using Announce = AccessibleAnnounce::Announce;
    static constexpr std::chrono::milliseconds MinAnnouncementInterval{100};
    static constexpr qsizetype MaxAnnouncedLength = 4096;

    /// Owned by the view.
    explicit TranscriptAnnouncer(TranscriptView &view, Announce announce = &QAccessible::updateAccessibility);
    Q_DISABLE_COPY_MOVE(TranscriptAnnouncer)

private:
    [[nodiscard]] bool listening() const;
    void appended(qsizetype position, qsizetype count);
    void aboutToBeReplaced();
    void replaced();
    void selectionChanged();
    void flush();

    TranscriptView &m_view;
    const Announce m_announce;
    RateLimiter m_flushes;
    // What has changed since the last announcement: whether the text was
    // replaced (it began with m_removedHead), how many UTF-16 units at the
    // end are new, whether the caret moved.
    bool m_replaced = false;
    QString m_removedHead;
    qsizetype m_newAtEnd = 0;
    bool m_caretMoved = false;
};
