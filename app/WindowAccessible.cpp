#include "WindowAccessible.h"

#include "frmMain.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Qt gives a plain top-level QWidget the role of a client area, which screen
// readers do not announce as a window, and which Qt's own bridge does not take
// as the window that window-relative positions and activation events refer to.
QAccessibleInterface *windowFactory(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(frmMain::staticMetaObject.className()))
        return nullptr;
    auto *window = qobject_cast<frmMain *>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

void installWindowAccessibleFactory()
{
    QAccessible::installFactory(windowFactory);
}
