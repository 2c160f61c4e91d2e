// The keyword model as a run sees it: the rows a run takes and the answers it writes into them, and
// how each cell is to look once answered (the colours and tooltip the grid is told to draw).

#include "keywords/KeywordModel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QTest>

namespace {

constexpr int InUrl = int(TResultColumnId::InUrl);

int PositionOf(const TKeywordModel& Model, const QByteArray& Caption)
{
    for (int row = 0; row < Model.RowCount(); ++row)
        if (Model.CellText(row, TKeywordModel::colKeyword) == Caption) return row;
    return -1;
}

TCellAnswer CountedAnswer(int SubItem, const QByteArray& Text)
{
    TCellAnswer answer;
    answer.SubItem = SubItem;
    answer.Result = {TCellOutcome::Counted, 200, {}};
    answer.Text = Text;
    return answer;
}

std::shared_ptr<const TTopResults> OneResult()
{
    auto top = std::make_shared<TTopResults>();
    top->Items.push_back({"www.example.com", "An example"});
    return top;
}

} // namespace

Q_DECLARE_METATYPE(TCellOutcome)

class TestKeywordRunRows : public QObject {
    Q_OBJECT
private slots:
    void answerFindsTheRowItTook_data();
    void answerFindsTheRowItTook();
    void answerWritesWhatItCarries_data();
    void answerWritesWhatItCarries();
    void takenRowCarriesItsOutcomes();
    void rowsGivenToTheRunAreAskedAgain();
    void cellLooksAsItsOutcome_data();
    void cellLooksAsItsOutcome();
    void scoreCellLooksAsItsBand();
};

// Answers come back while the user sorts and deletes: an answer goes to the row it was asked for,
// wherever that row stands now, and is dropped once the row is gone or let go.
void TestKeywordRunRows::answerFindsTheRowItTook_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("arrives");
    QTest::newRow("row in place") << "nothing" << true;
    QTest::newRow("grid re-sorted") << "sort" << true;
    QTest::newRow("rows above deleted") << "delete above" << true;
    QTest::newRow("row deleted") << "delete" << false;
    QTest::newRow("row let go by the run") << "release" << false;
    QTest::newRow("all rows deleted, new ones added") << "replace" << false;
}

void TestKeywordRunRows::answerFindsTheRowItTook()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, arrives);
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AppendKeywords({"b", "c", "a"});
    TKeywordRunRows rows(model, QStringLiteral("serpapi-google"));
    TTakenRow taken;
    QVERIFY(rows.TakeRow(1, taken));
    QCOMPARE(taken.Caption, QByteArray("c"));

    if (meanwhile == "sort") model.Sort(TKeywordModel::colKeyword, true); // a, b, c
    if (meanwhile == "delete above" || meanwhile == "delete") model.SetSelected(meanwhile == "delete" ? 1 : 0, true);
    if (model.SelectedCount() > 0) model.DeleteSelected();
    if (meanwhile == "release") rows.ReleaseRow(taken.Handle);
    if (meanwhile == "replace") {
        model.DeleteAll();
        model.AppendKeywords({"x", "y", "z"});
    }
    rows.SetCellAnswer(taken.Handle, CountedAnswer(InUrl, "42"));

    const int position = PositionOf(model, "c");
    for (int row = 0; row < model.RowCount(); ++row) {
        const bool answered = row == position && arrives;
        QCOMPARE(model.CellText(row, TKeywordModel::colTotal + InUrl), answered ? QByteArray("42") : QByteArray());
        QCOMPARE(model.CellOutcome(row, InUrl), answered ? TCellOutcome::Counted : TCellOutcome::NotAsked);
    }
}

// The text, the outcome, the source and the first results each go where the answer says, and only
// when it carries them.
void TestKeywordRunRows::answerWritesWhatItCarries_data()
{
    QTest::addColumn<int>("subItem");
    QTest::addColumn<TCellOutcome>("outcome");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("withTop");
    QTest::addColumn<bool>("topKept");
    QTest::newRow("counted total with its results")
        << int(TResultColumnId::Total) << TCellOutcome::Counted << true << true << true;
    QTest::newRow("results of another column") << InUrl << TCellOutcome::Counted << true << true << false;
    QTest::newRow("no count") << InUrl << TCellOutcome::NoCount << true << false << false;
    QTest::newRow("blocked keeps the old text") << InUrl << TCellOutcome::Blocked << false << false << false;
    QTest::newRow("failed total keeps text and results")
        << int(TResultColumnId::Total) << TCellOutcome::Failed << false << false << false;
}

void TestKeywordRunRows::answerWritesWhatItCarries()
{
    QFETCH(int, subItem);
    QFETCH(TCellOutcome, outcome);
    QFETCH(bool, withText);
    QFETCH(bool, withTop);
    QFETCH(bool, topKept);
    TKeywordModel model;
    model.AppendKeywords({"kw"});
    model.SetSubItem(0, subItem, "old");
    TKeywordRunRows rows(model, QStringLiteral("serpapi-google"));
    TTakenRow taken;
    QVERIFY(rows.TakeRow(0, taken));
    TCellAnswer answer;
    answer.SubItem = subItem;
    answer.Result = {outcome, outcome == TCellOutcome::Blocked ? 429 : 0, {}};
    if (withText) answer.Text = QByteArray("7");
    if (withTop) answer.Top = OneResult();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    rows.SetCellAnswer(taken.Handle, answer);

    QCOMPARE(model.CellText(0, TKeywordModel::colTotal + subItem), withText ? QByteArray("7") : QByteArray("old"));
    QCOMPARE(model.CellOutcome(0, subItem), outcome);
    const TCellSource source = model.CellSource(0, subItem);
    QCOMPARE(source.Profile, withText ? QStringLiteral("serpapi-google") : QString());
    QCOMPARE(source.AnsweredAtMs >= before, withText);
    QCOMPARE(model.Table().TopResults(0) != nullptr, topKept);
    QCOMPARE(model.ShowsSignalColumns(), topKept);
}

void TestKeywordRunRows::takenRowCarriesItsOutcomes()
{
    TKeywordModel model;
    model.AppendKeywords({"kw"});
    model.SetCellResult(0, InUrl, {TCellOutcome::Blocked, 429, QStringLiteral("refused")});
    TKeywordRunRows rows(model, {});
    TTakenRow first;
    TTakenRow second;
    QVERIFY(rows.TakeRow(0, first));
    QVERIFY(rows.TakeRow(0, second));
    QVERIFY(first.Handle != second.Handle); // parallel answers tell their rows apart
    QCOMPARE(first.Outcomes[size_t(InUrl)], TCellOutcome::Blocked);
    QCOMPARE(first.Outcomes[0], TCellOutcome::NotAsked);
    QVERIFY(!rows.TakeRow(1, first));
    QVERIFY(!rows.TakeRow(-1, first));
}

// A run that ends before it reaches a row it was given leaves that row's cells to ask again.
void TestKeywordRunRows::rowsGivenToTheRunAreAskedAgain()
{
    TKeywordModel model;
    model.AppendKeywords({"a", "b", "c"});
    TKeywordRunRows rows(model, {});
    rows.GivenToRun({0, 2});
    QVERIFY(model.HasCellsToAskAgain(0));
    QVERIFY(!model.HasCellsToAskAgain(1));
    QVERIFY(model.HasCellsToAskAgain(2));
    QCOMPARE(rows.RowCount(), 3);
}

// The grid draws what the model says: every outcome's colours and tooltip come from the outcome
// table, and a counted cell or one never asked has none.
void TestKeywordRunRows::cellLooksAsItsOutcome_data()
{
    QTest::addColumn<TCellOutcome>("outcome");
    QTest::addColumn<bool>("tinted");
    QTest::newRow("not asked") << TCellOutcome::NotAsked << false;
    QTest::newRow("counted") << TCellOutcome::Counted << false;
    QTest::newRow("no count") << TCellOutcome::NoCount << true;
    QTest::newRow("blocked") << TCellOutcome::Blocked << true;
    QTest::newRow("failed") << TCellOutcome::Failed << true;
    QTest::newRow("stopped") << TCellOutcome::Stopped << true;
}

void TestKeywordRunRows::cellLooksAsItsOutcome()
{
    QFETCH(TCellOutcome, outcome);
    QFETCH(bool, tinted);
    TKeywordModel model;
    model.AppendKeywords({"kw"});
    const TCellResult result{outcome, outcome == TCellOutcome::Failed ? 503 : 0, QString()};
    model.SetCellResult(0, InUrl, result);
    const QModelIndex cell = model.index(0, TKeywordModel::colTotal + InUrl);
    QCOMPARE(cell.data(TKeywordModel::TintRole).isValid(), tinted);
    QCOMPARE(cell.data(TKeywordModel::MarkRole).isValid(), tinted);
    if (tinted) {
        QCOMPARE(cell.data(TKeywordModel::TintRole).toUInt(), LookOf(outcome).Tint);
        QCOMPARE(cell.data(TKeywordModel::MarkRole).toUInt(), LookOf(outcome).Mark);
        QVERIFY(LookOf(outcome).Tint != LookOf(outcome).Mark);
    }
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), OutcomeToolTip(result));
    QCOMPARE(cell.data(Qt::ToolTipRole).isValid(), tinted);
    // The answer's source is the tooltip's last line, whatever the outcome.
    model.SetCellSource(0, InUrl, {0, QStringLiteral("serpapi-google")});
    QVERIFY2(cell.data(Qt::ToolTipRole).toString().endsWith("Answered by serpapi-google."),
             qPrintable(cell.data(Qt::ToolTipRole).toString()));
    const QModelIndex keyword = model.index(0, TKeywordModel::colKeyword);
    QVERIFY(!keyword.data(TKeywordModel::TintRole).isValid());
    QVERIFY(!keyword.data(Qt::ToolTipRole).isValid());
}

// A KGR cell shows its band, as a result cell without an outcome colour shows nothing.
void TestKeywordRunRows::scoreCellLooksAsItsBand()
{
    TKeywordModel model;
    model.AppendKeywords({"kw"});
    const QModelIndex total = model.index(0, TKeywordModel::colTotal);
    model.SetSubItem(0, int(TResultColumnId::AllInTitle), "10");
    model.SetVolume(0, 200); // KGR 0.05: easy
    const QModelIndex kgr = model.index(0, TKeywordModel::colKgr);
    QCOMPARE(kgr.data(TKeywordModel::TintRole).toUInt(), KgrBandTint(TKgrBand::Easy));
    QCOMPARE(kgr.data(TKeywordModel::MarkRole).toUInt(), KgrBandColour(TKgrBand::Easy));
    QVERIFY(!total.data(TKeywordModel::TintRole).isValid());
    QVERIFY(!model.index(0, TKeywordModel::colVolume).data(TKeywordModel::MarkRole).isValid());
}

QTEST_GUILESS_MAIN(TestKeywordRunRows)
#include "TestKeywordRunRows.moc"
