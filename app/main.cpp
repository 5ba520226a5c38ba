#include "frmMain.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zarp-chat"_s);

    frmMain window;
    window.show();
    return QApplication::exec();
}
