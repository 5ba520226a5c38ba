#include "WireTextCodec.h"

#include "Cp949Encoder.h"
#include "Cp949StreamDecoder.h"
#include "Cp949Table.h"
#include "Utf8Sequences.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Where the run of ASCII bytes that starts at `from` ends.
qsizetype endOfAscii(const QByteArray &bytes, qsizetype from)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = from;
    // Eight bytes at a time: chat text is mostly ASCII.
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
    }
    while (i < size && data[i] < 0x80)
        ++i;
    return i;
}

} // namespace

WireTextCodec::WireTextCodec() = default;
WireTextCodec::~WireTextCodec() = default;

QString WireTextCodec::decode(QByteArray bytes)
{
    if (!m_settled)
        return decodeUndecided(bytes);
    QString text;
    if (m_encoding == Encoding::Cp949) {
        text = m_cp949->decode(std::move(bytes));
        m_carriedOver = m_cp949->brokenCarryOver();
    } else {
        text = m_utf8.decode(std::move(bytes));
        m_carriedOver = m_utf8.brokenCarryOver();
    }
    return text;
}

bool WireTextCodec::decodeInto(QByteArrayView bytes, TextWriter &out)
{
    if (!m_settled)
        return false;
    if (m_encoding == Encoding::Cp949) {
        m_cp949->decodeInto(bytes, out);
        m_carriedOver = m_cp949->brokenCarryOver();
    } else {
        m_utf8.decodeInto(bytes, out);
        m_carriedOver = m_utf8.brokenCarryOver();
    }
    return true;
}

QString WireTextCodec::decodeUndecided(const QByteArray &bytes)
{
    QString text;
    m_carriedOver = 0;
    m_heldFromEarlier = m_held.size();
    const qsizetype size = bytes.size();
    // Nothing held can be completed by a piece that starts with a sync byte:
    // the held bytes are let go first, as the text of the pieces they came
    // in, so that this piece is all its own (a close order, say).
    if (!m_held.isEmpty() && size > 0 && EncodingDetector::isSyncByte(static_cast<unsigned char>(bytes[0])))
        release(m_held.size(), text);
    qsizetype i = 0;
    while (i < size) {
        // What needs no judging is shown as it comes: ASCII where neither
        // reading is inside a character, a sync byte, and a line of noise.
        if (m_held.isEmpty()) {
            qsizetype end = i;
            if (m_inNoise) {
                const char *lineEnd = static_cast<const char *>(
                    std::memchr(bytes.constData() + i, '\n', static_cast<std::size_t>(size - i)));
                end = lineEnd != nullptr ? lineEnd - bytes.constData() + 1 : size;
                if (lineEnd != nullptr) {
                    m_inNoise = false;
                    m_detector.restart();
                }
            } else if (m_detector.atCharacterBoundary()) {
                end = endOfAscii(bytes, i);
            }
            if (end > i) {
                show(m_utf8, bytes.sliced(i, end - i), 0, text);
                i = end;
                continue;
            }
        }

        if (m_table == nullptr)
            m_table = &Cp949Table::instance();
        const auto byte = static_cast<unsigned char>(bytes[i++]);
        m_held.append(static_cast<char>(byte));
        switch (m_detector.feed(byte, *m_table)) {
        case EncodingDetector::Step::Undecided:
            if ((m_held.size() == 1 && EncodingDetector::isSyncByte(byte)) || m_held.size() >= HoldLimit)
                release(m_held.size() - awaitedTail(), text);
            break;
        case EncodingDetector::Step::WideUtf8Character:
        case EncodingDetector::Step::LineEnd:
            release(m_held.size(), text);
            break;
        case EncodingDetector::Step::Neither:
            release(m_held.size(), text);
            m_leadBeforeHeld = 0;
            if (byte == '\n')
                m_detector.restart();
            else
                m_inNoise = true;
            break;
        case EncodingDetector::Step::Utf8:
            m_decidingByte = m_streamOffset + i - 1;
            settle(Encoding::Utf8, i, bytes, text);
            return text;
        case EncodingDetector::Step::Cp949:
            m_decidingByte = m_streamOffset + i - 1;
            settle(Encoding::Cp949, i, bytes, text);
            return text;
        }
    }
    m_streamOffset += size;
    return text;
}

// Everything held and the rest of the piece from `rest` on, in the encoding
// now settled. Code page 949 starts where its own reading stood when the
// held bytes began: with the lead byte shown before them, if they begin
// with its trail.
void WireTextCodec::settle(Encoding encoding, qsizetype rest, const QByteArray &bytes, QString &text)
{
    m_settled = true;
    m_encoding = encoding;
    QByteArray undecided = std::exchange(m_held, {}) + bytes.sliced(rest);
    qsizetype earlier = m_heldFromEarlier;
    if (encoding == Encoding::Cp949) {
        if (!m_cp949)
            m_cp949 = std::make_unique<Cp949StreamDecoder>();
        if (!m_cp949Encoder)
            m_cp949Encoder = std::make_unique<Cp949Encoder>();
        m_cp949->reset();
        if (m_leadBeforeHeld != 0) {
            undecided.prepend(static_cast<char>(m_leadBeforeHeld));
            ++earlier;
        }
        show(*m_cp949, std::move(undecided), earlier, text);
    } else {
        show(m_utf8, std::move(undecided), earlier, text);
    }
    m_leadBeforeHeld = 0;
    m_heldFromEarlier = 0;
}

// Shows the first `count` held bytes as UTF-8.
void WireTextCodec::release(qsizetype count, QString &text)
{
    if (count <= 0)
        return;
    // Where the code page 949 reading stands at the cut: inside a pair if
    // the pairs counted from the start of the held bytes step over it.
    qsizetype at = m_leadBeforeHeld != 0 ? 1 : 0;
    while (at < count)
        at += static_cast<unsigned char>(m_held[at]) < 0x80 ? 1 : 2;
    const unsigned char lead = at > count ? static_cast<unsigned char>(m_held[count - 1]) : 0;

    show(m_utf8, m_held.first(count), m_heldFromEarlier, text);
    m_held.remove(0, count);
    m_heldFromEarlier = std::max<qsizetype>(0, m_heldFromEarlier - count);
    m_leadBeforeHeld = lead;
}

// The held bytes at the end that begin a character still missing bytes, in
// either reading.
qsizetype WireTextCodec::awaitedTail() const
{
    const qsizetype utf8 = Utf8Sequences::incompleteTail(m_held);
    const qsizetype cp949 = m_detector.cp949Lead() != 0 ? 1 : 0;
    return std::min(m_held.size(), std::max(utf8, cp949));
}

// Decodes the bytes onto the end of the text; their first `earlier` bytes
// came in pieces before this one, and so do the characters made of them.
template <typename Decoder>
void WireTextCodec::show(Decoder &decoder, QByteArray bytes, qsizetype earlier, QString &text)
{
    const auto append = [this, &text](const QString &part, qsizetype carried) {
        if (m_carriedOver == text.size())
            m_carriedOver += carried;
        text += part;
    };
    earlier = std::min(earlier, bytes.size());
    if (earlier > 0) {
        const QString part = decoder.decode(bytes.first(earlier));
        append(part, part.size());
        bytes.remove(0, earlier);
    }
    if (!bytes.isEmpty()) {
        const QString part = decoder.decode(std::move(bytes));
        append(part, decoder.brokenCarryOver());
    }
}

bool WireTextCodec::holdsUndecidedText() const
{
    return !m_settled && m_held.size() > awaitedTail();
}

QString WireTextCodec::releaseHeld()
{
    QString text;
    if (m_settled)
        return text;
    m_carriedOver = 0;
    m_heldFromEarlier = m_held.size();
    release(m_held.size() - awaitedTail(), text);
    return text;
}

QString WireTextCodec::finish()
{
    if (m_settled)
        return m_encoding == Encoding::Cp949 ? m_cp949->finish() : m_utf8.finish();
    QString text = m_utf8.decode(std::exchange(m_held, {}));
    m_leadBeforeHeld = 0;
    return text + m_utf8.finish();
}

void WireTextCodec::reset()
{
    m_utf8.reset();
    if (m_cp949)
        m_cp949->reset();
    m_detector.restart();
    m_held.clear();
    m_leadBeforeHeld = 0;
    m_heldFromEarlier = 0;
    m_inNoise = false;
    m_streamOffset = 0;
    m_decidingByte = -1;
    m_carriedOver = 0;
    m_encoding = Encoding::Utf8;
    m_settled = false;
}

bool WireTextCodec::holdsPartialCharacter() const
{
    if (m_encoding == Encoding::Cp949)
        return m_cp949->holdsPartialCharacter();
    return !m_held.isEmpty() || m_utf8.holdsPartialCharacter();
}

qsizetype WireTextCodec::heldByteCount() const
{
    if (m_encoding == Encoding::Cp949)
        return m_cp949->heldByteCount();
    return m_held.size() + m_utf8.heldByteCount();
}

QByteArray WireTextCodec::encode(QStringView text) const
{
    if (m_encoding == Encoding::Cp949)
        return m_cp949Encoder->encode(text);
    return text.toUtf8();
}
