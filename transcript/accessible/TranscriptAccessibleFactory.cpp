#include "TranscriptAccessibleFactory.h"

#include "SpokenNotice.h"
#include "TranscriptAccessible.h"
#include "TranscriptScrollBarAccessible.h"
#include "TranscriptView.h"

#include <QAccessible>

namespace {

// Why a factory for the whole program: Qt makes an object's accessible
// interface itself, when one is first asked for (by a screen reader, or for
// an event about the object), and keeps it. A widget has no way to hand Qt
// an interface of its own; Qt's one hook is its program-wide list of
// factories. So this one answers only for the objects of a transcript box,
// told by what they are (the class name Qt passes is not needed), and
// leaves every other object, every other scroll bar too, to Qt.
QAccessibleInterface *transcriptFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TranscriptView *>(object))
        return new TranscriptAccessible(view);
    if (QAccessibleInterface *notice = SpokenNotice::accessibleFor(object))
        return notice;
    return TranscriptScrollBarAccessible::accessibleFor(object);
}

} // namespace

// Qt installs a factory once however often it is given.
void TranscriptAccessibleFactory::install()
{
    QAccessible::installFactory(transcriptFactory);
}
