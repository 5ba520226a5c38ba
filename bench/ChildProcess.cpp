/*
 * Runs a program to its end and hands back its standard output, blocking the caller meanwhile.
 */
#include "ChildProcess.h"

#include <QProcess>

namespace bench {

std::optional<QByteArray> childOutput(const QString &program, const QString &argument,
                                      std::chrono::milliseconds timeout)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {argument});
    // After a timeout the child still runs; QProcess's destructor kills it on return.
    if (!child.waitForFinished(static_cast<int>(timeout.count()))
        || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput().trimmed();
}

} // namespace bench
