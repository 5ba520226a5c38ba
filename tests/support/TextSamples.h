#pragma once

#include <QString>

#include <vector>

// Transcript texts whose every place looks different, for the tests of the
// text model and of the transcript box.
namespace TextSamples {

/// "line 000\r\n" ...: ten characters a line, so line n starts at 10 * n.
inline QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringView(u"line ") + QString::number(i).rightJustified(3, u'0') + QStringView(u"\r\n");
    return text;
}

/// Lines of exactly 100 characters, each one different.
inline QString hundredCharLines(qsizetype count)
{
    QString text;
    text.reserve(count * 100);
    for (qsizetype i = 0; i < count; ++i)
        text += QString::number(i).rightJustified(6, u'0') + QString(92, u'x') + QStringView(u"\r\n");
    return text;
}

/// One line without any LF or space whose every 8-character piece differs.
inline QString countingLine(qsizetype length)
{
    QString text(length, u';');
    for (qsizetype i = 0; i + 8 <= length; i += 8) {
        qsizetype n = i / 8;
        for (qsizetype d = 6; d >= 0; --d, n /= 10)
            text[i + d] = QChar(static_cast<char16_t>(u'0' + n % 10));
    }
    return text;
}

/// A single UTF-16 unit, for surrogates without their partner.
inline QString surrogate(char16_t unit)
{
    return QString(QChar(unit));
}

/// An emoji: a character beyond U+FFFF, two UTF-16 units.
inline const QString Grin = QString::fromUtf16(u"😀");

/// Where each character starts, counted as assistive technology counts: a
/// pair is one character, a surrogate without its partner one of its own.
inline std::vector<qsizetype> characterStarts(const QString &text)
{
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return starts;
}

} // namespace TextSamples
