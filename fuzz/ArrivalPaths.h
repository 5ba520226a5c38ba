#pragma once

#include "LineBreaks.h"
#include "TextWriter.h"
#include "TranscriptText.h"
#include "WireTextCodec.h"

#include <QByteArrayView>
#include <QString>

/// The two ways an arrival's bytes reach the transcript, for the targets
/// that hold one against the other.
namespace ArrivalPaths {

/// Codecs for every run, made afresh by reset() as on each connection:
/// their code page tables are made once.
inline WireTextCodec &sharedCodec(int which)
{
    static WireTextCodec codecs[2];
    return codecs[which];
}

/// The plain path: the text of the arrival, its pieces each as AppendToDisplay takes them.
inline void appendPlainly(WireTextCodec &codec, QByteArrayView bytes, TranscriptText &transcript)
{
    QString text = codec.decode(bytes.toByteArray());
    const qsizetype carriedOver = codec.carriedOver();
    if (carriedOver > 0) {
        QString earlier = text.first(carriedOver);
        NormaliseLineBreaks(earlier);
        transcript.append(earlier);
        text.remove(0, carriedOver);
    }
    NormaliseLineBreaks(text);
    transcript.append(text);
}

/// The one-pass path, once the codec is settled; the plain one before.
inline void appendInOnePass(WireTextCodec &codec, QByteArrayView bytes, TranscriptText &transcript)
{
    TextWriter out = transcript.beginWrite(TextWriter::roomFor(bytes.size() + codec.heldByteCount()));
    const bool written = codec.decodeInto(bytes, out);
    transcript.commitWrite(out, out.size());
    if (!written)
        appendPlainly(codec, bytes, transcript);
}

} // namespace ArrivalPaths
