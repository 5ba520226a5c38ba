#include "ChatWindow.h"
#include "ProcessResources.h"
#include "StreamSocket.h"
#include "StreamingPeer.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// However much the server sends, the transcript's bound and the bytes in
// flight are all the client holds: far less than this.
constexpr qint64 MemoryAllowance = 256 * MiB;
// Time enough for the whole flood in the slowest build; the test ends as
// soon as the flood has been taken.
constexpr int FloodTimeoutMs = 600'000;

// The flood's volume: 1 GiB, or ZARP_FLOOD_MEGABYTES.
qint64 floodVolume()
{
    bool ok = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("ZARP_FLOOD_MEGABYTES", &ok);
    return (ok && megabytes > 0 ? megabytes : 1024) * MiB;
}

// The server's stream as the transcript shows it, line breaks made CR LF.
QString shown(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).replace(u"\n"_s, u"\r\n"_s);
}

} // namespace

// What a hostile or broken server can send, against the real window: the
// client keeps up, stays within its memory bound and keeps answering the user.
class tst_HostileServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lines of Hangul and ASCII whose characters the stream cuts anywhere.
    void floodStaysWithinTheTranscriptBound()
    {
        const QByteArray line = QByteArray("flood 홍수 <b>x</b> ") + QByteArray(80, '=') + "\n";
        const QByteArray last = "end of the flood\n";
        const qint64 volume = floodVolume() / line.size() * line.size(); // whole lines only
        StreamingPeer peer(line, volume, last);
        Window win;
        const qint64 memoryBefore = ProcessResources::residentBytes();

        win.connectTo(peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        // The flood ends with a normal close, which the watchdog notices.
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), FloodTimeoutMs);
        QVERIFY(peer.finished());
        QCOMPARE(peer.written(), volume + last.size());
        QVERIFY(win.verifyOffline());

        // The newest part of the stream is kept, exactly as sent, and nothing else.
        const QString text = win.w.txtDisplay->textModel().text().toString();
        QVERIFY(text.size() <= TranscriptText::MaxLength);
        QVERIFY(text.size() >= TranscriptText::MaxLength / 2);
        const QString lineShown = shown(line);
        const qsizetype lines = text.size() / lineShown.size() + 1;
        const QString newest = lineShown.repeated(lines) + shown(last);
        QVERIFY(newest.endsWith(text));

        if (!ProcessResources::MemoryIsInstrumented) {
            const qint64 growth = ProcessResources::peakResidentBytes() - memoryBefore;
            qInfo("%lld MiB in, resident memory grew by up to %lld MiB", volume / MiB, growth / MiB);
            QVERIFY2(growth < MemoryAllowance,
                     qPrintable(u"%1 MiB in, resident memory grew by up to %2 MiB"_s.arg(volume / MiB)
                                    .arg(growth / MiB)));
        }
    }

    // 16 MiB without a line break: the newest part of the line is shown, and
    // the window goes on ticking and answering clicks.
    void hugeLineKeepsTheWindowResponsive()
    {
        constexpr qint64 Volume = 16 * MiB;
        QByteArray pattern;
        for (int i = 0; pattern.size() < 4096; ++i)
            pattern += QByteArray::number(i) + ' ';
        const QByteArray last = "<the end of the line>";
        QString whole = QString::fromLatin1(pattern).repeated(Volume / pattern.size() + 1);
        whole.truncate(Volume);
        whole += QString::fromLatin1(last);
        StreamingPeer peer(pattern, Volume, last, StreamingPeer::Ending::StayOpen);
        Window win;
        win.connectTo(peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(peer.finished(), FloodTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(win.w.txtDisplay->textModel().text().endsWith(QString::fromLatin1(last)),
                                 FloodTimeoutMs);

        const QString text = win.w.txtDisplay->textModel().text().toString();
        QVERIFY(text.size() <= TranscriptText::MaxLength);
        QVERIFY(text.size() >= TranscriptText::MaxLength / 2);
        QVERIFY(whole.endsWith(text));

        QSignalSpy ticks(win.w.Timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, LoopbackPeer::TimeoutMs);
        QVERIFY(win.online());
        QTest::mouseClick(win.w.txtDisplay->viewport(), Qt::LeftButton);
        QCOMPARE(win.focusName(), u"txtInput"_s);
        QTest::keyClicks(win.w.txtInput, u"still typing"_s);
        QCOMPARE(win.w.txtInput->text(), u"still typing"_s);
        QTest::mouseClick(win.w.btnDisconn, Qt::LeftButton);
        QVERIFY(win.verifyOffline());
        QVERIFY(whole.endsWith(win.w.txtDisplay->textModel().text()));
    }
};

QTEST_MAIN(tst_HostileServer)
#include "tst_hostileserver.moc"
