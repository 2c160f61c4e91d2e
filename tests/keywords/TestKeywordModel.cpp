// The keyword table model: adding rows, selection, deletion and sorting.

#include "keywords/KeywordModel.h"

#include "CsvExportBytes.h"
#include "keywords/CsvExport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// A model holding one row per caption; Totals, when given, fill sub-item 0 of the same rows.
void Fill(TKeywordModel& Model, const QByteArrayList& Captions, const QByteArrayList& Totals = {})
{
    Model.AppendKeywords(Captions);
    for (int row = 0; row < Totals.size(); ++row) Model.SetSubItem(row, 0, Totals[row]);
}

QByteArrayList Captions(const TKeywordModel& Model)
{
    QByteArrayList captions;
    for (int row = 0; row < Model.RowCount(); ++row) captions.append(Model.CellText(row, TKeywordModel::colKeyword));
    return captions;
}

QByteArrayList SelectedCaptions(const TKeywordModel& Model)
{
    QByteArrayList captions;
    for (int row : Model.SelectedPositions()) captions.append(Model.CellText(row, TKeywordModel::colKeyword));
    return captions;
}

} // namespace

class TestKeywordModel : public QObject {
    Q_OBJECT
private slots:
    void modelTesterAcceptsEveryOperation();
    void appendKeywords_data();
    void appendKeywords();
    void appendSignalsOneBatch();
    void cellsAndRoles();
    void selectionSignalsOncePerCall();
    void deleteSelected();
    void deleteAll();
    void sort_data();
    void sort();
    void selectionAndPersistentIndexesFollowRows();
    void sortIsStableForManyRows();
    void outcomesTravelWithTheirRows();
    void unansweredRowsFollowTheRunAndTheProfile();
};

void TestKeywordModel::modelTesterAcceptsEveryOperation()
{
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Fill(model, {"delta", "alpha", "charlie", "bravo", "echo"}, {"5", "", "100", "99", "7"});
    model.SetRangeSelected(1, 3, true);
    QPersistentModelIndex watched = model.index(2, 3);
    model.HeaderClicked(TKeywordModel::colTotal);
    model.HeaderClicked(TKeywordModel::colTotal);
    model.HeaderClicked(TKeywordModel::colKeyword);
    QVERIFY(watched.isValid());
    model.DeleteSelected();
    model.AppendKeywords(QByteArrayList{"foxtrot"});
    model.SelectAll();
    model.ClearSelection();
    model.DeleteAll();
    QCOMPARE(model.rowCount(), 0);
}

void TestKeywordModel::appendKeywords_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArrayList>("captions");

    QTest::newRow("blank lines skipped, trailing blanks kept")
        << QByteArrayList{"alpha", "", "   ", "beta  "} << QByteArrayList{"alpha", "beta  "};
    QTest::newRow("leading blanks kept") << QByteArrayList{"  gamma"} << QByteArrayList{"  gamma"};
    QTest::newRow("tabs only is blank") << QByteArrayList{"\t\t", "x"} << QByteArrayList{"x"};
    QTest::newRow("control bytes up to 32 are blank")
        << QByteArrayList{QByteArray("\x01\x1f \x00", 4), "\x7f"} << QByteArrayList{"\x7f"};
    QTest::newRow("same keyword twice gives two rows") << QByteArrayList{"seo", "seo"} << QByteArrayList{"seo", "seo"};
    QTest::newRow("non-UTF-8 bytes kept") << QByteArrayList{"caf\xe9"} << QByteArrayList{"caf\xe9"};
    QTest::newRow("nothing") << QByteArrayList{} << QByteArrayList{};
}

void TestKeywordModel::appendKeywords()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, captions);

    // Appending after an existing row, through both the sharing and the taking form.
    for (bool take : {false, true}) {
        TKeywordModel model;
        model.AppendKeywords(QByteArrayList{"first"});
        const int added = take ? model.AppendKeywords(QByteArrayList(lines)) : model.AppendKeywords(lines);
        QCOMPARE(added, captions.size());
        QCOMPARE(Captions(model), QByteArrayList{"first"} + captions);
        for (int row = 1; row < model.RowCount(); ++row) {
            QVERIFY(!model.IsSelected(row));
            for (int column = TKeywordModel::colTotal; column < TKeywordModel::ColumnCount; ++column)
                QVERIFY(model.CellText(row, column).isEmpty());
        }
    }
}

void TestKeywordModel::appendSignalsOneBatch()
{
    TKeywordModel model;
    Fill(model, {"a", "b"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.AppendKeywords(QByteArrayList{"c", " ", "d", "e"});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 2);
    QCOMPARE(inserted[0][2].toInt(), 4);

    model.AppendKeywords(QByteArrayList{"", "\t"});
    QCOMPARE(inserted.count(), 1); // only blank lines: no signal
}

void TestKeywordModel::cellsAndRoles()
{
    TKeywordModel model;
    Fill(model, {"caf\xe9", "caf\xc3\xa9"});
    model.SetSubItem(0, 5, "1,230");
    model.SetSubItem(1, 0, "");

    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral(u"café"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral(u"café"));
    QCOMPARE(model.data(model.index(0, 0), TKeywordModel::BytesRole).toByteArray(), QByteArray("caf\xe9"));
    QCOMPARE(model.data(model.index(0, TKeywordModel::colGoogleAds)).toString(), QStringLiteral("1,230"));
    QCOMPARE(model.CellText(0, TKeywordModel::colGoogleAds), QByteArray("1,230"));
    QVERIFY(model.CellText(1, TKeywordModel::colTotal).isEmpty());

    const TKeywordRow row = model.Row(0);
    QCOMPARE(row.Caption, QByteArray("caf\xe9"));
    QCOMPARE(row.SubItems[5], QByteArray("1,230"));
    QVERIFY(row.SubItems[0].isEmpty());

    model.SetSelected(1, true);
    QCOMPARE(model.data(model.index(1, 3), TKeywordModel::SelectedRole).toBool(), true);
    QCOMPARE(model.data(model.index(0, 3), TKeywordModel::SelectedRole).toBool(), false);

    const Qt::ItemFlags flags = model.flags(model.index(0, 0));
    QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
    QVERIFY(flags.testFlag(Qt::ItemIsEnabled));
    QVERIFY(!flags.testFlag(Qt::ItemIsEditable));

    const QStringList expected{"Keyword",         "Total Results",      "InUrl Results",     "InAnchor Results",
                               "InTitle Results", "AllInTitle Results", "Google Ads Results"};
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers.append(model.headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers, expected);
}

void TestKeywordModel::selectionSignalsOncePerCall()
{
    TKeywordModel model;
    Fill(model, {"a", "b", "c", "d", "e"});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy selection(&model, &TKeywordModel::SelectionChanged);

    model.SetSelected(2, true);
    model.SelectAll();
    QCOMPARE(model.SelectedCount(), 5);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(selection.count(), 2);
    // Select All signals only the rows it changed.
    QCOMPARE(changed[1][0].toModelIndex().row(), 0);
    QCOMPARE(changed[1][1].toModelIndex().row(), 4);

    model.SelectAll(); // nothing changes, nothing is signalled
    QCOMPARE(changed.count(), 2);

    model.SetRangeSelected(3, 100, false); // clipped to the rows
    QCOMPARE(model.SelectedCount(), 3);
    model.ClearSelection();
    QCOMPARE(model.SelectedCount(), 0);
    QCOMPARE(selection.count(), 4);
    QVERIFY(model.SelectedPositions().empty());
}

void TestKeywordModel::deleteSelected()
{
    TKeywordModel model;
    Fill(model, {"r0", "r1", "r2", "r3", "r4"});
    model.SetSubItem(3, 2, "1234");
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

    model.DeleteSelected(); // nothing selected: nothing deleted, no signal
    QCOMPARE(model.RowCount(), 5);
    QCOMPARE(layout.count(), 0);

    // Rows that stay keep their persistent indexes; those of deleted rows become invalid.
    const QPersistentModelIndex r2(model.index(2, 1));
    const QPersistentModelIndex r4(model.index(4, 0));
    const QPersistentModelIndex r3(model.index(3, 0));
    model.SetSelected(1, true);
    model.SetSelected(3, true);
    model.DeleteSelected();
    QCOMPARE(Captions(model), (QByteArrayList{"r0", "r2", "r4"}));
    QCOMPARE(model.SelectedCount(), 0);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(r2.row(), 1);
    QCOMPARE(r2.column(), 1);
    QCOMPARE(r4.row(), 2);
    QVERIFY(!r3.isValid());
}

void TestKeywordModel::deleteAll()
{
    TKeywordModel model;
    Fill(model, {"a", "b"});
    model.SetSelected(0, true);
    model.DeleteAll();
    QCOMPARE(model.RowCount(), 0);
    QCOMPARE(model.SelectedCount(), 0);
    model.AppendKeywords(QByteArrayList{"c"});
    QCOMPARE(Captions(model), QByteArrayList{"c"});
}

void TestKeywordModel::sort_data()
{
    QTest::addColumn<QByteArrayList>("captions");
    QTest::addColumn<QByteArrayList>("totals");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("ascending");

    const int caption = TKeywordModel::colKeyword;
    const int total = TKeywordModel::colTotal;
    QTest::newRow("numbers as text, empty first")
        << QByteArrayList{"n99", "empty", "n100", "n9", "empty2"} << QByteArrayList{"99", "", "100", "9", ""}
        << QList<int>{total} << QByteArrayList{"empty", "empty2", "n100", "n9", "n99"} << true;
    QTest::newRow("bytes above 0x7F after ASCII")
        << QByteArrayList{"\xe4pfel", "zebra", "Apple", "apple", "~"} << QByteArrayList{} << QList<int>{caption}
        << QByteArrayList{"Apple", "apple", "zebra", "~", "\xe4pfel"} << true;
    QTest::newRow("shared first eight bytes")
        << QByteArrayList{"keywordsB", "keywords", "keywordsA", "keyword", QByteArray("keyword\0", 8), "keywordsA\xff"}
        << QByteArrayList{} << QList<int>{caption}
        << QByteArrayList{"keyword", QByteArray("keyword\0", 8), "keywords", "keywordsA", "keywordsA\xff", "keywordsB"}
        << true;
    QTest::newRow("same header reverses") << QByteArrayList{"one", "three", "two"} << QByteArrayList{"1", "3", "2"}
                                          << QList<int>{total, total} << QByteArrayList{"three", "two", "one"} << false;
    QTest::newRow("same header a third time ascends")
        << QByteArrayList{"one", "three", "two"} << QByteArrayList{"1", "3", "2"} << QList<int>{total, total, total}
        << QByteArrayList{"one", "two", "three"} << true;
    QTest::newRow("other header keeps the direction")
        << QByteArrayList{"one", "three", "two"} << QByteArrayList{"1", "3", "2"} << QList<int>{total, total, caption}
        << QByteArrayList{"two", "three", "one"} << false;
    QTest::newRow("equal texts keep their order ascending")
        << QByteArrayList{"p", "q", "r", "s"} << QByteArrayList{"5", "1", "5", "1"} << QList<int>{total}
        << QByteArrayList{"q", "s", "p", "r"} << true;
    QTest::newRow("equal texts keep their order descending")
        << QByteArrayList{"p", "q", "r", "s"} << QByteArrayList{"5", "1", "5", "1"} << QList<int>{total, total}
        << QByteArrayList{"p", "r", "q", "s"} << false;
    QTest::newRow("all empty leaves the order")
        << QByteArrayList{"c", "a", "b"} << QByteArrayList{} << QList<int>{TKeywordModel::colGoogleAds}
        << QByteArrayList{"c", "a", "b"} << true;
}

void TestKeywordModel::sort()
{
    QFETCH(QByteArrayList, captions);
    QFETCH(QByteArrayList, totals);
    QFETCH(QList<int>, clicks);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, ascending);

    TKeywordModel model;
    QCOMPARE(model.SortColumn(), -1);
    Fill(model, captions, totals);
    for (int column : clicks) model.HeaderClicked(column);
    QCOMPARE(Captions(model), expected);
    QCOMPARE(model.SortColumn(), clicks.last());
    QCOMPARE(model.SortAscending(), ascending);
}

void TestKeywordModel::selectionAndPersistentIndexesFollowRows()
{
    TKeywordModel model;
    Fill(model, {"d", "a", "c", "b"}, {"4", "1", "3", "2"});
    model.SetSelected(1, true);
    model.SetSelected(2, true);
    const QPersistentModelIndex cellOfC = model.index(2, TKeywordModel::colInTitle);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.HeaderClicked(TKeywordModel::colKeyword);

    QCOMPARE(Captions(model), (QByteArrayList{"a", "b", "c", "d"}));
    QCOMPARE(SelectedCaptions(model), (QByteArrayList{"a", "c"}));
    QCOMPARE(model.SelectedCount(), 2);
    QCOMPARE(model.CellText(3, TKeywordModel::colTotal), QByteArray("4")); // sub-items travel too
    QCOMPARE(cellOfC.row(), 2);
    QCOMPARE(cellOfC.column(), int(TKeywordModel::colInTitle));
    QCOMPARE(layout.count(), 1);
    QCOMPARE(reset.count(), 0);
}

void TestKeywordModel::sortIsStableForManyRows()
{
    // Enough rows that an unstable sort would mix the equal ones.
    TKeywordModel model;
    QByteArrayList captions;
    QByteArrayList totals;
    for (int row = 0; row < 3000; ++row) {
        captions.append(QByteArray::number(100000 + row));
        totals.append(QByteArray::number((row * 7) % 3));
    }
    Fill(model, captions, totals);

    for (bool ascending : {true, false}) {
        model.Sort(TKeywordModel::colTotal, ascending);
        for (int row = 1; row < model.RowCount(); ++row) {
            const QByteArray& previous = model.CellText(row - 1, TKeywordModel::colTotal);
            const QByteArray& current = model.CellText(row, TKeywordModel::colTotal);
            QVERIFY(ascending ? previous <= current : previous >= current);
            if (previous == current)
                QVERIFY2(model.CellText(row - 1, 0) < model.CellText(row, 0), "equal texts changed their order");
        }
    }
}

QTEST_GUILESS_MAIN(TestKeywordModel)
void TestKeywordModel::outcomesTravelWithTheirRows()
{
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Fill(model, {"c", "a", "b", "d"}, {"3", "1", "2", "4"});
    const QByteArray csvBefore = BuildCsvExport(model, {});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetCellResult(0, 1, {TCellOutcome::Blocked, 429, "refused"});
    model.SetCellResult(1, 5, {TCellOutcome::Failed, 0, "no route"});
    model.SetCellResult(2, 0, {TCellOutcome::Counted, 200, {}});
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed[0][0].value<QModelIndex>(), model.index(0, TKeywordModel::colTotal + 1));
    // The text stays; the outcome and its details come through the roles.
    QCOMPARE(model.CellText(0, TKeywordModel::colTotal), QByteArray("3"));
    const QModelIndex blocked = model.index(0, TKeywordModel::colTotal + 1);
    QCOMPARE(blocked.data(TKeywordModel::OutcomeRole).toInt(), int(TCellOutcome::Blocked));
    QCOMPARE(blocked.data(TKeywordModel::OutcomeReasonRole).toString(), QStringLiteral("refused"));
    QCOMPARE(blocked.data(TKeywordModel::HttpStatusRole).toInt(), 429);
    QCOMPARE(model.index(3, TKeywordModel::colTotal).data(TKeywordModel::OutcomeRole).toInt(),
             int(TCellOutcome::NotAsked));
    QVERIFY(!model.index(0, TKeywordModel::colKeyword).data(TKeywordModel::OutcomeRole).isValid());
    QCOMPARE(BuildCsvExport(model, {}), csvBefore);

    model.HeaderClicked(TKeywordModel::colTotal); // a, b, c, d
    QCOMPARE(Captions(model), (QByteArrayList{"a", "b", "c", "d"}));
    QCOMPARE(model.CellResult(2, 1).Outcome, TCellOutcome::Blocked);
    QCOMPARE(model.CellResult(2, 1).HttpStatus, 429);
    QCOMPARE(model.CellResult(0, 5).Reason, QStringLiteral("no route"));
    QCOMPARE(model.CellResult(1, 0).Outcome, TCellOutcome::Counted);
    QCOMPARE(model.CellResult(1, 0).HttpStatus, 0); // a counted cell keeps no details
    QCOMPARE(model.Row(2).Outcomes[1], TCellOutcome::Blocked);

    QCOMPARE(model.SelectRowsWithCellsToAskAgain(), 2);
    QCOMPARE(SelectedCaptions(model), (QByteArrayList{"a", "c"}));
    model.SetSelected(0, false);
    model.DeleteSelected(); // c goes: a, b, d remain
    QCOMPARE(Captions(model), (QByteArrayList{"a", "b", "d"}));
    QCOMPARE(model.CellResult(0, 5).Outcome, TCellOutcome::Failed);
    QCOMPARE(model.CellResult(1, 0).Outcome, TCellOutcome::Counted);
    QCOMPARE(model.CellResult(2, 1).Outcome, TCellOutcome::NotAsked);
    // A detail that is cleared again leaves nothing behind.
    model.SetCellResult(0, 5, {TCellOutcome::Counted, 0, {}});
    QCOMPARE(model.CellResult(0, 5).Reason, QString());
    QVERIFY(!model.HasCellsToAskAgain(0));
}

// A row given to a run is unanswered while a cell the profile asks is without an answer; a column
// the profile has no question for never makes it so, and neither does a row no run was given.
void TestKeywordModel::unansweredRowsFollowTheRunAndTheProfile()
{
    TKeywordModel model;
    model.AppendKeywords({"given", "answered", "never given"});
    model.MarkGivenToRun({0, 1});
    for (int sub = 0; sub < 5; ++sub) model.SetCellResult(1, sub, {TCellOutcome::Counted, 200, {}});
    const unsigned withoutAds = AllResultColumns & ~(1u << 5);
    QCOMPARE(model.SelectRowsWithCellsToAskAgain(withoutAds), 1);
    QCOMPARE(SelectedCaptions(model), (QByteArrayList{"given"}));
    QCOMPARE(model.SelectRowsWithCellsToAskAgain(), 2); // the sponsored links asked too
    QCOMPARE(SelectedCaptions(model), (QByteArrayList{"given", "answered"}));
    model.HeaderClicked(TKeywordModel::colKeyword); // the mark travels with its row
    QVERIFY(model.HasCellsToAskAgain(1, withoutAds));
    QCOMPARE(model.CellText(1, TKeywordModel::colKeyword), QByteArray("given"));
    QVERIFY(!model.HasCellsToAskAgain(2));
}

#include "TestKeywordModel.moc"
