#include "ClientStart.h"

#include "WindowAccessible.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Qt's message handler takes a plain function, so what it passes on to must
// live outside it.
constinit QtMessageHandler passOn = nullptr;

// Qt looks into the session's runtime directory at start only to see whether
// it runs inside a Flatpak sandbox, and warns when XDG_RUNTIME_DIR is unset
// (a root shell, su, a bare ssh or container session) or not the user's own.
// The program keeps no files there or anywhere, and Qt's fallback serves that
// one look-up, so the warning would tell the user of nothing to do. Setting
// XDG_RUNTIME_DIR instead would pretend a session that the login never made.
void withoutRuntimeDirectoryNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: "_s)
        && (message.contains(u"XDG_RUNTIME_DIR"_s) || message.contains(u"runtime directory"_s)))
        return;
    if (passOn)
        passOn(type, context, message);
}
#endif

QIcon applicationIcon()
{
#ifdef Q_OS_WIN
    // Qt for Windows comes without its SVG module: the icon is drawn at
    // build time at the sizes Windows shows.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 256})
        icon.addFile(u":/icons/org.zarp.ZarpChatting-%1.png"_s.arg(size), QSize(size, size));
    return icon;
#else
    return QIcon(u":/icons/org.zarp.ZarpChatting.svg"_s);
#endif
}

// The transcript's fixed-pitch Hangul font, where the system has none: the
// Windows installer puts NanumGothicCoding into the program's fonts folder,
// for this program alone. On Linux the system's fonts-nanum has it.
void addBundledFonts()
{
#ifdef Q_OS_WIN
    if (QFontDatabase::families().contains(u"NanumGothicCoding"_s))
        return;
    const QDir fonts(QCoreApplication::applicationDirPath() + u"/fonts"_s);
    for (const QString &file : fonts.entryList({u"*.ttf"_s}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
#endif
}

} // namespace

void setUpClientApplication()
{
    QApplication::setApplicationName(u"zarp-chat"_s);
    // Ties the window to its desktop entry, so that docks and task bars show
    // the entry's name and icon for it.
    QGuiApplication::setDesktopFileName(u"org.zarp.ZarpChatting"_s);
    QApplication::setWindowIcon(applicationIcon());
    addBundledFonts();
    installWindowAccessibleFactory();

    // Qt's own texts in Korean, like the window: socket error descriptions,
    // the input line's context menu. Without the file they stay English. On
    // Windows the qt.conf beside the program names its translations folder.
    auto *qtKorean = new QTranslator(qApp);
    if (qtKorean->load(u"qtbase_ko"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtKorean);
    else
        delete qtKorean;
}

void dropRuntimeDirectoryNotices()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    const QtMessageHandler previous = qInstallMessageHandler(withoutRuntimeDirectoryNotices);
    if (previous != withoutRuntimeDirectoryNotices)
        passOn = previous;
#endif
}
