#include "ClientStart.h"

#include "TranscriptAccessible.h"
#include "WindowAccessible.h"

#include <QApplication>
#include <QIcon>

using namespace Qt::StringLiterals;

void setUpClientApplication()
{
    QApplication::setApplicationName(u"zarp-chat"_s);
    // Ties the window to its desktop entry, so that docks and task bars show
    // the entry's name and icon for it.
    QGuiApplication::setDesktopFileName(u"org.zarp.ZarpChatting"_s);
    QApplication::setWindowIcon(QIcon(u":/icons/org.zarp.ZarpChatting.svg"_s));
    TranscriptAccessible::installFactory();
    installWindowAccessibleFactory();
}
