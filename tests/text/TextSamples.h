#pragma once

#include <QString>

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

} // namespace TextSamples
