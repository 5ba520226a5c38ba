#include "Patterns.h"

#include "Cp949Encoder.h"
#include "Streams.h"

#include <array>
#include <random>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr qsizetype BlockBytes = 1 << 20;

struct Pattern
{
    QString name;
    QString caption;
    QByteArray (*make)();
};

QByteArray settlingLine(Encoding encoding)
{
    const QString line = u"[12:00:00] server: 어서 오세요"_s;
    return (encoding == Encoding::Cp949 ? Cp949Encoder().encode(line) : line.toUtf8()) + "\r\n";
}

// The line repeated behind the settling line up to the block's size.
QByteArray repeated(const QByteArray &line, Encoding encoding = Encoding::Utf8)
{
    QByteArray block = settlingLine(encoding);
    block.reserve(BlockBytes + line.size());
    while (block.size() < BlockBytes)
        block += line;
    return block;
}

// No blank and no wide character, as in a pasted link or blob: no place in
// a row where it may end, the hardest line to cut into rows. `length`
// characters of ASCII, and no line break.
QByteArray blob(qsizetype length)
{
    static const QByteArray text =
        "QmxvYi1vZi1kYXRhLXdpdGhvdXQtYS1ibGFuaw/0123456789+abcdefghijklmnopqrstuvwxyz";
    QByteArray line;
    line.reserve(length);
    while (line.size() < length)
        line += text.first(std::min(text.size(), length - line.size()));
    return line;
}

QByteArray longLines(qsizetype length)
{
    return repeated(blob(length) + "\r\n");
}

// A block with no line feed at all behind its settling line, so that the
// flood is one line that never ends.
QByteArray endlessLine()
{
    QByteArray block = settlingLine(Encoding::Utf8);
    block += blob(BlockBytes - block.size());
    return block;
}

QByteArray hangulLine(Encoding encoding)
{
    const QString line =
        u"다람쥐 헌 쳇바퀴에 타고파 키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다"_s;
    return encoding == Encoding::Cp949 ? Cp949Encoder().encode(line) + "\r\n" : line.toUtf8() + "\r\n";
}

QByteArray combiningRun(int marks)
{
    QString run = u"a"_s;
    for (int i = 0; i < marks; ++i)
        run += QChar(0x0301);
    return run.toUtf8();
}

// Random bytes from 0x80 up, nearly all of them invalid UTF-8, with a line
// break now and then; the same bytes in every run.
QByteArray invalidUtf8()
{
    std::mt19937 random(20270103);
    std::uniform_int_distribution<int> high(0x80, 0xff);
    std::uniform_int_distribution<int> lineLength(40, 200);
    QByteArray block = settlingLine(Encoding::Utf8);
    block.reserve(BlockBytes + 256);
    while (block.size() < BlockBytes) {
        for (int i = lineLength(random); i > 0; --i)
            block += static_cast<char>(high(random));
        block += "\r\n";
    }
    return block;
}

const std::array<Pattern, 14> &patterns()
{
    static const std::array<Pattern, 14> all{{
        {u"chat"_s, u"chat lines"_s, [] { return chatLinesBlock(Encoding::Utf8); }},
        {u"chat-cp949"_s, u"chat lines in code page 949"_s, [] { return chatLinesBlock(Encoding::Cp949); }},
        {u"long-1023"_s, u"lines of 1,023 characters without a blank"_s, [] { return longLines(1023); }},
        {u"long-1024"_s, u"lines of 1,024 characters without a blank"_s, [] { return longLines(1024); }},
        {u"long-1025"_s, u"lines of 1,025 characters without a blank"_s, [] { return longLines(1025); }},
        {u"long-4096"_s, u"lines of 4,096 characters without a blank"_s, [] { return longLines(4096); }},
        {u"long-65536"_s, u"lines of 64 Ki characters without a blank"_s, [] { return longLines(65536); }},
        {u"endless"_s, u"one endless line without a blank"_s, endlessLine},
        {u"hangul"_s, u"all-Hangul lines"_s, [] { return repeated(hangulLine(Encoding::Utf8)); }},
        {u"hangul-cp949"_s, u"all-Hangul lines in code page 949"_s,
         [] { return repeated(hangulLine(Encoding::Cp949), Encoding::Cp949); }},
        {u"combining-20"_s, u"combining runs of 20 marks, 4 a line"_s,
         [] { return repeated(combiningRun(20).repeated(4) + "\r\n"); }},
        {u"combining-1000"_s, u"a combining run of 1,000 marks a line"_s,
         [] { return repeated(combiningRun(1000) + "\r\n"); }},
        {u"lone-cr"_s, u"lone CRs (ab CR, 40 a line)"_s,
         [] { return repeated(QByteArray("ab\r").repeated(40) + "\r\n"); }},
        {u"invalid-utf8"_s, u"random invalid UTF-8"_s, invalidUtf8},
    }};
    return all;
}

const Pattern *find(const QString &name)
{
    for (const Pattern &pattern : patterns()) {
        if (pattern.name == name)
            return &pattern;
    }
    return nullptr;
}

} // namespace

QStringList patternNames()
{
    QStringList names;
    for (const Pattern &pattern : patterns())
        names << pattern.name;
    return names;
}

QByteArray patternBlock(const QString &name)
{
    const Pattern *pattern = find(name);
    return pattern ? pattern->make() : QByteArray();
}

QString patternCaption(const QString &name)
{
    const Pattern *pattern = find(name);
    return pattern ? pattern->caption : name;
}

} // namespace bench
