#include "ScriptStandIns.h"
#include "TextSamples.h"
#include "TranscriptLayout.h"
#include "TranscriptText.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace TextSamples;

namespace {

// NanumGothicCoding has ASCII and Hangul, so that their rows take the quick
// layout; DejaVu Sans Mono lacks Hangul, so that every row is laid out alone.
const QString QuickFont = u"NanumGothicCoding"_s;
const QString SlowFont = u"DejaVu Sans Mono"_s;

// No whole number of rows: the rows at the end stand out over the top.
constexpr qreal ViewHeight = 125;

// A model and its layout in a viewport 300 pixels wide.
struct LaidOutText
{
    explicit LaidOutText(const QString &family, qsizetype maxLength = TranscriptText::MaxLength,
                         qreal viewHeight = ViewHeight)
        : model(maxLength)
        , layout(model)
    {
        layout.setFont(QFont(family, 10));
        layout.setViewportSize(QSizeF(300, viewHeight));
    }

    TranscriptText model;
    TranscriptLayout layout;
};

// Every character of its own kind: lines that wrap at words and at none,
// Hangul, a tab, an emoji (a surrogate pair), a control's picture.
QString mixedText()
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += u"word"_s + QString::number(i) + u' ';
    text += u"\r\n"_s + QString(70, u'z') + u"\r\n"_s;
    for (int i = 0; i < 10; ++i)
        text += u"한글 "_s;
    return text + u"\r\na\tb😀c\u0007d\r\nlast"_s;
}

// Short lines and lines of three rows, no two alike.
QString linesOfTwoHeights(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        const QString number = QString::number(i).rightJustified(4, u'0');
        text += (i % 3 == 1 ? number + QString(90, u'y') : number) + u"\r\n"_s;
    }
    return text;
}

} // namespace

class tst_TranscriptLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointAndPositionRoundTrip_data();
    void pointAndPositionRoundTrip();
    void keptHeightsAreTheHeightsOfTheirBlocks_data();
    void keptHeightsAreTheHeightsOfTheirBlocks();
    void aRowOfCombiningMarksIsShapedOnce();
    void standInsKeepEveryPlace_data();
    void standInsKeepEveryPlace();
    void scriptsNoFontShapesAreDrawnInTheTranscriptsFont();
};

void tst_TranscriptLayout::pointAndPositionRoundTrip_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("top");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("allInView");
    QTest::addColumn<qreal>("viewHeight");
    for (const QString &family : {QuickFont, SlowFont}) {
        const QByteArray name = family.toLatin1();
        // Tall enough for every row whatever the fallback fonts for Hangul
        // and the emoji make of its height (Windows' differ).
        QTest::addRow("%s: mixed rows from the top", name.constData())
            << family << mixedText() << qsizetype(0) << false << true << qreal(400);
        QTest::addRow("%s: at the end of a taller text", name.constData())
            << family << numberedLines(40) << qsizetype(0) << true << false << ViewHeight;
        QTest::addRow("%s: from a block in the middle", name.constData())
            << family << numberedLines(40) << qsizetype(17) << false << false << ViewHeight;
    }
}

// Where a position is drawn, the position is found again; only positions in
// view are drawn, and inside the viewport; at the end, the last row at its
// bottom edge.
void tst_TranscriptLayout::pointAndPositionRoundTrip()
{
    QFETCH(QString, family);
    QFETCH(QString, text);
    QFETCH(qsizetype, top);
    QFETCH(bool, atEnd);
    QFETCH(bool, allInView);
    QFETCH(qreal, viewHeight);
    LaidOutText f(family, TranscriptText::MaxLength, viewHeight);
    f.model.append(text);
    const TranscriptLayout::Scroll scroll{top, atEnd};

    const qreal rowHeight = QFontMetricsF(QFont(family, 10)).height();
    int asked = 0;
    int inView = 0;
    for (qsizetype position = 0; position <= text.size(); ++position) {
        // A line break and the second half of a pair are no place of their own.
        const QChar c = position < text.size() ? text[position] : QChar();
        if (c == u'\r' || c == u'\n' || c.isLowSurrogate())
            continue;
        ++asked;
        const std::optional<QPointF> point = f.layout.pointOf(position, scroll);
        if (!point)
            continue;
        ++inView;
        // The block at the top may be only partly in view.
        QVERIFY2(point->y() + rowHeight > 0 && point->y() < viewHeight, qPrintable(QString::number(position)));
        // Half a pixel left of the caret lies in the right half of the
        // character before it, whose end the caret is; at its line's top and bottom.
        for (const qreal down : {qreal(1), rowHeight - 1})
            QCOMPARE(f.layout.positionAt(*point + QPointF(-0.5, down), scroll), position);
    }
    QVERIFY(inView > 0);
    QCOMPARE(inView == asked, allInView);
    if (atEnd) {
        const std::vector<TranscriptLayout::PlacedBlock> blocks = f.layout.blocksInView(scroll);
        QCOMPARE(blocks.back().y + f.layout.blockHeight(blocks.back().block), viewHeight);
    }
}

void tst_TranscriptLayout::keptHeightsAreTheHeightsOfTheirBlocks_data()
{
    QTest::addColumn<QString>("appended");
    QTest::addColumn<qreal>("newWidth");
    QTest::addColumn<bool>("trims");
    QTest::newRow("a trim drops blocks of either height") << linesOfTwoHeights(40) << qreal(0) << true;
    QTest::newRow("the last line grows to three rows") << QString(80, u'w') << qreal(0) << false;
    QTest::newRow("a trim as the last line grows")
        << QString(80, u'w') + linesOfTwoHeights(40) + QString(80, u'w') << qreal(0) << true;
    QTest::newRow("a narrower viewport") << QString() << qreal(150) << false;
}

// The heights kept for blocks already laid out are what laying them out
// again gives, whatever the text and the viewport did since.
void tst_TranscriptLayout::keptHeightsAreTheHeightsOfTheirBlocks()
{
    QFETCH(QString, appended);
    QFETCH(qreal, newWidth);
    QFETCH(bool, trims);
    LaidOutText f(QuickFont, 3000);
    f.model.append(linesOfTwoHeights(60));
    f.model.append(u"last"_s);
    QVERIFY(f.model.origin() == 0);
    for (qsizetype block = 0; block < f.model.blockCount(); ++block)
        QVERIFY(f.layout.blockHeight(block) > 0);

    f.model.append(appended);
    if (newWidth > 0)
        f.layout.setViewportSize(QSizeF(newWidth, ViewHeight));
    QCOMPARE(f.model.origin() > 0, trims);
    std::vector<qreal> kept;
    for (qsizetype block = 0; block < f.model.blockCount(); ++block)
        kept.push_back(f.layout.blockHeight(block));
    f.layout.forgetHeights();
    for (qsizetype block = 0; block < f.model.blockCount(); ++block)
        QCOMPARE(kept[static_cast<std::size_t>(block)], f.layout.blockHeight(block));
}

// What a paint at the end asks: the heights of the last screen's blocks, then
// each of them laid out for drawing.
void paintAtEnd(const TranscriptLayout &layout)
{
    for (const TranscriptLayout::PlacedBlock &placed : layout.blocksInView({0, true}))
        layout.layOutBlock(placed.block, placed.y, [](const QTextLayout &, QPointF, auto) {});
}

// Shaping a long run of marks takes milliseconds: a paint shapes only rows
// it has not shaped before, for their heights and their drawing alike, and
// a new width shapes them again.
void tst_TranscriptLayout::aRowOfCombiningMarksIsShapedOnce()
{
    LaidOutText laid(QuickFont);
    const QString marks = u"a"_s + QString(1000, QChar(0x0301)) + u"\r\n"_s;
    laid.model.append(marks);
    paintAtEnd(laid.layout);
    QCOMPARE(laid.layout.rowsShaped(), 1);
    // More of the same line, as a flood brings it, and paint after paint.
    for (int paint = 0; paint < 3; ++paint) {
        laid.model.append(marks);
        paintAtEnd(laid.layout);
    }
    QCOMPARE(laid.layout.rowsShaped(), 1);
    laid.model.append(QString(u"e"_s + QString(20, QChar(0x0301)) + u"\r\n"_s));
    paintAtEnd(laid.layout);
    QCOMPARE(laid.layout.rowsShaped(), 2);

    laid.layout.setViewportSize(QSizeF(200, ViewHeight));
    paintAtEnd(laid.layout);
    QCOMPARE(laid.layout.rowsShaped(), 4);
}

// Syriac, Devanagari and Tamil letters, and the box drawn for each where no
// installed font shapes the script.
constexpr char16_t Syriac = 0x0710;
constexpr char16_t Devanagari = 0x0915;
constexpr char16_t Tamil = 0x0B95;
constexpr char16_t Box = 0x25A1;

// The cases need scripts that no installed font claims.
bool unclaimed(std::initializer_list<QFontDatabase::WritingSystem> systems)
{
    const QList<QFontDatabase::WritingSystem> claimed = QFontDatabase::writingSystems();
    return std::none_of(systems.begin(), systems.end(),
                        [&claimed](QFontDatabase::WritingSystem system) { return claimed.contains(system); });
}

void tst_TranscriptLayout::standInsKeepEveryPlace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drawn");
    const QString boxes = QString(3, QChar(Box));
    QTest::newRow("Latin, Hangul, a control's picture and an emoji are drawn as they are")
        << u"a 한글 \u2407 😀"_s << u"a 한글 \u2407 😀"_s;
    QTest::newRow("Arabic, Hebrew and Thai are left to Qt")
        << u"\u0628\u05D0\u0E01"_s << u"\u0628\u05D0\u0E01"_s;
    QTest::newRow("each letter of the complex scripts, one box each")
        << QString(QChar(Syriac)) + QChar(Devanagari) + QChar(Tamil) << boxes;
    QTest::newRow("a vowel sign that takes room is a box of its own, a mark nothing")
        << u"\u0915\u093F\u0941 x"_s << QString(2, QChar(Box)) + u"\u2060 x"_s;
    QTest::newRow("among other text, in their places")
        << u"ab"_s + QChar(Syriac) + u"가"_s + QChar(Tamil) + u"."_s
        << u"ab"_s + QChar(Box) + u"가"_s + QChar(Box) + u"."_s;
}

// What stands in for each character keeps its place; text with nothing to
// stand in for is the text itself, not a copy of it.
void tst_TranscriptLayout::standInsKeepEveryPlace()
{
    QFETCH(QString, text);
    QFETCH(QString, drawn);
    if (!unclaimed({QFontDatabase::Syriac, QFontDatabase::Devanagari, QFontDatabase::Tamil}))
        QSKIP("a font here shapes Syriac, Devanagari or Tamil");
    const ScriptStandIns standIns(QFont(QuickFont, 10));
    QVERIFY(standIns.any());
    const QString stoodIn = standIns.drawable(text);
    QCOMPARE(stoodIn, drawn);
    QCOMPARE(standIns.drawable(QStringView(text)), drawn);
    QCOMPARE(stoodIn.constData() == text.constData(), text == drawn);
}

// A row of scripts no font shapes is measured, cut and drawn in the
// transcript's own font, so Qt never searches the installed fonts for one;
// and each row is drawn in one line, as wide as the model measured it.
void tst_TranscriptLayout::scriptsNoFontShapesAreDrawnInTheTranscriptsFont()
{
    if (!unclaimed({QFontDatabase::Syriac, QFontDatabase::Devanagari, QFontDatabase::Tamil}))
        QSKIP("a font here shapes Syriac, Devanagari or Tamil");
    LaidOutText laid(QuickFont);
    QString letters;
    for (int i = 0; i < 30; ++i)
        letters += QChar(Syriac + 2 + i % 8) + QChar(Devanagari + i % 8) + QChar(Tamil);
    // A consonant and a vowel sign under it, which takes no room.
    const QString withMarks = QString(u"\u0915\u0941"_s).repeated(50);
    laid.model.append(QString(letters + u"\r\n"_s + withMarks));
    QCOMPARE(laid.model.blockCount(), 2);

    const qreal box = QFontMetricsF(QFont(QuickFont, 10)).horizontalAdvance(QChar(Box));
    const auto boxesPerRow = static_cast<qsizetype>((300 - 2 * TranscriptLayout::HorizontalMargin) / box);
    for (qsizetype block = 0; block < 2; ++block) {
        const std::vector<TranscriptText::Row> rows = laid.model.rowsOf(block);
        QVERIFY(rows.size() > 1);
        const TranscriptText::Row first = rows.front();
        QCOMPARE(first.end - first.start, block == 0 ? boxesPerRow : 2 * boxesPerRow);
        QStringList families;
        QList<int> lines;
        laid.layout.layOutBlock(block, 0, [&](const QTextLayout &layout, QPointF, auto) {
            lines << layout.lineCount();
            // Qt's own boxes, drawn when no font is found, come in a font
            // with no tables and no name (asking it for one crashes).
            for (const QGlyphRun &run : layout.glyphRuns()) {
                const QRawFont font = run.rawFont();
                families << (font.fontTable("head").isEmpty() ? u"no font"_s : font.familyName());
            }
        });
        QCOMPARE(lines, QList<int>(static_cast<qsizetype>(rows.size()), 1));
        // The mark's stand-in draws nothing, in whatever font has it.
        families.removeDuplicates();
        if (block == 0)
            QCOMPARE(families, QStringList{QuickFont});
    }
}

QTEST_MAIN(tst_TranscriptLayout)
#include "tst_transcriptlayout.moc"
