#include "FocusInto.h"
#include "InputLimitNotice.h"
#include "WholeCharacterValidator.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int Cap = 100;
constexpr auto ShownFor = 300ms;

// The input line as the window sets it up, with its notice. What the notice
// hands to screen readers is noted.
struct InputLine
{
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QStringList told;
    InputLimitNotice *notice = new InputLimitNotice(
        *edit, [this](const QString &words) { told.append(words); }, ShownFor);

    InputLine()
    {
        edit->setMaxLength(Cap);
        edit->setValidator(new WholeCharacterValidator(edit));
        window.resize(400, 200);
        edit->setGeometry(10, 150, 380, 30);
        window.show();
    }

    [[nodiscard]] bool focusInTheLine() { return focusInto(window, *edit); }
};

} // namespace

class tst_InputLimitNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The line keeps what fits, exactly as a capped line edit does; where it
    // refuses characters the notice names the cap, over the line's upper
    // edge, and is told once. Nothing refused, nothing said.
    void refusedCharactersAreTold_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted"); // empty: the key x typed
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("noticed");
        const QString a150(150, u'a');
        QTest::newRow("a paste of 150 characters") << QString() << a150 << QString(Cap, u'a') << true;
        QTest::newRow("a paste that fits") << QString() << QString(Cap, u'a') << QString(Cap, u'a') << false;
        QTest::newRow("a paste behind typed text")
            << u"hello "_s << a150 << QString(u"hello "_s + QString(Cap - 6, u'a')) << true;
        QTest::newRow("a key typed at the cap")
            << QString(Cap, u'b') << QString() << QString(Cap, u'b') << true;
        QTest::newRow("a key typed below the cap")
            << QString(Cap - 1, u'b') << QString() << QString(QString(Cap - 1, u'b') + u'x') << false;
        // A character beyond U+FFFF that does not fit whole is not taken.
        QTest::newRow("an emoji at the last place")
            << QString(Cap - 1, u'b') << u"😀"_s << QString(Cap - 1, u'b') << true;
    }
    void refusedCharactersAreTold()
    {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(bool, noticed);
        InputLine f;
        f.edit->setText(before);
        QVERIFY(f.focusInTheLine());
        f.edit->end(false);

        if (pasted.isEmpty()) {
            QTest::keyClick(f.edit, Qt::Key_X);
        } else {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keySequence(f.edit, QKeySequence::Paste);
        }
        QCOMPARE(f.edit->text(), kept);
        QCOMPARE(f.notice->isVisible(), noticed);
        QCOMPARE(f.told, noticed ? QStringList{u"100자까지만 보낼 수 있습니다"_s} : QStringList());
        QVERIFY(f.edit->hasFocus());
        if (noticed) {
            QCOMPARE(f.notice->text(), u"100자까지만 보낼 수 있습니다"_s);
            QCOMPARE(f.notice->accessibleName(), f.notice->text());
            const QRect line = f.edit->geometry();
            QCOMPARE(f.notice->geometry().right(), line.right());
            QCOMPARE(f.notice->geometry().bottom(), line.top() - 1);
        }
    }

    // It goes by itself, and a key held at the cap keeps it up without
    // telling it again; refused again once gone, it is told again.
    void theNoticeGoesAfterAWhile()
    {
        InputLine f;
        f.edit->setText(QString(Cap, u'b'));
        QVERIFY(f.focusInTheLine());
        QTest::keyClick(f.edit, Qt::Key_X);
        QVERIFY(f.notice->isVisible());
        QTest::qWait(static_cast<int>(ShownFor.count()) / 2);
        QTest::keyClick(f.edit, Qt::Key_X);
        QCOMPARE(f.told.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.notice->isVisible(), 5000);
        QTest::keyClick(f.edit, Qt::Key_X);
        QVERIFY(f.notice->isVisible());
        QCOMPARE(f.told.size(), 2);
        QCOMPARE(f.edit->text(), QString(Cap, u'b'));
    }
};

QTEST_MAIN(tst_InputLimitNotice)
#include "tst_inputlimitnotice.moc"
