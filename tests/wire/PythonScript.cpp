#include "PythonScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN
// The Windows build is tested under Wine, which starts a Linux python3 by
// its Windows path (ZARP_PYTHON3, set by scripts/windows/test) but connects
// no pipes to it and cannot wait for its end. So the bytes go through files
// in the current folder, which both sides see, and the answer is awaited
// by its name: the script writes it under another and renames it when done.
QByteArray runPython(const QString &script, const QByteArray &input)
{
    static int calls = 0;
    const QString name = u"python-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++calls);
    const QString in = name + u".in"_s;
    const QString out = name + u".out"_s;
    QFile inFile(in);
    if (!inFile.open(QIODevice::WriteOnly) || inFile.write(input) != input.size())
        return "cannot write the input for python3";
    inFile.close();
    const QString wrapper = uR"(
import io, os, sys, traceback
source, target, script = sys.argv[1:4]
sys.stdin = io.TextIOWrapper(open(source, 'rb'))
result = open(target + '.part', 'wb')
sys.stdout = io.TextIOWrapper(result)
try:
    exec(script)
    sys.stdout.flush()
except Exception:
    result.write(b'python3 failed: ' + traceback.format_exc().encode())
result.close()
os.rename(target + '.part', target)
)"_s;
    if (!QProcess::startDetached(qEnvironmentVariable("ZARP_PYTHON3", u"python3"_s),
                                 {u"-c"_s, wrapper, in, out, script}))
        return "python3 did not start";
    const bool answered = QTest::qWaitFor([&out] { return QFile::exists(out); }, 30'000);
    QFile outFile(out);
    const QByteArray result =
        answered && outFile.open(QIODevice::ReadOnly) ? outFile.readAll() : "python3 gave no answer";
    outFile.close();
    QFile::remove(in);
    QFile::remove(out);
    return result;
}
#else
QByteArray runPython(const QString &script, const QByteArray &input)
{
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, script});
    if (!python.waitForStarted(10'000))
        return "python3 did not start";
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(30'000) || python.exitCode() != 0)
        return "python3 failed: " + python.readAllStandardError();
    return python.readAllStandardOutput();
}
#endif
