#include "ChildProcess.h"
#include "ClientStart.h"
#include "Figures.h"
#include "frmMain.h"

#include <QApplication>
#include <QEvent>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr std::chrono::seconds ChildTimeout{10};

// Notes the window's first paint; the event loop's next idle moment after it
// is when a key press would be taken.
class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(QWidget &window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                // The monotonic clock is the same in every process on the machine.
                QTextStream(stdout) << Clock::now().time_since_epoch().count() << Qt::endl;
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

} // namespace

// What the program's own main does, up to the event loop.
int runStartUpChild(int argc, char **argv)
{
    dropRuntimeDirectoryNotices();
    QApplication app(argc, argv);
    setUpClientApplication();
    frmMain window;
    const FirstPaint firstPaint(window);
    window.show();
    return QApplication::exec();
}

Rows startUpFigures(const QString &program, const Sizes &sizes)
{
    std::vector<double> times;
    for (int run = 0; run < sizes.startRuns; ++run) {
        const Clock::time_point started = Clock::now();
        const std::optional<QByteArray> output = childOutput(program, u"--start-up-child"_s, ChildTimeout);
        bool ok = false;
        const Clock::rep ready = output ? output->toLongLong(&ok) : 0;
        if (!ok)
            break;
        times.push_back(toMs(Clock::time_point(Clock::duration(ready)) - started));
    }
    const bool complete = static_cast<int>(times.size()) == sizes.startRuns;
    const double typical = median(times);
    return {
        Row{u"start-up: process start to the window shown and ready, median of "_s
                + QString::number(sizes.startRuns),
            complete ? number(typical) + u" ms"_s : u"child failed"_s,
            u"<= 250 ms"_s,
            {},
            complete && typical <= 250},
    };
}

} // namespace bench
