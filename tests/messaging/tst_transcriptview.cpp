/*
 * Exercises a text box that the program fills and the user can only read, and that drops its
 * oldest text once a bound is passed. Tests of the text use a bare TranscriptView and compare it
 * with a plain string built alongside. Tests of layout, focus and input use a ShownView, wait for
 * its window, and compare scroll bar values or grabbed pixels. Scroll values count rows, and the
 * generated short lines take one row each, so a value can be turned into a text offset. The usual
 * order is append, then move the caret to the end, as the caret move is what brings a scrolled-up
 * view back down. Where the scroll range may settle later, a QTRY macro runs the event loop until
 * it has.
 */
#include "TranscriptView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

enum class EditRoute { TypedKeys, CtrlV, ShiftInsert, MiddleClick, Drop, ContextMenu };
enum class FocusRoute { SetFocus, Click, Tab };

// A window holding a line edit (somewhere else for the focus to be) and the view.
struct ShownView
{
    // The window is already shown when the constructor returns, but not yet exposed or active; a
    // test has to wait for that before it relies on layout or focus. The edit is created before
    // the view, so Tab leads from the edit to the view.
    explicit ShownView(QSize size = QSize(320, 200))
        : edit(new QLineEdit(&window))
        , view(new TranscriptView(&window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(view);
        // A set font and size, so that the rows in a view and the width of its text do not follow
        // the platform's default font.
        view->setFont(QFont(u"DejaVu Sans Mono"_s, 10));
        window.resize(size);
        window.show();
    }

    // Declared first because members are built in this order and both pointers below are made with
    // &window as parent. The window deletes the two widgets with itself.
    QWidget window;
    QLineEdit *edit;
    TranscriptView *view;
};

// "line 000\r\n" ... : ten characters a line, so line n starts at 10 * n.
QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"line "_s + QString::number(i).rightJustified(3, u'0') + u"\r\n"_s;
    return text;
}

// Lines of exactly 100 characters, each one different.
QString hundredCharLines(qsizetype count)
{
    // Six digits, 92 letters and CR LF make 100, for any count up to a million.
    QString text;
    text.reserve(count * 100);
    for (qsizetype i = 0; i < count; ++i)
        text += QString::number(i).rightJustified(6, u'0') + QString(92, u'x') + u"\r\n"_s;
    return text;
}

// One line without any LF or space whose every 8-character piece differs,
// so that any two places of it look different.
QString countingLine(qsizetype length)
{
    // Each piece is seven digits and a semicolon: the one at offset 8 has n = 1 and reads
    // "0000001;". Seven digits last for ten million pieces, and 16 Mi characters need 2,097,152. A
    // rest shorter than 8 stays as semicolons.
    QString text(length, u';');
    for (qsizetype i = 0; i + 8 <= length; i += 8) {
        qsizetype n = i / 8;
        for (qsizetype d = 6; d >= 0; --d, n /= 10)
            text[i + d] = QChar(static_cast<char16_t>(u'0' + n % 10));
    }
    return text;
}

// Long lines of every kind next to the block limits: words, no spaces, CR LF and
// lone CRs right at 512, surrogate pairs and combining marks across it, Hangul.
QString awkwardText()
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"word"_s + QString::number(i) + u' ';
    text += u"\r\n"_s;
    // Within its line the CR sits at offset n and the LF at n + 1. For 511 the CR is the last
    // character before the 512 limit and the LF the first one after it; the other lengths put the
    // pair on either side.
    for (const int n : {510, 511, 512, 513})
        text += QString(n, u'q') + u"\r\n"_s + QString(n, u'r') + u"\r"_s + QString(40, u's') + u"\r\n"_s;
    for (int i = 0; i < 700; ++i)
        text += u"😀"_s;
    // After 511 letters the first "e" is at offset 511 and its combining accent at 512, so the
    // limit falls between a letter and its mark.
    text += u"\r\n"_s + QString(511, u't');
    for (int i = 0; i < 600; ++i)
        text += u"e\u0301"_s;
    text += u"\r\n"_s;
    for (int i = 0; i < 400; ++i)
        text += u"한글 "_s;
    return text + u"\r\nlast line"_s;
}

// Takes the viewport alone, so that the scroll bar and the frame have no part in a comparison.
QImage shot(TranscriptView *view)
{
    return view->viewport()->grab().toImage();
}

} // namespace

// Needed for these enums to be used as test data columns. The macro must stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(EditRoute)
Q_DECLARE_METATYPE(FocusRoute)

class TestTranscriptView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs a slot ending in _data first, then calls the slot of the same name once for each
    // row it added.
    void textRoundTrip_data();
    void textRoundTrip();
    void setTextReplacesAndEmpties();
    void viewFollowsEnd();
    void caretScrollsMinimally();
    void bound_data();
    void bound();
    void boundUnderFlood();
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
    void noUserEditReachesText_data();
    void noUserEditReachesText();
    void gotFocus_data();
    void gotFocus();
    void wheel_data();
    void wheel();
};

void TestTranscriptView::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("lone CR") << u"a\rb"_s;
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_s;
    QTest::newRow("CR CR LF") << u"a\r\r\nb"_s;
    QTest::newRow("LF CR") << u"a\n\rb"_s;
    QTest::newRow("ends with lone CR") << u"abc\r"_s;
    // The _s literal takes its length from the literal itself, so the NUL at the front is an
    // ordinary character here and does not end the string.
    QTest::newRow("control characters") << u"\u0000\u0001\t\u000b\u000c\u001b\u007f end"_s;
    QTest::newRow("Hangul") << u"안녕하세요, 한글 채팅\r\n"_s;
    QTest::newRow("surrogate pairs") << u"😀 𝄞😀"_s;
}

void TestTranscriptView::textRoundTrip()
{
    QFETCH(QString, text);

    TranscriptView set;
    set.setText(text);
    QCOMPARE(set.text(), text);
    QCOMPARE(set.length(), text.size());

    // One code unit at a time, splitting CR LF and surrogate pairs between appends.
    TranscriptView appended;
    for (const QChar &c : text)
        appended.appendText(QStringView(&c, 1));
    QCOMPARE(appended.text(), text);

    // Appending after setText must add and not replace. The end of the text also meets its own
    // start, so a lone CR at the end is followed by a letter and has to stay as it is.
    set.appendText(text);
    QCOMPARE(set.text(), text + text);
}

void TestTranscriptView::setTextReplacesAndEmpties()
{
    TranscriptView view;
    view.setText(u"old\r\n"_s);
    view.appendText(u"more"_s);
    view.setText(u"new\r"_s);
    QCOMPARE(view.text(), u"new\r"_s);

    view.setCaretPosition(view.length());
    view.setText(QString());
    QVERIFY(view.text().isEmpty());
    QCOMPARE(view.length(), 0);
    // The caret was at 4, the end of "new\r", and cannot stay there once the text is gone.
    QCOMPARE(view.caretPosition(), 0);

    // The text that was removed ended in a lone CR. Nothing of it may turn up in front of what is
    // appended next.
    view.appendText(u"x"_s);
    QCOMPARE(view.text(), u"x"_s);
}

void TestTranscriptView::viewFollowsEnd()
{
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();

    const QString lines = numberedLines(200);
    // Steps of ten characters append one whole line at a time.
    for (qsizetype i = 0; i < lines.size(); i += 10) {
        f.view->appendText(QStringView(lines).sliced(i, 10));
        f.view->setCaretPosition(f.view->length());
    }
    QCOMPARE(f.view->caretPosition(), f.view->length());
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up by the user: appending alone leaves the view where it is...
    bar->setValue(0);
    // Kept from before the append: once the maximum has grown, the new line is in the layout, and
    // only then does a value still at 0 show that the view stayed.
    int maximum = bar->maximum();
    f.view->appendText(u"another\r\n"_s);
    QTRY_VERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), 0);

    // ...and moving the caret to the end takes it back, to stay there.
    f.view->setCaretPosition(f.view->length());
    QTRY_COMPARE(bar->value(), bar->maximum());
    maximum = bar->maximum();
    f.view->appendText(u"and one more\r\n"_s);
    f.view->setCaretPosition(f.view->length());
    QTRY_VERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTranscriptView::caretScrollsMinimally()
{
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    f.view->appendText(numberedLines(300));
    f.view->setCaretPosition(f.view->length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    // A negative position is taken as 0, just as one past the end is taken as the end further
    // down.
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

    f.view->setCaretPosition(f.view->length() + 10);
    QCOMPARE(f.view->caretPosition(), f.view->length());
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TestTranscriptView::bound_data()
{
    constexpr qsizetype max = TranscriptView::MaxLength;
    constexpr qsizetype kept = TranscriptView::TrimmedLength;
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<qsizetype>("expectedLength");

    // 41943 lines of 100 fit; one more goes past, and only whole lines may stay.
    QTest::newRow("short lines: oldest whole lines dropped")
        << hundredCharLines(41'943) << hundredCharLines(1) << kept / 100 * 100;
    // The line has no LF to cut after, so it is cut at exactly the trimmed length, and the short
    // old line goes with its start.
    QTest::newRow("one huge line: cut from its start")
        << u"old\r\n"_s << countingLine(max) << kept;
    // The whole is max + 1 characters, so keeping the last kept ones would start at the low half
    // of the pair. The cut moves past that half, which leaves the kept - 1 letters "y".
    QTest::newRow("surrogate pair at the cut stays whole")
        << QString() << QString(max - kept, u'x') + u"😀"_s + QString(kept - 1, u'y') << kept - 1;
    // The same sum with the LF in the place of the low half: the text kept starts after it, not
    // with a stray line end.
    QTest::newRow("cut at CR LF keeps the LF out")
        << QString() << QString(max - kept, u'a') + u"\r\n"_s + QString(kept - 1, u'b') << kept - 1;
    // Starting after the only LF in reach would leave nothing, so the cut is made inside the line
    // instead.
    QTest::newRow("only LF is the last character: not emptied")
        << QString() << QString(max, u'z') + u"\r\n"_s << kept;
    // Here an LF with text after it lies within the part to be kept, so the text starts after it
    // and only the 6 characters of "newest" stay. The trim happens in setText, and the empty
    // append changes nothing.
    QTest::newRow("setText: huge line dropped whole when a line follows")
        << QString(max, u'a') + u"\r\nnewest"_s << QString() << qsizetype(6);
}

void TestTranscriptView::bound()
{
    QFETCH(QString, before);
    QFETCH(QString, appended);
    QFETCH(qsizetype, expectedLength);

    TranscriptView view;
    view.setText(before);
    view.setCaretPosition(view.length());
    const qsizetype caretBefore = view.caretPosition();
    const qsizetype lengthBefore = view.length();
    // Built from the view's text and not from before, as setText may already have trimmed it.
    const QString whole = view.text() + appended;
    view.appendText(appended);

    QCOMPARE(view.length(), expectedLength);
    QVERIFY(view.length() <= TranscriptView::TrimmedLength);
    QVERIFY(view.text() == QStringView(whole).right(expectedLength));
    // Text goes from the front only, so the caret moves back by as much as was dropped and stays
    // beside the same character. If that character is gone, it stops at 0: in the huge line row it
    // was at 5, and far more than 5 characters were dropped.
    const qsizetype dropped = lengthBefore + appended.size() - expectedLength;
    QCOMPARE(view.caretPosition(), std::max<qsizetype>(0, caretBefore - dropped));

    // Trims come in batches: the next small append is kept whole.
    view.appendText(u"after\r\n"_s);
    // Seven more characters on top of a trimmed text stay below the bound, so no second trim may
    // take place.
    QCOMPARE(view.length(), expectedLength + 7);
    QVERIFY(view.text().endsWith(u"after\r\n"_s));
}

void TestTranscriptView::boundUnderFlood()
{
    // 64-character lines, each starting with the only 'L' in it.
    TranscriptView view;
    QString line;
    // Each line is 1 + 8 + 53 + 2 = 64 characters, so 100,000 of them make 6,400,000 and go past
    // the bound.
    for (int i = 0; i < 100'000; ++i) {
        line = u'L' + QString::number(i).rightJustified(8, u'0') + QString(53, u'-') + u"\r\n"_s;
        view.appendText(line);
        view.setCaretPosition(view.length());
        QVERIFY(view.length() <= TranscriptView::MaxLength);
    }
    QCOMPARE(view.caretPosition(), view.length());
    // A trim to whole lines may leave up to 63 characters less than the trimmed length; after that
    // the text only grows until the next trim.
    QVERIFY(view.length() >= TranscriptView::TrimmedLength - 64);
    const QString text = view.text();
    // An "L" in front shows that the text was cut between lines and not inside one.
    QCOMPARE(text.front(), QChar(u'L'));
    QVERIFY(text.endsWith(line));
}

void TestTranscriptView::trimKeepsTheViewOnItsRows_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("following the end") << false;
    QTest::newRow("scrolled up by the user") << true;
}

// Lines of 100 characters are one row each, so the scroll value is a line number.
void TestTranscriptView::trimKeepsTheViewOnItsRows()
{
    QFETCH(bool, scrolledUp);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    // 4,190,000 characters still fit. The 100 lines appended later bring 4,200,000, which starts
    // the trim.
    f.view->appendText(hundredCharLines(41'900));
    f.view->setCaretPosition(f.view->length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    if (scrolledUp)
        bar->setValue(30'000);
    // Row times 100 is the offset of the line at the top of the view.
    const QString topLine = f.view->text().mid(qsizetype(bar->value()) * 100, 100);

    const QString newest = hundredCharLines(100);
    // No caret move follows, so the append itself has to keep the right rows in view.
    f.view->appendText(newest);
    QVERIFY(f.view->length() <= TranscriptView::TrimmedLength);
    if (scrolledUp) {
        // The same sum on the shortened text gives the same line only if the scroll value went
        // down by the number of lines dropped.
        QCOMPARE(f.view->text().mid(qsizetype(bar->value()) * 100, 100), topLine);
    } else {
        // At the end of what is left, not at a row number from before the trim.
        QTRY_VERIFY(bar->maximum() < f.view->length() / 100);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(f.view->text().endsWith(newest));
    }
}

void TestTranscriptView::hugeSingleLine_data()
{
    QTest::addColumn<qsizetype>("chunk");
    // Zero stands for the whole text at once.
    QTest::newRow("one append") << qsizetype(0);
    QTest::newRow("64 KiB appends") << qsizetype(65'536);
}

void TestTranscriptView::hugeSingleLine()
{
    QFETCH(qsizetype, chunk);
    const QString line = countingLine(16 * 1024 * 1024);

    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QStringView all(line);
    // With a chunk of 0 the step is the whole size and the loop runs once. With 65,536 it runs 256
    // times, trimming on the way.
    for (qsizetype i = 0; i < all.size(); i += chunk ? chunk : all.size()) {
        f.view->appendText(all.sliced(i, std::min(chunk ? chunk : all.size(), all.size() - i)));
        f.view->setCaretPosition(f.view->length());
    }
    // Trimmed in batches, always cut from the start of the line.
    QVERIFY(f.view->length() >= TranscriptView::TrimmedLength);
    QVERIFY(f.view->length() <= TranscriptView::MaxLength);
    // As no two pieces of the line are alike, an equal tail shows that nothing was lost or
    // repeated between appends or trims.
    QVERIFY(f.view->text() == all.right(f.view->length()));

    QScrollBar *bar = f.view->verticalScrollBar();
    const QImage atEnd = f.view->grab().toImage();
    // The text has no line break, so a range above 0 means that the one line is spread over more
    // rows than fit in the view.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0);
    const QImage atTop = f.view->grab().toImage();
    QVERIFY(atTop != atEnd);
    bar->setValue(bar->maximum() / 2);
    QVERIFY(f.view->grab().toImage() != atTop);
}

void TestTranscriptView::displayEquivalence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("looksLike");
    QTest::newRow("lone CR takes no room") << u"ab\rcd"_s << u"abcd"_s;
    QTest::newRow("CR before LF not drawn") << u"one\r\ntwo"_s << u"one\ntwo"_s;
    QTest::newRow("CR CR LF is one line end") << u"one\r\r\ntwo"_s << u"one\ntwo"_s;
    QTest::newRow("C0 controls as pictures") << u"a\u0001b\u001bc\u000bd"_s << u"a\u2401b\u241bc\u240bd"_s;
    QTest::newRow("NUL as a picture") << u"a\u0000b"_s << u"a\u2400b"_s;
    // DEL does not follow that sum; its picture is U+2421.
    QTest::newRow("DEL as a picture") << u"a\u007fb"_s << u"a\u2421b"_s;
}

void TestTranscriptView::displayEquivalence()
{
    QFETCH(QString, text);
    QFETCH(QString, looksLike);

    ShownView f;
    ShownView g;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    // Taken before any text is set. Without the check against it, two views that draw nothing
    // would count as equal.
    const QImage empty = shot(f.view);
    f.view->setText(text);
    g.view->setText(looksLike);
    const QImage image = shot(f.view);
    QVERIFY(image != empty);
    QCOMPARE(image, shot(g.view));
}

void TestTranscriptView::displayIndependentOfChunking_data()
{
    QTest::addColumn<qsizetype>("chunk");
    // One character at a time splits every CR LF and surrogate pair. At 509 the cuts shift by 3
    // against the 512 limit with each append, while 4096 is a multiple of 512.
    QTest::newRow("1") << qsizetype(1);
    QTest::newRow("3") << qsizetype(3);
    QTest::newRow("509") << qsizetype(509);
    QTest::newRow("4096") << qsizetype(4096);
}

void TestTranscriptView::displayIndependentOfChunking()
{
    QFETCH(qsizetype, chunk);
    const QString text = awkwardText();

    ShownView whole;
    ShownView pieces;
    QVERIFY(QTest::qWaitForWindowExposed(&whole.window));
    QVERIFY(QTest::qWaitForWindowExposed(&pieces.window));
    whole.view->appendText(text);
    whole.view->setCaretPosition(whole.view->length());
    for (qsizetype i = 0; i < text.size(); i += chunk) {
        pieces.view->appendText(QStringView(text).sliced(i, std::min(chunk, text.size() - i)));
        pieces.view->setCaretPosition(pieces.view->length());
    }
    QCOMPARE(pieces.view->text(), text);

    QScrollBar *wholeBar = whole.view->verticalScrollBar();
    QScrollBar *piecesBar = pieces.view->verticalScrollBar();
    QTRY_VERIFY(wholeBar->maximum() > 0);
    // An equal range means an equal number of rows, which has to hold before the same value can
    // show the same place in both views.
    QTRY_COMPARE(piecesBar->maximum(), wholeBar->maximum());
    for (const int value : {wholeBar->maximum(), 0, wholeBar->maximum() / 2}) {
        wholeBar->setValue(value);
        piecesBar->setValue(value);
        QCOMPARE(shot(pieces.view), shot(whole.view));
    }
}

void TestTranscriptView::disabledColours_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void TestTranscriptView::disabledColours()
{
    QFETCH(bool, enabled);
    ShownView f;
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Base, Qt::lightGray);
    palette.setColor(QPalette::Disabled, QPalette::Text, Qt::darkBlue);
    f.view->setPalette(palette);
    // Solid blocks have pixels inside them of the pure pen colour, while the edges of ordinary
    // letters may be blended with the background.
    f.view->setText(u"████\r\n"_s);
    f.view->setEnabled(enabled);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    const QImage image = shot(f.view);
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor base = palette.color(group, QPalette::Base);
    // One short line leaves the lower right corner empty, so this pixel is background.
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
        const auto luminance = [](const QColor &c) {
            const auto channel = [](float v) {
                return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
            };
            return 0.2126f * channel(c.redF()) + 0.7152f * channel(c.greenF())
                   + 0.0722f * channel(c.blueF());
        };
        QVERIFY(darkest != palette.color(QPalette::Active, QPalette::Text));
        // Must hold for the ratio below, which puts the lighter colour on top.
        QVERIFY(darkest.lightness() < base.lightness());
        const float contrast = (luminance(base) + 0.05f) / (luminance(darkest) + 0.05f);
        QVERIFY2(contrast >= 3.0f, qPrintable(QString::number(contrast)));
    }
}

void TestTranscriptView::noUserEditReachesText_data()
{
    QTest::addColumn<EditRoute>("route");
    QTest::newRow("typed keys") << EditRoute::TypedKeys;
    QTest::newRow("Ctrl+V") << EditRoute::CtrlV;
    QTest::newRow("Shift+Insert") << EditRoute::ShiftInsert;
    QTest::newRow("middle click") << EditRoute::MiddleClick;
    QTest::newRow("drop") << EditRoute::Drop;
    QTest::newRow("context menu") << EditRoute::ContextMenu;
}

void TestTranscriptView::noUserEditReachesText()
{
    QFETCH(EditRoute, route);
    ShownView f;
    const QString original = u"from the server\r\n"_s;
    f.view->setText(original);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.view->setFocus();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Each route carries a word of its own, so the text in a failed comparison tells which source
    // got in. Where the platform has a selection clipboard, a middle click would paste from that
    // one.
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
        // Keys go to the view, which has the focus; mouse, drop and menu events go to the
        // viewport, the widget under the pointer in a scroll area.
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
    case EditRoute::Drop: {
        QMimeData mime;
        mime.setText(u"dropped"_s);
        QDropEvent drop(QPointF(20, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        QVERIFY(!drop.isAccepted());
        break;
    }
    case EditRoute::ContextMenu: {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 10), viewport->mapToGlobal(QPoint(20, 10)));
        QCoreApplication::sendEvent(viewport, &menu);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        break;
    }
    }
    // Gives an edit that was only posted the chance to happen before the text is compared.
    QCoreApplication::processEvents();
    QCOMPARE(f.view->text(), original);
}

void TestTranscriptView::gotFocus_data()
{
    QTest::addColumn<FocusRoute>("route");
    QTest::newRow("setFocus") << FocusRoute::SetFocus;
    QTest::newRow("click") << FocusRoute::Click;
    QTest::newRow("Tab") << FocusRoute::Tab;
}

void TestTranscriptView::gotFocus()
{
    QFETCH(FocusRoute, route);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The view must be without focus at first, or giving it focus would change nothing and send no
    // signal. The spy is made only after this, so focus changes during start-up are not counted.
    f.edit->setFocus();
    QTRY_VERIFY(f.edit->hasFocus());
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

void TestTranscriptView::wheel_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled: scrolls") << true;
    QTest::newRow("disabled: does not scroll") << false;
}

void TestTranscriptView::wheel()
{
    QFETCH(bool, enabled);
    ShownView f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar *bar = f.view->verticalScrollBar();
    f.view->appendText(numberedLines(300));
    // Starts at the bottom, since the wheel turns upwards below and needs room to scroll.
    f.view->setCaretPosition(f.view->length());
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    f.view->setEnabled(enabled);

    const QPointF at(20, 20);
    // An angle of 120 is one notch of an ordinary wheel, and a positive value turns it away from
    // the user, towards older text. The pixel delta is left empty.
    QWheelEvent wheel(at, f.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view->viewport(), &wheel);
    if (enabled)
        QVERIFY(bar->value() < bar->maximum());
    else
        QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestTranscriptView)
#include "tst_transcriptview.moc"
