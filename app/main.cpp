/*
 * Sets up the application before making the window, and fits any self-drawn title bar before the
 * window is shown.
 */
#include "ClientStart.h"
#include "OwnTitleBar.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    dropRuntimeDirectoryNotices();
    QApplication app(argc, argv);
    setUpClientApplication();

    frmMain window;
    if (OwnTitleBar::isNeeded())
        OwnTitleBar::putOn(window);
    window.show();
    return QApplication::exec();
}
