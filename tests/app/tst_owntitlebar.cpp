#include "OwnTitleBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Text colours no style has, one for each group, on a white window.
const QColor ActiveInk(255, 0, 0);
const QColor InactiveInk(0, 0, 255);
const QColor DisabledInk(0, 160, 0);

QPalette inkedPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Active, QPalette::WindowText, ActiveInk);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, InactiveInk);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, DisabledInk);
    return palette;
}

// Which of the three inks the title's pixels are drawn in: the channel that
// stands out over the white of the window, antialiased edges included.
QString inksOf(const QImage &title)
{
    bool red = false;
    bool blue = false;
    bool green = false;
    for (int y = 0; y < title.height(); ++y) {
        for (int x = 0; x < title.width(); ++x) {
            const QColor c = title.pixelColor(x, y);
            red = red || (c.red() - c.blue() > 100 && c.red() - c.green() > 100);
            blue = blue || (c.blue() - c.red() > 100 && c.blue() - c.green() > 100);
            green = green || (c.green() - c.red() > 60 && c.green() - c.blue() > 60);
        }
    }
    QString inks;
    if (red)
        inks += u"active "_s;
    if (blue)
        inks += u"inactive "_s;
    if (green)
        inks += u"disabled "_s;
    return inks.trimmed();
}

// Counts the paints of what it watches: a look at the screen is taken only
// once the title has been painted after the activation changed, never at the
// frame painted before it (which shows the state one change behind).
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QObject &watched) { watched.installEventFilter(this); }
    [[nodiscard]] int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

class tst_OwnTitleBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Drawn as the platform's palette draws an active and an inactive title,
    // and drawn again as the window's activation changes: what reaches the
    // screen is read back, not a fresh rendering.
    void titleFollowsTheWindowsActivation()
    {
        QWidget window;
        window.setWindowTitle(u"Zarp chatting"_s);
        window.setPalette(inkedPalette());
        window.setFixedSize(400, 100);
        OwnTitleBar *bar = OwnTitleBar::putOn(window);
        const PaintCount painted(*bar);
        QWidget other;
        window.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        const auto shown = [&] {
            const int side = OwnTitleBar::Height + 8;
            const QRect title = bar->rect().adjusted(side, 0, -side, -2);
            return inksOf(window.screen()
                              ->grabWindow(window.winId(), title.x(), title.y(), title.width(), title.height())
                              .toImage());
        };
        // True once `which` is active and the title has been painted since.
        const auto activate = [&painted](QWidget &which) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const int before = painted.count();
            which.activateWindow();
            return QTest::qWaitForWindowActive(&which)
                   && QTest::qWaitFor([&] { return painted.count() > before; });
        };
        QVERIFY(activate(window));
        QCOMPARE(shown(), u"active"_s);
        QVERIFY(activate(other));
        QCOMPARE(shown(), u"inactive"_s);
        QVERIFY(activate(window));
        QCOMPARE(shown(), u"active"_s);
    }
};

QTEST_MAIN(tst_OwnTitleBar)
#include "tst_owntitlebar.moc"
