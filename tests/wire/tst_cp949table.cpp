#include "Cp949Converter.h"
#include "Cp949Table.h"
#include "PythonScript.h"

#include <QStringList>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int ByteValues = 256;
constexpr int Units = 0x10000;

// What Python's cp949 codec makes of every two bytes, lead times 256 plus
// trail: the character, or 0 where they are no single character.
const QString PythonPairs = uR"(
import sys
out = bytearray()
for lead in range(256):
    for trail in range(256):
        try:
            text = bytes([lead, trail]).decode('cp949')
        except UnicodeDecodeError:
            text = ''
        out += (ord(text) if len(text) == 1 else 0).to_bytes(2, 'little')
sys.stdout.buffer.write(out)
)"_s;

// And what it makes of every UTF-16 unit: the pair, lead byte high, or 0.
const QString PythonEncodings = uR"(
import sys
out = bytearray()
for unit in range(0x10000):
    try:
        encoded = chr(unit).encode('cp949')
    except UnicodeEncodeError:
        encoded = b''
    out += ((encoded[0] << 8 | encoded[1]) if len(encoded) == 2 else 0).to_bytes(2, 'little')
sys.stdout.buffer.write(out)
)"_s;

// The 16-bit little-endian numbers a script wrote, `count` of them, or none.
std::vector<quint16> pythonNumbers(const QString &script, int count)
{
    const QByteArray bytes = runPython(script);
    if (bytes.size() != count * 2) {
        qWarning("%s", bytes.left(2000).constData());
        return {};
    }
    std::vector<quint16> numbers(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<quint16>(static_cast<uchar>(bytes[qsizetype(2 * i)])
                                          | static_cast<uchar>(bytes[qsizetype(2 * i + 1)]) << 8);
    return numbers;
}

QString hex(uint value, int digits)
{
    return u"%1"_s.arg(value, digits, 16, QChar(u'0')).toUpper();
}

// The first few differences, or an empty text when there are none.
class Differences
{
public:
    void add(const QString &difference)
    {
        ++m_count;
        if (m_shown.size() < 12)
            m_shown.append(difference);
    }
    [[nodiscard]] bool none() const { return m_count == 0; }
    [[nodiscard]] QByteArray report() const
    {
        return (QString::number(m_count) + u" differ: "_s + m_shown.join(u", "_s)).toUtf8();
    }

private:
    int m_count = 0;
    QStringList m_shown;
};

// Every pair the table holds, as (lead << 8 | trail, character).
std::vector<std::pair<quint16, char16_t>> tablePairs(const Cp949Table &table)
{
    std::vector<std::pair<quint16, char16_t>> pairs;
    for (int lead = 0; lead < ByteValues; ++lead) {
        for (int trail = 0; trail < ByteValues; ++trail) {
            const char16_t unit = table.pair(uchar(lead), uchar(trail));
            if (unit != Cp949Table::NoCharacter)
                pairs.emplace_back(quint16(lead << 8 | trail), unit);
        }
    }
    return pairs;
}

} // namespace

class tst_Cp949Table : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_table.isValid(), "the system has no code page 949 conversion");
        m_pythonPairs = pythonNumbers(PythonPairs, ByteValues * ByteValues);
        m_pythonEncodings = pythonNumbers(PythonEncodings, Units);
        QVERIFY2(!m_pythonPairs.empty() && !m_pythonEncodings.empty(), "python3 gave no tables");
    }

    // Every lead byte with every trail byte, ASCII leads and the bytes
    // that lead nothing among them.
    void everyPairAsPythonDecodesIt()
    {
        Differences differences;
        for (int lead = 0; lead < ByteValues; ++lead) {
            for (int trail = 0; trail < ByteValues; ++trail) {
                const char16_t unit = m_table.pair(uchar(lead), uchar(trail));
                const quint16 python = m_pythonPairs[std::size_t(lead * ByteValues + trail)];
                if (unit != python)
                    differences.add(hex(uint(lead), 2) + hex(uint(trail), 2) + u": "_s + hex(unit, 4)
                                    + u" not "_s + hex(python, 4));
            }
        }
        QVERIFY2(differences.none(), differences.report().constData());
    }

    // Leads as the pairs Python knows have them: so a loop that asks only
    // isLead() judges a byte as the pairs would.
    void leadBytesAsPythonsPairsHaveThem()
    {
        Differences differences;
        for (int byte = 0; byte < ByteValues; ++byte) {
            bool lead = false;
            for (int other = 0; other < ByteValues; ++other)
                lead = lead || m_pythonPairs[std::size_t(byte * ByteValues + other)] != 0;
            if (m_table.isLead(uchar(byte)) != lead)
                differences.add(hex(uint(byte), 2));
        }
        QVERIFY2(differences.none(), differences.report().constData());
        // The bytes the decoder replaces on their own: 0x80, the
        // user-defined rows' C9 and FE, and 0xFF.
        for (const uchar byte : {uchar(0x80), uchar(0xC9), uchar(0xFE), uchar(0xFF)})
            QVERIFY2(!m_table.isLead(byte), qPrintable(hex(byte, 2)));
    }

    void everyUnitEncodedAsPythonEncodesIt()
    {
        Differences differences;
        for (int unit = 0x80; unit < Units; ++unit) {
            const quint16 bytes = m_table.encode(char16_t(unit));
            const quint16 python = m_pythonEncodings[std::size_t(unit)];
            if (bytes != python)
                differences.add(u"U+"_s + hex(uint(unit), 4) + u": "_s + hex(bytes, 4) + u" not "_s
                                + hex(python, 4));
        }
        QVERIFY2(differences.none(), differences.report().constData());
        for (int unit = 0; unit < 0x80; ++unit) // ASCII is a byte of its own
            QCOMPARE(m_table.encode(char16_t(unit)), Cp949Table::NoPair);
    }

    // Each character goes to its pair and back, and no two pairs share one.
    void everyCharacterRoundTrips()
    {
        std::vector<bool> encoded(Units);
        Differences differences;
        for (const auto &[bytes, unit] : tablePairs(m_table)) {
            if (m_table.encode(unit) != bytes)
                differences.add(hex(bytes, 4) + u" → U+"_s + hex(unit, 4) + u" → "_s
                                + hex(m_table.encode(unit), 4));
            encoded[unit] = true;
        }
        for (int unit = 0; unit < Units; ++unit) {
            if (m_table.encode(char16_t(unit)) != Cp949Table::NoPair && !encoded[std::size_t(unit)])
                differences.add(u"U+"_s + hex(uint(unit), 4) + u" has a pair that is not its own"_s);
        }
        QVERIFY2(differences.none(), differences.report().constData());
    }

    // The system's converter, the table's source, in whole runs rather
    // than a pair at a time: all the table's pairs in one call give their
    // characters, and all their characters in one call give the pairs.
    void theSystemConvertsTheWholeTableAlike()
    {
        const auto pairs = tablePairs(m_table);
        QByteArray bytes;
        QString text;
        for (const auto &[pair, unit] : pairs) {
            bytes += char(pair >> 8);
            bytes += char(pair & 0xFF);
            text += QChar(unit);
        }

        const Cp949Converter decoder(Cp949Converter::Direction::ToUtf16);
        QString decoded(text.size(), Qt::Uninitialized);
        const Cp949Converter::Result toText =
            decoder.convert(bytes.constData(), bytes.size(), reinterpret_cast<char *>(decoded.data()),
                            decoded.size() * qsizetype(sizeof(char16_t)));
        QCOMPARE(toText.stop, Cp949Converter::Stop::End);
        QCOMPARE(toText.written, bytes.size());
        QVERIFY(decoded == text);

        const Cp949Converter encoder(Cp949Converter::Direction::FromUtf16);
        QByteArray encoded(bytes.size(), Qt::Uninitialized);
        const Cp949Converter::Result toBytes =
            encoder.convert(reinterpret_cast<const char *>(text.utf16()),
                            text.size() * qsizetype(sizeof(char16_t)), encoded.data(), encoded.size());
        QCOMPARE(toBytes.stop, Cp949Converter::Stop::End);
        QCOMPARE(toBytes.written, bytes.size());
        QVERIFY(encoded == bytes);
    }

private:
    const Cp949Table &m_table = Cp949Table::instance();
    std::vector<quint16> m_pythonPairs;
    std::vector<quint16> m_pythonEncodings;
};

QTEST_APPLESS_MAIN(tst_Cp949Table)
#include "tst_cp949table.moc"
