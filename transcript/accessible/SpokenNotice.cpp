/*
 * Answers a query for the notice's accessible name with the text the notice holds at that moment,
 * so a changed text needs no new interface.
 */
#include "SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

using namespace Qt::StringLiterals;

namespace {

class NoticeAccessible final : public QAccessibleWidget
{
public:
    explicit NoticeAccessible(SpokenNotice *notice)
        : QAccessibleWidget(notice, QAccessible::Notification)
    {
    }

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const SpokenNotice *>(object())->text();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

SpokenNotice::SpokenNotice()
{
    setObjectName(u"spokenNotice"_s);
}

QAccessibleInterface *SpokenNotice::accessibleFor(QObject *object)
{
    // A null or foreign object gives null, so the factory that asks can go on to the next kind.
    auto *notice = qobject_cast<SpokenNotice *>(object);
    return notice ? new NoticeAccessible(notice) : nullptr;
}
