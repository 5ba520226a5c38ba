#include "ClientStart.h"

#include "TranscriptAccessible.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

void setUpClientApplication()
{
    QApplication::setApplicationName(u"zarp-chat"_s);
    // Ties the window to its desktop entry, so that docks and task bars show
    // the entry's name and icon for it.
    QGuiApplication::setDesktopFileName(u"org.zarp.ZarpChatting"_s);
    QApplication::setWindowIcon(QIcon(u":/icons/org.zarp.ZarpChatting.svg"_s));
    TranscriptAccessible::installFactory();

    // Qt's own texts in Korean, like the window: socket error descriptions,
    // the input line's context menu. Without the file they stay English.
    auto *qtKorean = new QTranslator(qApp);
    if (qtKorean->load(u"qtbase_ko"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtKorean);
    else
        delete qtKorean;
}
