#pragma once

#include <QByteArray>
#include <QString>

/// Runs a python3 script with the input on its standard input and gives
/// what it wrote to its standard output, or a message saying why it gave
/// nothing ("python3 failed: ..."). Python's codecs, implementations of their
/// own, are what the wire tests hold the decoders and the encoder to.
QByteArray runPython(const QString &script, const QByteArray &input = {});
