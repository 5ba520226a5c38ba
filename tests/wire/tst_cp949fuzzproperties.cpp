// The properties that the code page 949 decoder's fuzz target checks
// (fuzz/fuzz_cp949streamdecoder.cpp), held here over its seed corpus and
// over seeded random inputs: so a build without libFuzzer, the Windows one
// with its own converter among them, is held to them as well. A broken
// property ends the program, as it ends a fuzzer.
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void fuzzOne(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()),
                           static_cast<std::size_t>(input.size()));
}

} // namespace

class tst_Cp949FuzzProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seedCorpus()
    {
        int inputs = 0;
        for (QDirIterator it(u":/corpus"_s, QDir::Files); it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            fuzzOne(file.readAll());
            ++inputs;
        }
        QVERIFY(inputs > 0);
    }

    // Inputs of the bytes that matter to the code page (ASCII among them
    // trail bytes, lead bytes, bytes never valid) more often than others;
    // the first byte and those after it give the cuts (fuzz/CutStream.h).
    void seededRandomInputs()
    {
        static constexpr char Kinds[] = "Az \x41\x5b\x80\x81\xa0\xa1\xa2\xb0\xc6\xc7\xc8\xc9\xe8\xfd\xfe\xff";
        QRandomGenerator random(949);
        for (int round = 0; round < 20000; ++round) {
            QByteArray input(random.bounded(1, 200), Qt::Uninitialized);
            for (char &byte : input)
                byte = random.bounded(2) == 0 ? Kinds[random.bounded(int(sizeof Kinds) - 1)]
                                              : char(random.bounded(256));
            fuzzOne(input);
        }
    }
};

QTEST_APPLESS_MAIN(tst_Cp949FuzzProperties)
#include "tst_cp949fuzzproperties.moc"
