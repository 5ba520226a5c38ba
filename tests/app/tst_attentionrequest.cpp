#include "AttentionRequest.h"
#include "FocusInto.h"
#include "TranscriptText.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A window with its transcript and the request, and a second window for the
// user to be in.
struct TwoWindows
{
    static constexpr qsizetype Bound = 64;

    TwoWindows()
    {
        other.setWindowTitle(u"elsewhere"_s);
        window.show();
        other.show();
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&other))
            qFatal("the windows did not show");
    }

    QWidget window;
    QWidget other;
    TranscriptText transcript{Bound};
    AttentionRequest *const attention = new AttentionRequest(window, transcript);
    QSignalSpy asked{attention, &AttentionRequest::requested};
};

enum class Change { Append, AppendBeyondBound, Clear, ConnectionEnded, LastLineThenEnd };

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_AttentionRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Asking again while the user stays away would add nothing; once the
    // user has been to the window, the next arrival is news again.
    void asksOncePerSpellAwayAndNeverWhileActive()
    {
        struct Arrival
        {
            bool userInWindow;
            qsizetype asksSoFar;
        };
        const Arrival arrivals[] = {
            {true, 0},                          // while active
            {false, 1}, {false, 1}, {false, 1}, // one spell away
            {true, 1},                          // back again
            {false, 2},                         // away again
        };
        TwoWindows f;
        for (const Arrival &arrival : arrivals) {
            QWidget &where = arrival.userInWindow ? f.window : f.other;
            if (!where.isActiveWindow())
                QVERIFY(makeActive(where));
            f.transcript.append(u"a line\r\n");
            QCOMPARE(f.asked.size(), arrival.asksSoFar);
        }
    }

    void asksForWhatReachesTheTranscript_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("userAway");
        QTest::addColumn<int>("asks");
        QTest::newRow("a line") << Change::Append << true << 1;
        // Comes as the whole text replaced by its end.
        QTest::newRow("an arrival longer than the bound") << Change::AppendBeyondBound << true << 1;
        // A new connection or /CLS: nothing arrived.
        QTest::newRow("the transcript emptied") << Change::Clear << true << 0;
        // The server's close or its close order: the window offers to connect again.
        QTest::newRow("the connection ended") << Change::ConnectionEnded << true << 1;
        QTest::newRow("the connection ended while active") << Change::ConnectionEnded << false << 0;
        // "goodbye" and the close order in one spell away: one mark, not two.
        QTest::newRow("a last line, then the end") << Change::LastLineThenEnd << true << 1;
    }
    void asksForWhatReachesTheTranscript()
    {
        QFETCH(Change, change);
        QFETCH(bool, userAway);
        QFETCH(int, asks);
        TwoWindows f;
        QVERIFY(makeActive(f.window));
        f.transcript.append(u"old line\r\n");
        if (userAway)
            QVERIFY(makeActive(f.other));
        switch (change) {
        case Change::Append:
            f.transcript.append(u"new line\r\n");
            break;
        case Change::AppendBeyondBound:
            f.transcript.append(QString(2 * TwoWindows::Bound, u'x'));
            break;
        case Change::Clear:
            f.transcript.setText(QString());
            break;
        case Change::ConnectionEnded:
            f.attention->connectionEnded();
            break;
        case Change::LastLineThenEnd:
            f.transcript.append(u"goodbye\r\n");
            f.attention->connectionEnded();
            break;
        }
        QCOMPARE(f.asked.size(), asks);
    }
};

QTEST_MAIN(tst_AttentionRequest)
#include "tst_attentionrequest.moc"
