#include "ClientStart.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    dropRuntimeDirectoryNotices();
    QApplication app(argc, argv);
    setUpClientApplication();

    frmMain window;
    window.show();
    return QApplication::exec();
}
