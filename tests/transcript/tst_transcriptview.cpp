/*
 * Drives TranscriptView and its text model with Qt Test, checking scrolling, drawing, selection,
 * copying and the accessibility interface. All tests but the first build a ShownView, wait for its
 * window to be exposed or active, act through the view, the model or synthetic events, and then
 * compare model text, scroll bar values or pixels. The image helpers turn a grabbed viewport into
 * bands of ink, contrast ratios and right edges, and cellPoint goes the other way, from a row and
 * column to a mouse position. Scroll bar ranges can change after the call that caused them, hence
 * the QTRY waits before values are compared.
 */
#include "TextRows.h"
#include "TextSamples.h"
#include "TranscriptAccessibleFactory.h"
#include "TranscriptAnnouncer.h"
#include "TranscriptLayout.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace TextSamples;

namespace {

// These enums are the columns of the data-driven tests: a _data slot names one value per row and
// the test switches on it. A new value needs a row in the table and a case in the switch, or it
// goes untested.
enum class EditRoute { TypedKeys, CtrlV, ShiftInsert, MiddleClick };
enum class FocusRoute { SetFocus, Click, Tab };
enum class Gesture { Drag, DoubleClick, TripleClick, ShiftClick, DragUpwards };
enum class DragEnd { Disabled, Hidden, Emptied };

// A window holding a line edit (somewhere else for the focus to be) and the view.
struct ShownView
{
    // The constructor shows the window but does not wait for it. A test has to call
    // qWaitForWindowExposed, or qWaitForWindowActive where the keyboard focus matters, before it
    // sends input or takes an image.
    explicit ShownView(QSize size = QSize(320, 200))
        : edit(new QLineEdit(&window))
        , view(new TranscriptView(&window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(view);
        // A fixed-pitch font, since cellPoint works out a column by multiplying the width of one
        // x. Tests that set a font of their own do not use cellPoint.
        view->setFont(QFont(u"DejaVu Sans Mono"_s, 10));
        window.resize(size);
        window.show();
    }

    // Declared before the two pointers because members are constructed in this order and both
    // children take the window as parent. The window deletes them, so the pointers must not be
    // deleted here.
    QWidget window;
    QLineEdit *edit;
    TranscriptView *view;
};

// Long lines of every kind: words, no spaces, CR LF and lone CRs around 512,
// surrogate pairs and combining marks across row ends, Hangul.
QString awkwardText()
{
    // 300 numbered words with a blank after each, 2,290 characters in one line, so this line can
    // be cut at blanks.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"word"_s + QString::number(i) + u' ';
    text += u"\r\n"_s;
    // For n = 512 a pass gives 512 q's ended by CR LF, then 512 r's, a lone CR and 40 s's in one
    // line. The four lengths put the line end, and in the second line the lone CR, just before, at
    // and just after offset 512.
    for (const int n : {510, 511, 512, 513})
        text += QString(n, u'q') + u"\r\n"_s + QString(n, u'r') + u"\r"_s + QString(40, u's') + u"\r\n"_s;
    // An emoji takes two UTF-16 units, so this line has 1,400 of them, and a cut at an odd offset
    // would split a surrogate pair.
    for (int i = 0; i < 700; ++i)
        text += u"😀"_s;
    // The 511 t's put the first e at offset 511 of its line and its combining accent at 512, so a
    // cut made blindly at 512 would part the two.
    text += u"\r\n"_s + QString(511, u't');
    for (int i = 0; i < 600; ++i)
        text += u"e\u0301"_s;
    text += u"\r\n"_s;
    for (int i = 0; i < 400; ++i)
        text += u"한글 "_s;
    return text + u"\r\nlast line"_s;
}

// Grabs the viewport and not the view, which keeps the frame and the scroll bars out of the
// comparisons.
QImage shot(TranscriptView *view)
{
    return view->viewport()->grab().toImage();
}

// The middle of the left half of a character cell, for rows of one font,
// wherever the layout's margin puts the text.
QPoint cellPoint(const TranscriptView *view, int row, int column)
{
    // The x lies two pixels inside the left edge of the cell, so a click there means the position
    // before that character. In "alpha beta gamma", column 6 is the position before the b of
    // "beta". The y is the middle of the text height, and the leading is counted only for the rows
    // above.
    const QFontMetricsF metrics(view->font());
    const qreal rowHeight = metrics.height() + TranscriptLayout::leading(view->font());
    return QPoint(qRound(TranscriptLayout::HorizontalMargin + metrics.horizontalAdvance(u'x') * column + 2),
                  qRound(rowHeight * row + metrics.height() / 2));
}

// The pixel rows with anything but the background on them, as [top, bottom) bands.
std::vector<std::pair<int, int>> inkBands(const QImage &image, QColor background)
{
    // A band opens at the first row with ink and closes at the next blank one, with the bottom
    // exclusive. In an image 10 pixels high with ink on rows 3, 4, 8 and 9 the result is (3, 5)
    // and (8, 10). Text rows whose strokes touch come out as a single band.
    std::vector<std::pair<int, int>> bands;
    int top = -1;
    // Runs one step past the last row. No pixel is read there, so ink stays false and a band that
    // reaches the bottom edge is still closed.
    for (int y = 0; y <= image.height(); ++y) {
        bool ink = false;
        for (int x = 0; y < image.height() && x < image.width() && !ink; ++x)
            ink = image.pixelColor(x, y) != background;
        if (ink && top < 0)
            top = y;
        if (!ink && top >= 0) {
            bands.emplace_back(top, y);
            top = -1;
        }
    }
    return bands;
}

// WCAG's contrast ratio of two colours.
float contrastRatio(const QColor &a, const QColor &b)
{
    // Undoes the sRGB curve for each channel and weighs the three by how bright they look; white
    // gives 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](float v) {
            return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * channel(c.redF()) + 0.7152f * channel(c.greenF()) + 0.0722f * channel(c.blueF());
    };
    const float first = luminance(a);
    const float second = luminance(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant and the
    // result at least 1. Black and white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(first, second) + 0.05f) / (std::min(first, second) + 0.05f);
}

// Scans columns from the right and stops at the first pixel that is not background, so the cost
// depends on the blank space at the end of the row. A band without ink gives -1.
int rightmostInk(const QImage &image, QColor background, std::pair<int, int> band)
{
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = band.first; y < band.second; ++y) {
            if (image.pixelColor(x, y) != background)
                return x;
        }
    }
    return -1;
}

} // namespace

// Declared as metatypes so that addColumn and QFETCH can carry the enums. The macro specialises a
// Qt template and so has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(EditRoute)
Q_DECLARE_METATYPE(FocusRoute)
Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(DragEnd)

class tst_TranscriptView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by introspection and runs them in the order of declaration. A slot
    // with the suffix _data runs before its namesake and fills the table, and the test is then
    // called once for each row.
    void setTextReplacesAndEmpties();
    void viewFollowsEnd();
    void caretScrollsMinimally();
    void trimKeepsTheViewOnItsRows_data();
    void trimKeepsTheViewOnItsRows();
    void hugeSingleLine_data();
    void hugeSingleLine();
    void displayEquivalence_data();
    void displayEquivalence();
    void displayIndependentOfChunking_data();
    void displayIndependentOfChunking();
    void disabledColours_data();
    void disabledColours();
    void offlineTextReadsClearly_data();
    void offlineTextReadsClearly();
    void noUserEditReachesText_data();
    void noUserEditReachesText();
    void gotFocus_data();
    void gotFocus();
    void wheelScrolls();
    void rowsOfALongLineAreFullOnScreen_data();
    void rowsOfALongLineAreFullOnScreen();
    void hangulRowsKeepAGap_data();
    void hangulRowsKeepAGap();
    void selectWithTheMouse_data();
    void selectWithTheMouse();
    void selectionIsDrawnInHighlightColours();
    void aDragHeldOutsideEndsWithoutItsRelease_data();
    void aDragHeldOutsideEndsWithoutItsRelease();
    void mouseSelectionBecomesPrimary();
    void copyGivesWhatIsShown();
    void contextMenuOffersOnlyCopyAndSelectAll();
    void disabledBoxKeepsItsSelection();
    void screenReadersGetTheSelection();
    void screenReadersFindEachCharacterInView();
};

void tst_TranscriptView::setTextReplacesAndEmpties()
{
    TranscriptView view;
    view.setText(u"old\r\n"_s);
    // Text appended straight to the model has to go as well when setText replaces the contents.
    // The lone CR at the end of the new text must come back unchanged from text().
    view.textModel().append(u"more"_s);
    view.setText(u"new\r"_s);
    QCOMPARE(view.textModel().text(), u"new\r"_s);

    // The caret is put at the end first, so that emptying the view leaves it beyond the text
    // unless setText brings it back to 0.
    view.setCaretPosition(view.textModel().length());
    view.setText(QString());
    QVERIFY(view.textModel().text().isEmpty());
    QCOMPARE(view.textModel().length(), 0);
    QCOMPARE(view.caretPosition(), 0);

    // An emptied model must take new text as if it were fresh, with nothing left over in front of
    // the x.
    view.textModel().append(u"x"_s);
    QCOMPARE(view.textModel().text(), u"x"_s);
}

void tst_TranscriptView::viewFollowsEnd()
{
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();

    const QString lines = numberedLines(200);
    // Appends ten characters at a time and moves the caret after each append. sliced() requires
    // the full ten characters to be there, so the length of the sample has to be a multiple of
    // ten.
    for (qsizetype i = 0; i < lines.size(); i += 10) {
        f.view->textModel().append(QStringView(lines).sliced(i, 10));
        f.view->setCaretPosition(f.view->textModel().length());
    }
    QCOMPARE(f.view->caretPosition(), f.view->textModel().length());
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up by the user: appending alone leaves the view where it is...
    bar->setValue(0);
    // The old maximum is kept so that the wait below ends only once the view has taken in the new
    // line. Checking the value sooner would pass without showing that the append left it alone.
    int maximum = bar->maximum();
    f.view->textModel().append(u"another\r\n"_s);
    QTRY_VERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), 0);

    // ...and moving the caret to the end takes it back, to stay there.
    f.view->setCaretPosition(f.view->textModel().length());
    QTRY_COMPARE(bar->value(), bar->maximum());
    maximum = bar->maximum();
    f.view->textModel().append(u"and one more\r\n"_s);
    f.view->setCaretPosition(f.view->textModel().length());
    QTRY_VERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), bar->maximum());
}

void tst_TranscriptView::caretScrollsMinimally()
{
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    // Positions below are written as 10 * line + column, which holds only while a sample line is
    // ten characters long, its line end included.
    f.view->textModel().append(numberedLines(300));
    f.view->setCaretPosition(f.view->textModel().length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    // Positions outside the text are clamped: -5 becomes 0 here, and ten past the end becomes the
    // length at the foot of this test.
    f.view->setCaretPosition(-5);
    QCOMPARE(f.view->caretPosition(), 0);
    QCOMPARE(bar->value(), 0);

    f.view->setCaretPosition(10 * 1 + 4); // line 1 is in view already
    QCOMPARE(bar->value(), 0);

    // Line 150 lies below: it ends up at the bottom of the view, not at the top.
    f.view->setCaretPosition(10 * 150);
    const int value = bar->value();
    QVERIFY2(value >= 150 - bar->pageStep() && value < 150, qPrintable(QString::number(value)));
    f.view->setCaretPosition(10 * 149 + 3);
    QCOMPARE(bar->value(), value);

    f.view->setCaretPosition(f.view->textModel().length() + 10);
    QCOMPARE(f.view->caretPosition(), f.view->textModel().length());
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void tst_TranscriptView::trimKeepsTheViewOnItsRows_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("following the end") << false;
    QTest::newRow("scrolled up by the user") << true;
}

// The scroll bar counts blocks (lines, or the rows of a long line); after a
// trim the same block is at the top.
void tst_TranscriptView::trimKeepsTheViewOnItsRows()
{
    QFETCH(bool, scrolledUp);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    const TranscriptText &model = f.view->textModel();
    // The filler has to end near enough to the model's limit for the next hundred lines to set off
    // a trim. If that limit changes, this count has to be looked at again.
    f.view->textModel().append(hundredCharLines(41'900));
    f.view->setCaretPosition(f.view->textModel().length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    if (scrolledUp)
        bar->setValue(bar->maximum() / 2);
    // Remembers the top block by its place in the whole stream. Block numbers shift when older
    // blocks are cut away, so comparing bar values before and after would prove nothing.
    const qsizetype topBlock = model.blockStreamStart(bar->value());
    const qsizetype blocksBefore = model.blockCount();

    const QString newest = hundredCharLines(100);
    f.view->textModel().append(newest);
    // These two checks show that a trim did take place: a hundred lines were added and yet there
    // are fewer blocks than before. Without them the comparison below could pass on text that was
    // only appended to.
    QVERIFY(f.view->textModel().length() <= f.view->textModel().trimmedLength());
    QVERIFY(model.blockCount() < blocksBefore);
    if (scrolledUp) {
        QCOMPARE(model.blockStreamStart(bar->value()), topBlock);
    } else {
        // At the end of what is left, not at a row number from before the trim.
        f.view->setCaretPosition(f.view->textModel().length());
        QTRY_VERIFY(bar->maximum() < model.blockCount());
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(f.view->textModel().text().endsWith(newest));
    }
}

void tst_TranscriptView::hugeSingleLine_data()
{
    QTest::addColumn<qsizetype>("chunk");
    // Zero stands for the whole line in a single append; see how the loop picks its step. The
    // other row feeds the same 16,777,216 characters in 256 appends.
    QTest::newRow("one append") << qsizetype(0);
    QTest::newRow("64 KiB appends") << qsizetype(65'536);
}

void tst_TranscriptView::hugeSingleLine()
{
    QFETCH(qsizetype, chunk);
    const QString line = countingLine(16 * 1024 * 1024);

    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QStringView all(line);
    for (qsizetype i = 0; i < all.size(); i += chunk ? chunk : all.size()) {
        // The last piece is cut to what remains, because sliced() must not reach past the end of
        // the view.
        f.view->textModel().append(all.sliced(i, std::min(chunk ? chunk : all.size(), all.size() - i)));
        f.view->setCaretPosition(f.view->textModel().length());
    }
    // Trimmed in batches, always cut from the start of the line.
    QVERIFY(f.view->textModel().length() >= f.view->textModel().trimmedLength());
    QVERIFY(f.view->textModel().length() <= TranscriptText::MaxLength);
    // Whatever survives must be the unaltered tail of the input. The samples count upwards, so a
    // piece lost or doubled in the middle would show up here.
    QVERIFY(f.view->textModel().text() == all.right(f.view->textModel().length()));

    QScrollBar *bar = f.view->verticalScrollBar();
    const QImage atEnd = f.view->grab().toImage();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Three positions are drawn, and the end and the middle must both differ from the top. A view
    // that moved its scroll bar but not its contents would fail.
    bar->setValue(0);
    const QImage atTop = f.view->grab().toImage();
    QVERIFY(atTop != atEnd);
    bar->setValue(bar->maximum() / 2);
    QVERIFY(f.view->grab().toImage() != atTop);
}

void tst_TranscriptView::displayEquivalence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("looksLike");
    QTest::newRow("lone CR takes no room") << u"ab\rcd"_s << u"abcd"_s;
    QTest::newRow("CR before LF not drawn") << u"one\r\ntwo"_s << u"one\ntwo"_s;
    QTest::newRow("CR CR LF is one line end") << u"one\r\r\ntwo"_s << u"one\ntwo"_s;
    QTest::newRow("C0 controls as pictures") << u"a\u0001b\u001bc\u000bd"_s << u"a\u2401b\u241bc\u240bd"_s;
    // The _s literal carries its own length, so the NUL is part of the string and does not end it.
    QTest::newRow("NUL as a picture") << u"a\u0000b"_s << u"a\u2400b"_s;
    QTest::newRow("DEL as a picture") << u"a\u007fb"_s << u"a\u2421b"_s;
}

void tst_TranscriptView::displayEquivalence()
{
    QFETCH(QString, text);
    QFETCH(QString, looksLike);

    ShownView f;
    ShownView g;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    // An image of the empty view guards the comparison below, which two blank views would also
    // pass.
    const QImage empty = shot(f.view);
    f.view->setText(text);
    g.view->setText(looksLike);
    const QImage image = shot(f.view);
    QVERIFY(image != empty);
    QCOMPARE(image, shot(g.view));
}

void tst_TranscriptView::displayIndependentOfChunking_data()
{
    QTest::addColumn<qsizetype>("chunk");
    // With chunks of 1 a CR and its LF, and the halves of a surrogate pair, arrive in separate
    // appends. Chunks of 509 drift against multiples of 512 by three characters per append, so the
    // cuts fall at changing places.
    QTest::newRow("1") << qsizetype(1);
    QTest::newRow("3") << qsizetype(3);
    QTest::newRow("509") << qsizetype(509);
    QTest::newRow("4096") << qsizetype(4096);
}

void tst_TranscriptView::displayIndependentOfChunking()
{
    QFETCH(qsizetype, chunk);
    const QString text = awkwardText();

    ShownView whole;
    ShownView pieces;
    QVERIFY(QTest::qWaitForWindowExposed(&whole.window));
    QVERIFY(QTest::qWaitForWindowExposed(&pieces.window));
    whole.view->textModel().append(text);
    // Both views put the caret at the end, the second after every piece, so that they are laid out
    // and scrolled by the same means before being compared.
    whole.view->setCaretPosition(whole.view->textModel().length());
    for (qsizetype i = 0; i < text.size(); i += chunk) {
        pieces.view->textModel().append(QStringView(text).sliced(i, std::min(chunk, text.size() - i)));
        pieces.view->setCaretPosition(pieces.view->textModel().length());
    }
    QCOMPARE(pieces.view->textModel().text(), text);

    QScrollBar *wholeBar = whole.view->verticalScrollBar();
    QScrollBar *piecesBar = pieces.view->verticalScrollBar();
    QTRY_VERIFY(wholeBar->maximum() > 0);
    // Equal maximums come first, because the same bar value names the same row in both views only
    // if the text was cut into the same number of rows.
    QTRY_COMPARE(piecesBar->maximum(), wholeBar->maximum());
    for (const int value : {wholeBar->maximum(), 0, wholeBar->maximum() / 2}) {
        wholeBar->setValue(value);
        piecesBar->setValue(value);
        QCOMPARE(shot(pieces.view), shot(whole.view));
    }
}

void tst_TranscriptView::disabledColours_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void tst_TranscriptView::disabledColours()
{
    QFETCH(bool, enabled);
    ShownView f;
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Base, Qt::lightGray);
    palette.setColor(QPalette::Disabled, QPalette::Text, Qt::darkBlue);
    f.view->setPalette(palette);
    // Full blocks give areas filled with the pen colour alone. Thin strokes might show only
    // antialiased mixtures, and the exact comparison with the text colour would fail.
    f.view->setText(u"████\r\n"_s);
    f.view->setEnabled(enabled);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    const QImage image = shot(f.view);
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor base = palette.color(group, QPalette::Base);
    // Two pixels in from the bottom right corner, far from the short text at the top left, so this
    // samples plain background.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), base);
    // The darkest pixel is the pen of the solid blocks.
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = image.pixelColor(x, y);
        }
    }
    if (enabled) {
        QCOMPARE(darkest, palette.color(QPalette::Active, QPalette::Text));
    } else {
        // Greyed, but still readable against the background: contrast of 3:1 at least.
        QVERIFY(darkest != palette.color(QPalette::Active, QPalette::Text));
        QVERIFY(darkest.lightness() < base.lightness());
        const float contrast = contrastRatio(base, darkest);
        QVERIFY2(contrast >= 3.0f, qPrintable(QString::number(contrast)));
    }
}

void tst_TranscriptView::offlineTextReadsClearly_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("the style's own palette") << QApplication::style()->standardPalette();
    // As a dark desktop theme hands it to Qt: light text on dark grey.
    QPalette dark;
    dark.setColor(QPalette::Active, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Active, QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    // These two greys stand at only about 3.1:1 to each other, so a view that drew with the
    // palette's disabled text colour as it is would miss the 5:1 asked for below.
    dark.setColor(QPalette::Disabled, QPalette::Base, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7f, 0x7f, 0x7f));
    QTest::newRow("a dark palette") << dark;
}

// Disabled, the box shows the history a user rereads after a drop: small
// Hangul in the program's font, as the eye gets it (its strongest pixel,
// antialiased strokes and all), at 5:1 or better, a margin over WCAG AA.
void tst_TranscriptView::offlineTextReadsClearly()
{
    QFETCH(QPalette, palette);
    ShownView f;
    const QFont font(u"NanumGothicCoding"_s, 9);
    // Qt silently substitutes another font when a family is missing, so the family really in use
    // is compared with the one requested. A substitute would make the measurement say nothing
    // about this font.
    if (QFontInfo(font).family() != font.family())
        QSKIP("NanumGothicCoding is not installed (scripts/setup --for-tests installs it).");
    f.view->setFont(font);
    f.view->setPalette(palette);
    f.view->setText(u"잘 가요, 다음에 또 만나요\r\n### 다음과 같은 소켓 에러가 발생했습니다. ###\r\n"_s);
    f.view->setEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    const QImage image = shot(f.view);
    const QColor base = palette.color(QPalette::Disabled, QPalette::Base);
    // Starts at 1, the ratio of a colour to itself and the lowest there is. Because contrastRatio
    // ignores order, the same loop serves dark text on light and light text on dark.
    float strongest = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, contrastRatio(base, image.pixelColor(x, y)));
    }
    QVERIFY2(strongest >= 5.0f, qPrintable(QString::number(strongest)));
}

void tst_TranscriptView::noUserEditReachesText_data()
{
    QTest::addColumn<EditRoute>("route");
    QTest::newRow("typed keys") << EditRoute::TypedKeys;
    QTest::newRow("Ctrl+V") << EditRoute::CtrlV;
    QTest::newRow("Shift+Insert") << EditRoute::ShiftInsert;
    QTest::newRow("middle click") << EditRoute::MiddleClick;
}

void tst_TranscriptView::noUserEditReachesText()
{
    QFETCH(EditRoute, route);
    ShownView f;
    const QString original = u"from the server\r\n"_s;
    f.view->setText(original);
    // Active and not merely exposed, because the key events below are meant for the widget that
    // has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.view->setFocus();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard and the X11 style selection get different words, so if a paste does get
    // through, the text in the failure message tells which of them it came from.
    clipboard->setText(u"pasted"_s);
    if (clipboard->supportsSelection())
        clipboard->setText(u"selected"_s, QClipboard::Selection);
    // Should a menu ever open and block, this closes it.
    QTimer::singleShot(2000, &f.window, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });

    QWidget *viewport = f.view->viewport();
    switch (route) {
    case EditRoute::TypedKeys:
        QTest::keyClicks(f.view, u"typed"_s);
        QTest::keyClick(f.view, Qt::Key_Return);
        QTest::keyClick(f.view, Qt::Key_Backspace);
        QTest::keyClick(f.view, Qt::Key_Delete);
        break;
    case EditRoute::CtrlV:
        QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
        break;
    case EditRoute::ShiftInsert:
        QTest::keyClick(f.view, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case EditRoute::MiddleClick:
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, QPoint(20, 10));
        break;
    }
    // Handles anything the keys or the click have posted, so that an edit made with a delay would
    // still be seen by the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(f.view->textModel().text(), original);
}

void tst_TranscriptView::gotFocus_data()
{
    QTest::addColumn<FocusRoute>("route");
    QTest::newRow("setFocus") << FocusRoute::SetFocus;
    QTest::newRow("click") << FocusRoute::Click;
    QTest::newRow("Tab") << FocusRoute::Tab;
}

void tst_TranscriptView::gotFocus()
{
    QFETCH(FocusRoute, route);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The line edit must hold the focus first, or the view might already have it and the route
    // under test would bring no change.
    f.edit->setFocus();
    QTRY_VERIFY(f.edit->hasFocus());
    // Created only now, so that focus the view may have received while the window was opening is
    // not counted.
    QSignalSpy spy(f.view, &TranscriptView::gotFocus);

    switch (route) {
    case FocusRoute::SetFocus:
        f.view->setFocus();
        break;
    case FocusRoute::Click:
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        break;
    case FocusRoute::Tab:
        QTest::keyClick(f.edit, Qt::Key_Tab);
        break;
    }
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(f.view->hasFocus());
}

void tst_TranscriptView::wheelScrolls()
{
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    f.view->textModel().append(numberedLines(300));
    f.view->setCaretPosition(f.view->textModel().length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    const QPointF at(20, 20);
    // An angle delta of 120 is one notch of an ordinary wheel, and a positive y scrolls towards
    // the start. That is why the view is taken to the end first and the value must then drop.
    QWheelEvent wheel(at, f.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view->viewport(), &wheel);
    QVERIFY(bar->value() < bar->maximum());
}

void tst_TranscriptView::rowsOfALongLineAreFullOnScreen_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("slackCells");
    QTest::newRow("1,199 characters without a blank") << countingLine(1199) << 2;
    QString words;
    // Words of one to seven letters, each made of one repeated letter. A word that does not fit
    // moves to the next row with its blank, up to eight cells, which is the slack allowed for this
    // row of the table.
    for (int i = 0; words.size() < 1200; ++i)
        words += QString(i % 7 + 1, QChar(u'a' + i % 26)) + u' ';
    QTest::newRow("1,200 characters of words") << words << 8;
}

// Only the last row of a line may be short, however the line is cut into rows.
void tst_TranscriptView::rowsOfALongLineAreFullOnScreen()
{
    QFETCH(QString, line);
    QFETCH(int, slackCells);
    // Taller than the default, because the image holds only what the viewport shows and the rows
    // are to be measured from it without scrolling.
    ShownView f(QSize(480, 600));
    QPalette palette = f.view->palette();
    // A pure white background gives inkBands and rightmostInk one exact colour to compare against.
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    f.view->setPalette(palette);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.view->textModel().append(QString(line + u"\r\nend"_s));
    f.view->setCaretPosition(0);

    const QImage image = shot(f.view);
    const auto bands = inkBands(image, Qt::white);
    const int cell = qCeil(QFontMetricsF(f.view->font()).horizontalAdvance(u'x'));
    const int rows = static_cast<int>(TextRows::allRows(f.view->textModel()).size()) - 2;
    // The image must show as many bands as the model has rows. Otherwise an index into the bands
    // would not stand for the row of that number.
    QVERIFY2(static_cast<int>(bands.size()) == rows + 2,
             qPrintable(u"%1 bands, %2 rows"_s.arg(bands.size()).arg(rows)));
    for (int row = 0; row + 1 < rows; ++row) {
        const int right = rightmostInk(image, Qt::white, bands[std::size_t(row)]);
        // With a cell of 8 pixels and a slack of 2, for example, the ink has to reach to within 3
        // + 2 * 8 = 19 pixels of the right edge.
        QVERIFY2(right >= f.view->viewport()->width() - 3 - slackCells * cell,
                 qPrintable(u"row %1 ends at x %2"_s.arg(row).arg(right)));
    }
}

void tst_TranscriptView::hangulRowsKeepAGap_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("at scale 1") << qreal(1);
    QTest::newRow("at scale 1.5") << qreal(1.5);
    QTest::newRow("at scale 2") << qreal(2);
}

// Syllables that reach highest and lowest (ㅎ's dot, 를's and 뷁's stacked
// finals) in the program's transcript font: the strokes of one row never
// touch those of the next, drawn at the screen's scale as a desktop scaled
// by QT_SCALE_FACTOR draws them.
void tst_TranscriptView::hangulRowsKeepAGap()
{
    QFETCH(qreal, scale);
    constexpr int MinGap = 2; // device pixels
    ShownView f;
    QFont font(u"NanumGothicCoding"_s, 9);
    if (QFontInfo(font).family() != font.family())
        QSKIP("NanumGothicCoding is not installed (scripts/setup --for-tests installs it).");
    f.view->setFont(font);
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    f.view->setPalette(palette);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QString row = u"홍줄를 뷁 홍줄를 뷁 훑"_s;
    f.view->textModel().append(QString(row + u"\r\n"_s + row + u"\r\n"_s + row));
    QCoreApplication::processEvents();

    // The image has scale times as many pixels each way, and its device pixel ratio makes render()
    // draw at that scale instead of enlarging finished pixels. The bands are therefore measured in
    // device pixels, as MinGap is.
    QImage image(f.view->viewport()->size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    f.view->viewport()->render(&image);
    const auto bands = inkBands(image, Qt::white);
    // If the strokes of two rows touched, their bands would merge and the count would already be
    // short.
    QCOMPARE(bands.size(), std::size_t(3));
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
        // Bottoms are exclusive, so this is the exact number of blank pixel rows: bands (2, 14)
        // and (16, 28) are 2 apart and just pass.
        const int gap = bands[i + 1].first - bands[i].second;
        QVERIFY2(gap >= MinGap, qPrintable(u"rows %1 and %2: %3 pixels apart"_s.arg(i).arg(i + 1).arg(gap)));
    }
}

void tst_TranscriptView::selectWithTheMouse_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<QString>("selected");
    // A CR LF in the text becomes a single line feed in the selected text, which is why the
    // expected strings hold \n while the model keeps \r\n.
    QTest::newRow("drag") << Gesture::Drag << u"beta gamma\nsecond"_s;
    QTest::newRow("drag upwards") << Gesture::DragUpwards << u"beta gamma\nsecond"_s;
    QTest::newRow("double-click: a word") << Gesture::DoubleClick << u"beta"_s;
    QTest::newRow("triple-click: a line") << Gesture::TripleClick << u"alpha beta gamma"_s;
    QTest::newRow("Shift+click extends") << Gesture::ShiftClick << u"alpha beta gamma\nsecond line here\nthi"_s;
}

void tst_TranscriptView::selectWithTheMouse()
{
    QFETCH(Gesture, gesture);
    QFETCH(QString, selected);
    ShownView f;
    f.view->setText(u"alpha beta gamma\r\nsecond line here\r\nthird"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Installed after setText, so that only changes made by the gesture are counted.
    QSignalSpy changes(&f.view->textModel(), &TranscriptText::selectionChanged);
    QWidget *viewport = f.view->viewport();

    switch (gesture) {
    case Gesture::Drag:
    case Gesture::DragUpwards: {
        // Column 6 is the start of "beta" in the first row and the end of "second" in the row
        // below. Both directions span the same text and must select the same.
        const QPoint from = cellPoint(f.view, 0, 6);
        const QPoint to = cellPoint(f.view, 1, 6);
        const bool down = gesture == Gesture::Drag;
        QTest::mousePress(viewport, Qt::LeftButton, {}, down ? from : to);
        // A stop inside "gamma" on the way. The selection has to follow the pointer to the last
        // position and not stay with the first move.
        QTest::mouseMove(viewport, cellPoint(f.view, 0, 12));
        QTest::mouseMove(viewport, down ? to : from);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, down ? to : from);
        break;
    }
    case Gesture::DoubleClick:
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
        break;
    case Gesture::TripleClick:
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
        // A click at the same spot directly after the double-click counts as the third. Anything
        // slow between the two calls would turn it into a plain click.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
        break;
    case Gesture::ShiftClick:
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellPoint(f.view, 0, 0));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, cellPoint(f.view, 2, 3));
        break;
    }
    QCOMPARE(f.view->textModel().selectedText(), selected);
    QVERIFY(changes.count() >= 1);
    QCOMPARE(f.view->textModel().text(), u"alpha beta gamma\r\nsecond line here\r\nthird"_s);
}

void tst_TranscriptView::aDragHeldOutsideEndsWithoutItsRelease_data()
{
    QTest::addColumn<DragEnd>("end");
    QTest::newRow("disabled") << DragEnd::Disabled;
    QTest::newRow("hidden") << DragEnd::Hidden;
    QTest::newRow("emptied") << DragEnd::Emptied;
}

// A drag held below the box scrolls it and selects until the button comes
// up; a box that is disabled, hidden or emptied gets no release, and the
// drag ends there.
void tst_TranscriptView::aDragHeldOutsideEndsWithoutItsRelease()
{
    QFETCH(DragEnd, end);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    f.view->textModel().append(numberedLines(300));
    // More than a hundred steps of room, so that the drag does not run into the end of the text.
    // There a bar that stands still would not show that the scrolling had stopped.
    QTRY_VERIFY(bar->maximum() > 100);
    bar->setValue(0);
    QWidget *viewport = f.view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, cellPoint(f.view, 1, 2));
    // The pointer goes 20 pixels below the viewport and stays there. No further event is sent, so
    // the rise of the bar must come from the view's own timer.
    QTest::mouseMove(viewport, QPoint(20, viewport->height() + 20));
    QTRY_VERIFY(bar->value() > 2);

    switch (end) {
    case DragEnd::Disabled:
        f.view->setEnabled(false);
        break;
    case DragEnd::Hidden:
        f.view->hide();
        break;
    case DragEnd::Emptied:
        f.view->setText(QString());
        // Refilled and set back to the top, because an empty box has nowhere to scroll. A drag
        // still alive would now move the bar or select some of the new text.
        f.view->textModel().append(numberedLines(300));
        bar->setValue(0);
        break;
    }
    // Taken after the interruption, with the button still down as far as Qt Test knows. Neither
    // value may change from here on.
    const int scrolledTo = bar->value();
    const QString selected = f.view->textModel().selectedText();
    QTest::qWait(300); // six times the auto-scroll's period
    QCOMPARE(bar->value(), scrolledTo);
    QCOMPARE(f.view->textModel().selectedText(), selected);
    // Undoes the interruption so that the release is sent to a widget that is enabled and visible.
    f.view->setEnabled(true);
    f.view->show();
    QTest::mouseRelease(viewport, Qt::LeftButton); // Qt Test's own button state
}

void tst_TranscriptView::selectionIsDrawnInHighlightColours()
{
    ShownView f;
    QPalette palette = f.view->palette();
    // Both groups are set because the test waits only for exposure, and the window may or may not
    // be the active one when it is drawn.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, Qt::red);
        palette.setColor(group, QPalette::HighlightedText, Qt::yellow);
    }
    f.view->setPalette(palette);
    f.view->setText(u"plain first row\r\n한글 두 번째 줄\r\nthird"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const auto countRed = [&f](int top, int bottom) {
        const QImage image = shot(f.view);
        int red = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < image.width(); ++x)
                red += image.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
        }
        return red;
    };
    const int rowHeight =
        qRound(QFontMetricsF(f.view->font()).height() + TranscriptLayout::leading(f.view->font()));
    // With nothing selected there must be no red at all, so the red counted later comes from the
    // selection.
    QCOMPARE(countRed(0, f.view->viewport()->height()), 0);

    // The Hangul row, from its second syllable on.
    f.view->setSelection(18, 24);
    QCOMPARE(f.view->textModel().selectedText(), u"글 두 번째"_s);
    // Two pixel rows are left off the bottom, as the row height is rounded and the highlight below
    // may begin slightly above the computed line.
    QCOMPARE(countRed(0, rowHeight - 2), 0);
    QVERIFY(countRed(rowHeight, 2 * rowHeight) > 100);
    QCOMPARE(countRed(3 * rowHeight, f.view->viewport()->height()), 0);
}

void tst_TranscriptView::mouseSelectionBecomesPrimary()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("This platform has no PRIMARY selection; the desktop test reads it under X11.");
    ShownView f;
    f.view->setText(u"alpha beta gamma"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
    // The selection is handed over when the button comes up, so a release ends the gesture before
    // the clipboard is read.
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
    QCOMPARE(clipboard->text(QClipboard::Selection), u"beta"_s);
}

// A line with a colour escape, a bell and a direction override: what a
// triple-click and the copy key hand other programs holds no raw control.
void tst_TranscriptView::copyGivesWhatIsShown()
{
    ShownView f;
    f.view->setText(u"before\r\n\u001b[31mred\u001b[0m\u0007\tx \u202Eevil\r\nafter"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Emptied first, so that text left by an earlier test cannot be taken for what copy() puts
    // there.
    clipboard->setText(QString());
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 1, 2));
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 1, 2));
    f.view->copy();

    // Escape and bell turn into their control pictures and the direction override into a left
    // arrow, while the tab is kept as it is.
    const QString shown = u"\u241b[31mred\u241b[0m\u2407\tx \u2190evil"_s;
    QStringList copies{clipboard->text()};
    if (clipboard->supportsSelection())
        copies.append(clipboard->text(QClipboard::Selection));
    for (const QString &copied : copies) {
        QCOMPARE(copied, shown);
        // Looks at the characters one by one, apart from the expected string. The override U+202E
        // belongs to the category Other_Format, which is refused here together with codes below
        // 0x20 except tab, and DEL.
        for (const QChar c : copied)
            QVERIFY2(c == u'\t'
                         || (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.category() != QChar::Other_Format),
                     qPrintable(u"U+%1 copied"_s.arg(c.unicode(), 4, 16, QChar(u'0'))));
    }
}

void tst_TranscriptView::contextMenuOffersOnlyCopyAndSelectAll()
{
    ShownView f;
    const QString original = u"from the server\r\nand more"_s;
    f.view->setText(original);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QWidget *viewport = f.view->viewport();
    // Returns the open menu, or null if there is none. The view has to show it without waiting for
    // a choice, because sendEvent comes back only when the handler does and the test goes on to
    // trigger the actions itself.
    const auto openMenu = [viewport]() -> QMenu * {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                                viewport->mapToGlobal(QPoint(20, 10)));
        QCoreApplication::sendEvent(viewport, &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };

    QMenu *menu = openMenu();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    // The labels are Korean for "Copy" and "Select all", and the checks below rely on this order
    // of the actions.
    QCOMPARE(actions[0]->text(), u"복사"_s);
    QCOMPARE(actions[1]->text(), u"모두 선택"_s);
    // The copy key works from the input line, where the focus is; Ctrl+A
    // there selects the input line's text, so it is not offered here.
    QCOMPARE(actions[0]->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(actions[1]->shortcut(), QKeySequence());
    // Nothing is selected yet, so copying is not possible. After the second action has selected
    // the text, a newly opened menu must offer it.
    QVERIFY(!actions[0]->isEnabled());
    actions[1]->trigger();
    menu->close();
    QCOMPARE(f.view->textModel().selectedText(), u"from the server\nand more"_s);

    QGuiApplication::clipboard()->setText(QString());
    menu = openMenu();
    QVERIFY(menu);
    QVERIFY(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    menu->close();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"from the server\nand more"_s);
    QCOMPARE(f.view->textModel().text(), original);
}

void tst_TranscriptView::disabledBoxKeepsItsSelection()
{
    ShownView f;
    f.view->setText(u"alpha beta gamma"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.view->setSelection(6, 10);
    f.view->setEnabled(false);
    // In an enabled box the double-click would select "alpha" and the click would clear the
    // selection. Disabled, it has to ignore both.
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 0, 1));
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 0, 12));
    QCOMPARE(f.view->textModel().selectedText(), u"beta"_s);
}

namespace {
std::vector<std::pair<int, int>> &selectionEvents()
{
    // recordSelection is passed as a plain function and has no object to store results in, so the
    // list is static. It lives on between tests, and its user has to clear it first.
    static std::vector<std::pair<int, int>> events;
    return events;
}

void recordSelection(QAccessibleEvent *event)
{
    // The event type must be tested before the cast, since only events of this type are sure to be
    // text selection events.
    if (event->type() == QAccessible::TextSelectionChanged) {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        selectionEvents().emplace_back(selection->selectionStart(), selection->selectionEnd());
    }
}
} // namespace

// What the mouse selects, a screen reader reads and is told of; and what a
// screen reader selects, the user can copy.
void tst_TranscriptView::screenReadersGetTheSelection()
{
    // Installed before the interface is first asked for, because Qt keeps the interface it has
    // made for an object. The last two tests both call this in one process, so it has to bear
    // being repeated.
    TranscriptAccessibleFactory::install();
    ShownView f;
    f.view->setText(u"alpha beta gamma"_s);
    new TranscriptAnnouncer(*f.view, &recordSelection);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(f.view)->textInterface();
    QVERIFY(text);
    QCOMPARE(text->selectionCount(), 0);

    selectionEvents().clear();
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, cellPoint(f.view, 0, 7));
    QCOMPARE(text->selectionCount(), 1);
    // Starting from -1 shows that selection() really wrote both values.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(6, 10));
    QVERIFY(!selectionEvents().empty());
    QCOMPARE(selectionEvents().back(), std::pair(6, 10));

    // The other direction: offsets 11 to 16 are "gamma", and the selection made through the
    // interface must reach the model that copying reads.
    text->setSelection(0, 11, 16);
    QCOMPARE(f.view->textModel().selectedText(), u"gamma"_s);
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    // Removing the selection is announced too, as an empty range at 0.
    QCOMPARE(selectionEvents().back(), std::pair(0, 0));

    // Offsets count characters, an emoji one, both ways.
    f.view->setText(u"😀😀 서버 gamma"_s);
    // Two emoji, a blank, two syllables and a blank make 6 characters before "gamma" but 8 UTF-16
    // units. Used directly as string positions, 6 and 11 would select "버 gam".
    text->setSelection(0, 6, 11);
    QCOMPARE(f.view->textModel().selectedText(), u"gamma"_s);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(6, 11));
    QCOMPARE(selectionEvents().back(), std::pair(6, 11));
}

// Each character of the rows in view has a place on screen, and a point in
// that place gives it back: rows cut inside a long line (where the end of
// one row is the start of the next), emoji counted as one, Hangul, a lone CR.
void tst_TranscriptView::screenReadersFindEachCharacterInView()
{
    TranscriptAccessibleFactory::install();
    // Narrow, so that the long line wraps into several rows; the check on the number of rows below
    // confirms it.
    ShownView f(QSize(240, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QString text = u"short\r\n"_s;
    for (int i = 0; i < 12; ++i)
        text += u"wrap"_s + QString::number(i) + u"😀한 "_s;
    text += u"\r\nlone\rCR"_s;
    f.view->setText(text);
    QAccessibleTextInterface *accessible = QAccessible::queryAccessibleInterface(f.view)->textInterface();
    QVERIFY(accessible);
    QVERIFY(static_cast<int>(TextRows::allRows(f.view->textModel()).size()) > 4);

    // The interface works in screen coordinates, so the viewport is mapped to them before the
    // places are compared.
    const QRect screen(f.view->viewport()->mapToGlobal(QPoint(0, 0)), f.view->viewport()->size());
    int placed = 0;
    for (int offset = 0; offset < accessible->characterCount(); ++offset) {
        const QString character = accessible->text(offset, offset + 1);
        // The parts of a line end and a lone CR take up no room on screen, so they have no place
        // to look for.
        if (character == u"\r"_s || character == u"\n"_s)
            continue;
        const QRect place = accessible->characterRect(offset);
        QVERIFY2(!place.isEmpty() && screen.contains(place.center()), qPrintable(QString::number(offset)));
        // Either half of the character: nearer its start, or nearer its end
        // (the end of a row's last character is the next row's start).
        for (const int x : {place.left() + place.width() / 4, place.left() + place.width() * 3 / 4})
            QCOMPARE(accessible->offsetAtPoint(QPoint(x, place.center().y())), offset);
        ++placed;
    }
    // 5 characters of "short", 98 of the wrapped line and 6 of "loneCR" make 109. This keeps the
    // test from passing when the loop has looked at little or nothing.
    QVERIFY(placed > 100);
    // A point outside the viewport belongs to no character and gives -1, and the offset just past
    // the last character has an empty place.
    QCOMPARE(accessible->offsetAtPoint(screen.topLeft() - QPoint(5, 5)), -1);
    QVERIFY(accessible->characterRect(accessible->characterCount()).isEmpty());
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_TranscriptView)
#include "tst_transcriptview.moc"
