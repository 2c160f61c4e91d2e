// What a run is about to ask and cost, counted before it starts: by the session over rows of
// every outcome, and shown in the window's status text before the first question.

#include "LoopbackHttpServer.h"
#include "OfflineUpdates.h"
#include "TestData.h"
#include "TestFiles.h"
#include "analysis/AnalysisSession.h"
#include "analysis/Pacing.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace {

using TOutcomes = std::array<TCellOutcome, ResultColumnCount>;

// One letter per cell: n not asked, c counted, 0 no count, b blocked, f failed, s stopped.
TOutcomes OutcomesOf(const QByteArray& Letters)
{
    TOutcomes outcomes{};
    const QByteArray codes = "nc0bfs";
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        outcomes[size_t(cell)] = TCellOutcome(codes.indexOf(Letters.at(cell)));
    return outcomes;
}

// Rows with given outcomes; "!" before the letters leaves a row unselected.
class TRowsDouble final : public TSessionRows {
public:
    explicit TRowsDouble(const QByteArrayList& Rows)
    {
        for (const QByteArray& row : Rows) {
            const bool selected = !row.startsWith('!');
            if (selected) FSelected.push_back(int(FRows.size()));
            FRows.push_back(OutcomesOf(selected ? row : row.mid(1)));
        }
    }
    int RowCount() const override { return int(FRows.size()); }
    std::vector<int> SelectedPositions() const override { return FSelected; }
    bool TakeRow(int Position, TTakenRow& Row) override
    {
        Row.Handle = Position;
        Row.Caption = "keyword " + QByteArray::number(Position); // a keyword of its own: one request per cell
        Row.Outcomes = FRows[size_t(Position)];
        ++FHeld;
        return true;
    }
    void SetCellAnswer(TRowHandle, const TCellAnswer&) override {}
    void ReleaseRow(TRowHandle) override { --FHeld; }
    int Held() const { return FHeld; } // rows taken and not let go

private:
    std::vector<TOutcomes> FRows;
    std::vector<int> FSelected;
    int FHeld = 0;
};

class TQuietView final : public TAnalysisView {
public:
    void SetStatusText(const QString&) override {}
    void SetGaugeMax(qint64) override {}
    qint64 GaugeMax() const override { return 0; }
    void SetGaugeValue(qint64) override {}
    void ProcessMessages() override {}
    int ShortDelay() const override { return 0; }
    int LongDelay() const override { return 0; }
};

// A pacing that never waits but tells of every wait before a question.
class TWatchedPacing final : public TPacingServices {
public:
    explicit TWatchedPacing(std::function<void()> BeforeQuestion) : FBeforeQuestion(std::move(BeforeQuestion)) {}
    void Reseed() override {}
    qint64 RandomBelow(qint64) override { return 0; }
    void SleepMs(qint64) override { FBeforeQuestion(); }

private:
    std::function<void()> FBeforeQuestion;
};

// A profile of the columns Columns at Url, with Extra fields.
QByteArray ProfileJson(const QByteArray& Url, const QByteArrayList& Columns, const QByteArray& Extra)
{
    QByteArrayList queries;
    for (const QByteArray& column : Columns)
        queries.append("{\"column\":\"" + column + "\",\"url\":\"" + Url + "?c=" + column + "&q={keyword}\"}");
    return "{\"name\":\"priced\",\"count\":{\"json\":\"/total\"},\"blocked\":{\"status\":[429]}," + Extra +
           "\"queries\":[" + queries.join(',') + "]}";
}

TEngineProfile Profile(const QByteArrayList& Columns, const QByteArray& Extra)
{
    const TProfileLoad load = ParseEngineProfile(ProfileJson("http://127.0.0.1:9/api", Columns, Extra));
    if (!load) qFatal("test profile unusable: %s", qPrintable(load.ErrorText));
    return *load;
}

const QByteArrayList AllColumns = {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"};

} // namespace

class TestRunCost : public QObject {
    Q_OBJECT

private slots:
    void countsTheQuestionsOfTheRun_data();
    void countsTheQuestionsOfTheRun();
    void noCostForARunThatWouldNotStart();
    void windowShowsTheCostBeforeAsking();
    void pricesPerQuestionAndLimits_data();
    void pricesPerQuestionAndLimits();
    void amountsAreShownSanely_data();
    void amountsAreShownSanely();
    void confirmationAboveTheLimit_data();
    void confirmationAboveTheLimit();
    void windowAsksBeforeSpending_data();
    void windowAsksBeforeSpending();
};

void TestRunCost::countsTheQuestionsOfTheRun_data()
{
    QTest::addColumn<QByteArrayList>("columns"); // empty: the built-in google-classic
    QTest::addColumn<QByteArray>("extra");       // further profile fields
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<bool>("again"); // "Analyze unanswered cells again", else every cell
    QTest::addColumn<int>("limit");  // 0: none
    QTest::addColumn<QString>("text");

    const QByteArrayList twoColumns = {"total", "intitle"};
    // The third row is not selected; the second has its total answered and its intitle blocked.
    const QByteArrayList rows = {"nnnnnn", "cnnbnn", "!nnnnnn"};
    const QByteArray fivePer1000 = "\"price\":5,";
    QTest::newRow("every cell of the profile's columns")
        << twoColumns << fivePer1000 << rows << false << 0 << "Asking 4 questions (about 0.02 at 5.00 per 1,000).";
    QTest::newRow("only the cells to ask again") << twoColumns << QByteArray("\"price\":4,") << rows << true << 0
                                                 << "Asking 3 questions (about 0.01 at 4.00 per 1,000).";
    QTest::newRow("every unanswered outcome is asked again")
        << AllColumns << QByteArray() << QByteArrayList{"c0bfsn"} << true << 0 << "Asking 4 questions.";
    QTest::newRow("held to a limit") << twoColumns << QByteArray("\"price\":6,") << rows << false << 3
                                     << "Asking 3 of the 4 questions (about 0.02 at 6.00 per 1,000).";
    QTest::newRow("a limit above the questions")
        << twoColumns << fivePer1000 << rows << false << 10 << "Asking 4 questions (about 0.02 at 5.00 per 1,000).";
    QTest::newRow("no price") << twoColumns << QByteArray() << rows << false << 0 << "Asking 4 questions.";
    QTest::newRow("one question, less than a hundredth")
        << twoColumns << QByteArray("\"price\":2,") << QByteArrayList{"cnnbnn"} << true << 0
        << "Asking 1 question (less than 0.01 at 2.00 per 1,000).";
    QTest::newRow("free") << twoColumns << QByteArray("\"price\":0,") << rows << false << 0
                          << "Asking 4 questions (about 0.00 at 0.00 per 1,000).";
    QTest::newRow("thousands") << AllColumns << QByteArray("\"price\":0.5,") << QByteArrayList(2000, "nnnnnn") << false
                               << 0 << "Asking 12,000 questions (about 6.00 at 0.50 per 1,000).";
    QTest::newRow("nothing to ask again") << twoColumns << fivePer1000 << QByteArrayList{"c0c0c0"} << true << 0
                                          << "Asking 0 questions (about 0.00 at 5.00 per 1,000).";
    QTest::newRow("google-classic") << QByteArrayList{} << QByteArray() << rows << false << 0 << "Asking 12 questions.";
}

void TestRunCost::countsTheQuestionsOfTheRun()
{
    QFETCH(QByteArrayList, columns);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArrayList, rows);
    QFETCH(bool, again);
    QFETCH(int, limit);
    QFETCH(QString, text);
    TQuietView view;
    TAnalysisSession session(view);
    if (!columns.isEmpty()) session.SetProfile(Profile(columns, extra));
    if (limit > 0) session.SetQuestionLimit(limit);
    TRowsDouble table(rows);
    const std::optional<TRunCost> cost =
        session.CostOf(table, again ? TRunScope::CellsToAskAgain : TRunScope::AllCells);
    QVERIFY(cost);
    QCOMPARE(cost->Text(), text);
    QCOMPARE(table.Held(), 0);
}

// A press that would be refused has no cost to show: the refusal says why instead.
void TestRunCost::noCostForARunThatWouldNotStart()
{
    TQuietView view;
    TAnalysisSession session(view);
    TRowsDouble none(QByteArrayList{});
    TRowsDouble unselected({"!nnnnnn"});
    TRowsDouble selected({"nnnnnn"});
    QVERIFY(!session.CostOf(none));
    QVERIFY(!session.CostOf(unselected));
    QVERIFY(session.CostOf(selected));

    session.SetProfile(Profile(AllColumns, "\"needsKey\":true,"));
    QVERIFY(!session.CostOf(selected));
    session.SetKey("sk-cost-1");
    QVERIFY(session.CostOf(selected));

    TAnalysisSession running(view);
    running.State().FSearching = true;
    QVERIFY(!running.CostOf(selected));
}

// The status text says what the press will ask before the first question, for a priced profile,
// for "Analyze unanswered cells again" and for the built-in profile; the run's own texts follow,
// and a refused press leaves the text alone.
void TestRunCost::windowShowsTheCostBeforeAsking()
{
    KeepUpdateChecksLocal();
    QTemporaryDir dir;
    SetExecutableFolder(dir.path());
    TMessageBox::SetScripted(true);
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Target.contains("c=ads&q=beta")) return LoopbackHttpServer::Response::Error(429);
        if (Request.Path() == "/api") return LoopbackHttpServer::Response::Ok("{\"total\": 3}");
        return LoopbackHttpServer::Response::Ok("<font size=-1>Results 1 - 10 of about <b>3</b> for</font>");
    });
    QVERIFY(QDir(dir.path()).mkpath("engines"));
    QVERIFY(
        WriteBytes(dir.filePath("engines/priced.json"), ProfileJson(server.Url("/api"), AllColumns, "\"price\":2.5,")));

    auto window = std::make_unique<TfrmMain>();
    window->SearchHost = "127.0.0.1:" + QByteArray::number(server.Port());
    QStringList beforeQuestions; // the status text at each wait before a question
    window->SetPacing(std::make_shared<TWatchedPacing>(
        [&] { beforeQuestions.append(window->findChild<QLabel*>("MainStatusPanel")->text()); }));
    window->findChild<QSpinBox*>("speDelays")->setValue(1); // so that every question waits its turn
    const int priced = window->findChild<QComboBox*>("cboEngine")->findData("priced");
    QVERIFY(priced >= 0);
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(priced);
    emit window->findChild<QComboBox*>("cboEngine")->activated(priced);

    window->FKeywords->AppendKeywords({"alpha", "beta"});
    window->btnSelectAllClick();
    window->btnSearchClick();
    QCOMPARE(server.Requests().size(), 12);
    QCOMPARE(beforeQuestions.value(0), QStringLiteral("Asking 12 questions (about 0.03 at 2.50 per 1,000)."));
    QVERIFY(!window->findChild<QLabel*>("MainStatusPanel")->text().startsWith("Asking"));

    beforeQuestions.clear();
    window->AnalyzeCellsAgain();
    QCOMPARE(server.Requests().size(), 13);
    QCOMPARE(beforeQuestions.value(0), QStringLiteral("Asking 1 question (less than 0.01 at 2.50 per 1,000)."));

    // Refused: nothing selected. The text stays as the last run left it.
    const QString after = window->findChild<QLabel*>("MainStatusPanel")->text();
    window->FKeywords->SetSelected(0, false);
    window->FKeywords->SetSelected(1, false);
    window->btnSearchClick();
    QCOMPARE(window->findChild<QLabel*>("MainStatusPanel")->text(), after);
    QCOMPARE(TMessageBox::TakeShownMessages().size(), 1);

    beforeQuestions.clear();
    const int classic = window->findChild<QComboBox*>("cboEngine")->findData(QString::fromLatin1(ClassicProfileName));
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(classic);
    emit window->findChild<QComboBox*>("cboEngine")->activated(classic);
    window->FKeywords->SetSelected(1, true);
    window->btnSearchClick();
    QCOMPARE(server.Requests().size(), 19);
    QCOMPARE(beforeQuestions.value(0), QStringLiteral("Asking 6 questions."));

    window.reset();
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
}

void TestRunCost::pricesPerQuestionAndLimits_data()
{
    QTest::addColumn<QByteArray>("profile"); // a shipped profile's file name, else the fields of a test profile
    QTest::addColumn<int>("keywords");
    QTest::addColumn<int>("questionLimit"); // 0: none
    QTest::addColumn<double>("costLimit");  // 0: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");

    // Each question at the price times its factor: total 1, intitle 5 at 1.00 a request.
    const QByteArray factors = R"("price":1000,"currency":"USD",)";
    // 11 base units a keyword: total and ads are one request (1), intitle and allintitle 5 each.
    QTest::newRow("DataForSEO live: 11 base units a keyword")
        << QByteArray("dataforseo-google-live.json") << 10 << 0 << 0.0
        << "Asking 30 questions (about 0.22 USD at 2.00 USD per 1,000)." << 0.22;
    QTest::newRow("DataForSEO standard queue")
        << QByteArray("dataforseo-google-queue.json") << 1000 << 0 << 0.0
        << "Asking 3,000 questions (about 6.60 USD at 0.60 USD per 1,000)." << 6.6;
    QTest::newRow("factors") << factors << 2 << 0 << 0.0
                             << "Asking 4 questions (about 12.00 USD at 1,000.00 USD per 1,000)." << 12.0;
    QTest::newRow("factors under a question limit")
        << factors << 2 << 3 << 0.0 << "Asking 3 of the 4 questions (about 7.00 USD at 1,000.00 USD per 1,000)." << 7.0;
    QTest::newRow("under a cost limit: the next question would pass it")
        << factors << 2 << 0 << 6.5 << "Asking 2 of the 4 questions (about 6.00 USD at 1,000.00 USD per 1,000)." << 6.0;
    QTest::newRow("a cost limit reached exactly")
        << factors << 2 << 0 << 7.0 << "Asking 3 of the 4 questions (about 7.00 USD at 1,000.00 USD per 1,000)." << 7.0;
    QTest::newRow("the largest price and factor") << QByteArray(R"("price":1000000,)") << 600000 << 0 << 0.0
                                                  << "Asking 1,200,000 questions (more than 1,000,000,000,000 at "
                                                     "1,000,000.00 per 1,000)."
                                                  << 1.2e12;
}

// The estimate before a run counts every question at its own price, and stops where the run's
// budget (questions or money) would stop the run.
void TestRunCost::pricesPerQuestionAndLimits()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, keywords);
    QFETCH(int, questionLimit);
    QFETCH(double, costLimit);
    QFETCH(QString, text);
    QFETCH(double, amount);
    TQuietView view;
    TAnalysisSession session(view);
    if (profile.endsWith(".json")) {
        const TProfileLoad load = ReadEngineProfileFile(TestDataPath("../../engines/" + QString::fromLatin1(profile)));
        QVERIFY2(load, qPrintable(load.ErrorText));
        session.SetProfile(*load);
        session.SetKey("login:password");
    } else {
        TEngineProfile priced = Profile({"total", "intitle"}, profile);
        if (priced.PricePer1000 == MaxPricePer1000)
            for (TEngineQuery& query : priced.Queries) query.PriceFactor = MaxPriceFactor;
        else
            priced.Queries[1].PriceFactor = 5;
        session.SetProfile(priced);
    }
    if (questionLimit > 0) session.SetQuestionLimit(questionLimit);
    if (costLimit > 0) session.SetCostLimit(costLimit);
    TRowsDouble table(QByteArrayList(keywords, "nnnnnn"));
    const std::optional<TRunCost> cost = session.CostOf(table);
    QVERIFY(cost);
    QCOMPARE(cost->Text(), text);
    QVERIFY(qAbs(cost->Cost().value_or(-1) - amount) < 1e-9 * qMax(1.0, amount));
}

void TestRunCost::amountsAreShownSanely_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two decimals") << 8.237 << "about 8.24";
    QTest::newRow("thousands grouped") << 1234.5 << "about 1,234.50";
    QTest::newRow("nothing") << 0.0 << "about 0.00";
    QTest::newRow("below a hundredth") << 0.004 << "less than 0.01";
    QTest::newRow("10^12") << 1e12 << "about 1,000,000,000,000.00";
    QTest::newRow("above 10^12") << 1.5e12 << "more than 1,000,000,000,000";
    QTest::newRow("1e308") << 1e308 << "more than 1,000,000,000,000";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "more than 1,000,000,000,000";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "about 0.00";
    QTest::newRow("negative") << -3.0 << "about 0.00";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "about 0.00";
}

// Whatever an estimate comes to, people read an amount: never "nan", "inf" or below nothing.
void TestRunCost::amountsAreShownSanely()
{
    QFETCH(double, amount);
    QFETCH(QString, shown);
    QCOMPARE(ShownAmount(amount), shown);
    const TRunSpending spending{412, amount, QStringLiteral("USD")};
    QCOMPARE(spending.Text(), QStringLiteral("412 requests, ") + shown + QStringLiteral(" USD"));
    for (const QString& text : {ShownAmount(amount), spending.Text()}) {
        QVERIFY(!text.contains("nan", Qt::CaseInsensitive) && !text.contains("inf", Qt::CaseInsensitive));
        QVERIFY(!text.contains('-'));
    }
}

void TestRunCost::confirmationAboveTheLimit_data()
{
    QTest::addColumn<QByteArray>("price"); // profile fields
    QTest::addColumn<double>("limit");     // -1: none (never ask)
    QTest::addColumn<bool>("asks");
    const QByteArray dollar = R"("price":250,"currency":"USD",)"; // 4 questions: 1.00
    QTest::newRow("at the default limit") << dollar << 1.0 << false;
    QTest::newRow("above the limit") << QByteArray(R"("price":251,)") << 1.0 << true;
    QTest::newRow("0 asks before every priced run") << QByteArray(R"("price":0.01,)") << 0.0 << true;
    QTest::newRow("0, even a free one") << QByteArray(R"("price":0,)") << 0.0 << true;
    QTest::newRow("no limit never asks") << QByteArray(R"("price":1000000,)") << -1.0 << false;
    QTest::newRow("no price never asks") << QByteArray() << 0.0 << false;
}

void TestRunCost::confirmationAboveTheLimit()
{
    QFETCH(QByteArray, price);
    QFETCH(double, limit);
    QFETCH(bool, asks);
    TQuietView view;
    TAnalysisSession session(view);
    session.SetProfile(Profile({"total", "intitle"}, price));
    TRowsDouble table({"nnnnnn", "nnnnnn"});
    const std::optional<TRunCost> cost = session.CostOf(table);
    QVERIFY(cost);
    QCOMPARE(cost->NeedsConfirmation(limit < 0 ? std::nullopt : std::optional<double>(limit)), asks);
}

void TestRunCost::windowAsksBeforeSpending_data()
{
    QTest::addColumn<QString>("limit");    // typed beside the Engine choice; "-" leaves the default
    QTest::addColumn<QByteArray>("price"); // profile fields
    QTest::addColumn<bool>("yes");         // the answer, where the window asks
    QTest::addColumn<QString>("question"); // empty: the window asks nothing
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("during");    // the outcome panel before the second question
    QTest::addColumn<QString>("after");     // and after the run
    QTest::addColumn<QByteArray>("stored"); // the limit's line in engine.ini; empty: none (the default)

    const QByteArray above = R"("price":100,"currency":"USD","priceAsOf":"2026-09-19",)"; // 12 questions: 1.20
    const QString asked = "This run asks 12 questions, about 1.20 USD (Priced engine, prices of 2026-09-19). Go on?";
    const QString during = "1 counted; 1 request, about 0.10 USD";
    const QString after = "12 counted; 12 requests, about 1.20 USD";
    QTest::newRow("above the default limit, Yes")
        << "-" << above << true << asked << 12 << during << after << QByteArray();
    QTest::newRow("above the default limit, No")
        << "-" << above << false << asked << 0 << QString() << QString() << QByteArray();
    QTest::newRow("below the default limit") << "-" << QByteArray(R"("price":50,"currency":"USD",)") << true
                                             << QString() << 12 << "1 counted; 1 request, about 0.05 USD"
                                             << "12 counted; 12 requests, about 0.60 USD" << QByteArray();
    QTest::newRow("a higher limit") << "5" << above << true << QString() << 12 << during << after
                                    << QByteArray("SpendingLimit=5.00");
    QTest::newRow("0 asks before a cheap run, No") << "0" << QByteArray(R"("price":1,"title":"Cheap",)") << false
                                                   << "This run asks 12 questions, about 0.01 (Cheap). Go on?" << 0
                                                   << QString() << QString() << QByteArray("SpendingLimit=0.00");
    QTest::newRow("empty never asks") << "" << QByteArray(R"("price":100000,"currency":"EUR",)") << true << QString()
                                      << 12 << "1 counted; 1 request, about 100.00 EUR"
                                      << "12 counted; 12 requests, about 1,200.00 EUR" << QByteArray("SpendingLimit=");
    QTest::newRow("no price: no question, the counts as before")
        << "0" << QByteArray() << true << QString() << 12 << "1 counted"
        << "12 counted" << QByteArray("SpendingLimit=0.00");
}

// Above the spending limit the window asks before the first request: Yes asks, No asks nothing.
// The limit is kept in engine.ini; the outcome panel says what the run has asked so far and about
// what it cost.
void TestRunCost::windowAsksBeforeSpending()
{
    QFETCH(QString, limit);
    QFETCH(QByteArray, price);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(int, requests);
    QFETCH(QString, during);
    QFETCH(QString, after);
    QFETCH(QByteArray, stored);
    KeepUpdateChecksLocal();
    QTemporaryDir dir;
    SetExecutableFolder(dir.path());
    TMessageBox::SetScripted(true);
    LoopbackHttpServer server;
    server.SetHandler(
        [](const LoopbackHttpServer::RawRequest&) { return LoopbackHttpServer::Response::Ok("{\"total\": 3}"); });
    QVERIFY(QDir(dir.path()).mkpath("engines"));
    const QByteArray title = price.contains("\"title\"") ? QByteArray() : QByteArray(R"("title":"Priced engine",)");
    QVERIFY(
        WriteBytes(dir.filePath("engines/priced.json"), ProfileJson(server.Url("/api"), AllColumns, title + price)));

    auto window = std::make_unique<TfrmMain>();
    QStringList panelBeforeQuestions;
    window->SetPacing(std::make_shared<TWatchedPacing>(
        [&] { panelBeforeQuestions.append(window->findChild<QLabel*>("OutcomeStatusPanel")->text()); }));
    window->findChild<QSpinBox*>("speDelays")->setValue(1); // so that every question waits its turn
    QCOMPARE(window->findChild<QLineEdit*>("edtSpendingLimit")->text(), QStringLiteral("1.00"));
    if (limit != "-") {
        window->findChild<QLineEdit*>("edtSpendingLimit")->setText(limit);
        emit window->findChild<QLineEdit*>("edtSpendingLimit")->editingFinished();
    }
    const int priced = window->findChild<QComboBox*>("cboEngine")->findData("priced");
    QVERIFY(priced >= 0);
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(priced);
    emit window->findChild<QComboBox*>("cboEngine")->activated(priced);
    window->FKeywords->AppendKeywords({"alpha", "beta"});
    window->btnSelectAllClick();
    TMessageBox::TakeShownMessages();
    TMessageBox::SetNextAnswers({yes ? TModalResult::mrYes : TModalResult::mrNo});
    window->btnSearchClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    if (question.isEmpty()) {
        QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown.first().Text));
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().Text, question);
        QVERIFY(shown.first().Type == TMsgDlgType::mtConfirmation);
        QVERIFY(shown.first().Buttons == TMsgDlgButtons::mbYesNo);
    }
    QCOMPARE(server.Requests().size(), requests);
    if (requests > 0) {
        QCOMPARE(panelBeforeQuestions.value(1), during);
        QCOMPARE(window->findChild<QLabel*>("OutcomeStatusPanel")->text(), after);
    } else {
        QVERIFY(!window->findChild<QLabel*>("OutcomeStatusPanel")->isVisible());
    }

    const QByteArray ini = ReadBytes(dir.filePath("engine.ini"));
    if (stored.isEmpty())
        QVERIFY2(!ini.contains("SpendingLimit"), ini.constData());
    else
        QVERIFY2(ini.contains(stored + "\r\n"), ini.constData());
    // The next start shows the limit that was kept.
    window.reset();
    auto again = std::make_unique<TfrmMain>();
    QCOMPARE(again->findChild<QLineEdit*>("edtSpendingLimit")->text(),
             limit == "-" ? QStringLiteral("1.00") : SpendingLimitText(*ReadSpendingLimit(limit)));
    again.reset();
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
}

QTEST_MAIN(TestRunCost)
#include "TestRunCost.moc"
