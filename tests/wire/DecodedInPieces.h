#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// The stream fed to a fresh stream decoder in pieces cut at the given
/// offsets, then ended: what any split must give as much as the whole does.
template <typename Decoder>
QString decodedInPieces(const QByteArray &bytes, const QList<qsizetype> &cuts)
{
    Decoder decoder;
    QString text;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        text += decoder.decode(bytes.sliced(from, cut - from));
        from = cut;
    }
    text += decoder.decode(bytes.sliced(from));
    return text + decoder.finish();
}
