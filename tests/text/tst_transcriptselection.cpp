/*
 * Checks how TranscriptText carries a selection through appends, trims and replacements. Anchor
 * and active end are stream positions, which keep their value when older text is dropped, while
 * selectionStart() and selectionEnd() count from the start of the text still held; origin() is the
 * difference. Each signal spy is made after the selection is set, so that it counts just what the
 * later change causes.
 */
#include "TextSamples.h"
#include "TranscriptText.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TextSamples;

// The selection kept by the text itself, as stream positions: it stays on its
// characters while text arrives, loses what a trim drops, and is gone with a
// replaced text.
class tst_TranscriptSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 90 lines of ten characters in a bound of 1,000, then 20 more: the trim
    // cuts at the line start 350, which becomes the origin.
    void aTrimCutsOffWhatItDropped_data()
    {
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("active");
        QTest::addColumn<qsizetype>("keptAnchor");
        QTest::addColumn<qsizetype>("keptActive");
        QTest::addColumn<int>("told");
        QTest::newRow("behind the cut: stays")
            << qsizetype(400) << qsizetype(455) << qsizetype(400) << qsizetype(455) << 0;
        QTest::newRow("across the cut: its start goes")
            << qsizetype(300) << qsizetype(420) << qsizetype(350) << qsizetype(420) << 1;
        // The active end is the smaller one here, so the cut moves it from 300 to 350 and the
        // selection keeps its direction.
        QTest::newRow("across the cut, dragged upwards: the anchor stays")
            << qsizetype(420) << qsizetype(300) << qsizetype(420) << qsizetype(350) << 1;
        QTest::newRow("before the cut: gone")
            << qsizetype(100) << qsizetype(200) << qsizetype(350) << qsizetype(350) << 1;
        // 350 is the first position kept, so the anchor stays and the active end moves up to it,
        // which leaves the selection empty.
        QTest::newRow("up to the cut: gone")
            << qsizetype(350) << qsizetype(300) << qsizetype(350) << qsizetype(350) << 1;
        // An empty selection moves from 10 to 350 as well, but it stays empty, so no signal is
        // due.
        QTest::newRow("nothing selected: moves along, untold")
            << qsizetype(10) << qsizetype(10) << qsizetype(350) << qsizetype(350) << 0;
    }

    void aTrimCutsOffWhatItDropped()
    {
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, active);
        QFETCH(qsizetype, keptAnchor);
        QFETCH(qsizetype, keptActive);
        QFETCH(int, told);
        TranscriptText model(1000);
        model.append(numberedLines(90));
        model.setSelection(anchor, active);
        // Copied before the trim, while the origin is still 0, so stream positions index it
        // directly.
        const QString wholeText = model.text().toString();
        QSignalSpy changes(&model, &TranscriptText::selectionChanged);
        model.append(numberedLines(20));
        QCOMPARE(model.origin(), 350);

        QCOMPARE(model.selectionAnchor(), keptAnchor);
        QCOMPARE(model.selectionActive(), keptActive);
        QCOMPARE(changes.count(), told);
        const qsizetype start = std::min(keptAnchor, keptActive);
        const qsizetype end = std::max(keptAnchor, keptActive);
        QCOMPARE(model.selectionStart(), start - model.origin());
        QCOMPARE(model.selectionEnd(), end - model.origin());
        // Selected text comes without its CRs: 350 to 420 is seven lines, 70 characters in the
        // stream and 63 here.
        QCOMPARE(model.selectedText(), wholeText.mid(start, end - start).remove(u'\r'));
    }

    // Appends that drop nothing leave it on its characters; every way the
    // text is replaced leaves nothing selected, and says so once.
    void replacedTextHasNone_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("byAppend");
        QTest::newRow("emptied") << QString() << false;
        QTest::newRow("set to other text") << u"other\r\n"_s << false;
        // 1,500 characters, more than the bound of 1,000 by themselves, so nothing of the old text
        // can stay.
        QTest::newRow("an append longer than the bound") << numberedLines(150) << true;
    }

    void replacedTextHasNone()
    {
        QFETCH(QString, replacement);
        QFETCH(bool, byAppend);
        TranscriptText model(1000);
        model.append(numberedLines(10));
        model.setSelection(15, 25);
        model.append(numberedLines(50));
        QCOMPARE(model.selectedText(), u"001\nline "_s);

        QSignalSpy changes(&model, &TranscriptText::selectionChanged);
        if (byAppend)
            model.append(replacement);
        else
            model.setText(replacement);
        QVERIFY(!model.hasSelection());
        QCOMPARE(model.selectionStart(), 0);
        QCOMPARE(changes.count(), 1);
    }

    void setSelectionClampsToTheText()
    {
        TranscriptText model;
        model.setText(u"alpha beta"_s);
        // Both ends are out of range and in reverse order: 20 becomes the length, 10, and -4
        // becomes 0, so the anchor stays the larger end.
        model.setSelection(20, -4);
        QCOMPARE(model.selectionAnchor(), 10);
        QCOMPARE(model.selectionActive(), 0);
        QCOMPARE(model.selectedText(), u"alpha beta"_s);
    }
};

QTEST_GUILESS_MAIN(tst_TranscriptSelection)
#include "tst_transcriptselection.moc"
