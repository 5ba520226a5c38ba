/*
 * Checks the two-way mapping between UTF-16 positions in a transcript and character counts, where
 * a surrogate pair counts once. Each data row gives a list of arrivals, which are appended in turn
 * to a bounded model. The expected starts are then worked out afresh from the text the model still
 * holds, and both directions of the mapping are compared with them.
 */
#include "CharacterOffsets.h"
#include "TextSamples.h"
#include "TranscriptText.h"

#include <QStringList>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;
using namespace TextSamples;

// Offsets as assistive technology counts characters, kept by the text from
// its own signals: however the text arrived, after old lines were dropped
// and after it was replaced.
class tst_CharacterOffsets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countCharacters_data()
    {
        QTest::addColumn<QStringList>("arrivals");
        QTest::addColumn<bool>("madeFirst");
        QTest::newRow("emoji in a line") << QStringList{u"Hi 😀😀 there, 안녕\r\n"_s} << true;
        QTest::newRow("made after the text came") << QStringList{u"Hi 😀😀 there, 안녕\r\n"_s} << false;
        // The halves join across two appends: a, b, a pair, c, d, a pair, so six characters start
        // at 0, 1, 2, 4, 5 and 6.
        QTest::newRow("a pair split between arrivals")
            << QStringList{u"ab"_s + surrogate(0xd83d), surrogate(0xde00) + u"cd"_s + Grin} << true;
        QTest::newRow("surrogates without a partner")
            << QStringList{surrogate(0xde00) + u"x"_s + surrogate(0xd83d), u"y"_s + Grin} << true;
        QString lines;
        for (int i = 0; i < 40; ++i)
            lines += u"😀 line "_s + QString::number(i) + u"\r\n"_s;
        QTest::newRow("after old lines were dropped") << QStringList{lines, lines, Grin + u"끝"_s} << true;
        // 40 lines make 470 units, ten of 11 and thirty of 12, so this append of 1,410 passes the
        // bound of 1,000 by itself.
        QTest::newRow("after an append longer than the bound")
            << QStringList{Grin, lines + lines + lines} << true;
    }

    void countCharacters()
    {
        QFETCH(QStringList, arrivals);
        QFETCH(bool, madeFirst);
        TranscriptText model(1000);
        // Asked for before any text, the offsets must follow each arrival; otherwise they are
        // first asked for with the text already there.
        if (madeFirst)
            (void)model.characterOffsets();
        for (const QString &arrival : arrivals)
            model.append(arrival);
        const CharacterOffsets &offsets = model.characterOffsets();

        const std::vector<qsizetype> starts = characterStarts(model.text().toString());
        const auto count = static_cast<qsizetype>(starts.size());
        QCOMPARE(offsets.characterCount(), count);
        for (qsizetype c = 0; c < count; ++c) {
            const qsizetype position = starts[static_cast<std::size_t>(c)];
            QCOMPARE(offsets.toPosition(c), position);
            QCOMPARE(offsets.toCharacter(position), c);
            if (position + 1 < model.length() && model.text()[position].isHighSurrogate()
                && model.text()[position + 1].isLowSurrogate())
                QCOMPARE(offsets.toCharacter(position + 1), c); // the second half of a pair
        }
        // Input past the end is clamped: to the text length one way, to the character count the
        // other.
        QCOMPARE(offsets.toPosition(count + 5), model.length());
        QCOMPARE(offsets.toCharacter(model.length() + 5), count);
    }
};

QTEST_GUILESS_MAIN(tst_CharacterOffsets)
#include "tst_characteroffsets.moc"
