// The window's country and language beside the Engine choice: where they sit, what they list for
// a profile, what Analyze then asks, how engine.ini keeps them per profile, and the refusal of a
// stored code the profile cannot send. Runs go to a loopback server.

#include "LoopbackHttpServer.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "analysis/AnalysisSession.h"
#include "analysis/Pacing.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// Drives the real main window through its engine, country and language boxes and checks what
// reaches engine.ini and the wire. init() starts a loopback server for each test, the tests that
// need other profiles write them into the fixture's folder before building a window, and Window()
// points that window at the server. A choice goes through Choose(), a run through
// btnSearchClick(), and the server's recorded requests then show which codes were sent. The
// fixture's FWindow owns the window, so a reference from Window() is dead once FWindow is reset.
class TestMarketWindow : public QObject, private TWindowFixture {
    Q_OBJECT

private:
    // Ends in a slash, so callers append a relative name such as "engine.ini" directly.
    QString Folder() const { return FDir->path() + QLatin1Char('/'); }
    TfrmMain& Window();
    // "market": the total question at the loopback server with the optional country and language;
    // "mapped": the same with a map of two countries and defaults, as DataForSEO's profiles have.
    void WriteProfiles();
    void Choose(QComboBox& Combo, const QString& Code);

private slots:
    void init();
    void cleanup();
    void besideTheEngineOnTheButtonLine();
    void listsWhatTheProfileCanSend();
    void chosenMarketIsAskedAndKeptPerProfile();
    void storedCodeTheMapLacksRefusesAnalyze();
};

namespace {

// Reads the item data, which holds the code, and not the visible text. The order of the box is
// kept, so the default entry with its empty code comes out first.
QStringList ItemCodes(const QComboBox& Combo)
{
    QStringList codes;
    for (int i = 0; i < Combo.count(); ++i) codes.append(Combo.itemData(i).toString());
    return codes;
}

} // namespace

TfrmMain& TestMarketWindow::Window()
{
    return ShowWindow([this](TfrmMain& Made) {
        Made.SearchHost = ServerHost();
        Made.SetPacing(std::make_shared<TNoWait>());
    });
}

// Written anew for each test because the URLs hold the loopback server's address. The tests call
// it before Window(), so the files are there when the window is built.
void TestMarketWindow::WriteProfiles()
{
    QVERIFY(QDir(Folder()).mkpath("engines"));
    // The param form supplies the separator and the name as well as the value: with "gb" and "en"
    // chosen the query ends in "&gl=gb&hl=en". That is why no "&" stands before the placeholders.
    const QByteArray url = FServer->Url("/api?q={keyword}{country:param(gl)}{language:param(hl)}");
    const QByteArray query = R"([{"column": "total", "url": ")" + url + R"("}])";
    QVERIFY(WriteBytes(Folder() + "engines/market.json",
                       R"({"name": "market", "count": {"json": "/total"}, "queries": )" + query + "}"));
    // Here the URL spells out loc= and lang= itself. The map turns a country into the number sent,
    // so "gb" goes out as loc=2826, while the language has no map and its code is sent unchanged.
    QVERIFY(WriteBytes(Folder() + "engines/mapped.json",
                       R"({"name": "mapped", "count": {"json": "/total"}, "queries": [{"column": "total", "url": ")" +
                           FServer->Url("/api?q={keyword}&loc={country}&lang={language}") +
                           R"("}], "country": {"default": "us", "map": {"us": 2840, "gb": 2826}},
                              "language": {"default": "en"}})"));
}

// Picks an entry as a user would. An empty code selects the default entry. A failed check in here
// returns only from this helper; the calling test runs on, marked as failed.
void TestMarketWindow::Choose(QComboBox& Combo, const QString& Code)
{
    // findData gives -1 for a code the box does not list, and setCurrentIndex(-1) would silently
    // clear the selection, hence the check that names the code.
    const int index = Combo.findData(Code);
    QVERIFY2(index >= 0, qPrintable(Code));
    Combo.setCurrentIndex(index);
    // Qt emits activated only for a user's own choice, not for setCurrentIndex, so it is emitted
    // by hand to reach the window's handling of a choice.
    emit Combo.activated(index);
}

void TestMarketWindow::init()
{
    TWindowFixtureOptions options;
    // Prepare below uses FServer, so the server has to be asked for.
    options.Server = true;
    options.Prepare = [this] {
        // The profiles read their count from "/total", so a run against this answer puts 4321 in
        // the cell.
        FServer->SetHandler([](const auto&) { return LoopbackHttpServer::Response::Ok("{\"total\": 4321}"); });
    };
    SetUpWindowFixture(options);
}

void TestMarketWindow::cleanup() { TearDownWindowFixture(); }

// Right of the Engine box, on the top bar's button line, every control of the line apart from the
// next and all before the icon buttons at the right edge.
void TestMarketWindow::besideTheEngineOnTheButtonLine()
{
    TfrmMain& window = Window();
    // Listed from left to right; the loop below depends on this order.
    const QList<QWidget*> line = {
        window.findChild<QPushButton*>("btnAbout"),    window.findChild<QLabel*>("lblEngine"),
        window.findChild<QComboBox*>("cboEngine"),     window.findChild<QComboBox*>("cboCountry"),
        window.findChild<QComboBox*>("cboLanguage"),   window.findChild<QPushButton*>("btnEngineKey"),
        window.findChild<QLabel*>("lblSpendingLimit"), window.findChild<QLineEdit*>("edtSpendingLimit")};
    // QRect::right() is x + width - 1: a control at x 100 and 50 wide ends at 149, so a neighbour
    // starting at 150 passes and one at 149 overlaps and fails.
    int right = window.findChild<QPushButton*>("btnMakeMoney")->geometry().right();
    for (QWidget* control : line) {
        // Positions are relative to the parent, so they can be compared only while the controls
        // share one.
        QCOMPARE(control->parentWidget(), window.findChild<QWidget*>("bsSkinPanel1"));
        QCOMPARE(control->y(), window.findChild<QPushButton*>("btnAbout")->y());
        QCOMPARE(control->height(), window.findChild<QPushButton*>("btnAbout")->height());
        QVERIFY2(control->x() > right, qPrintable(control->objectName()));
        right = control->geometry().right();
    }
    QVERIFY(right < window.findChild<QToolButton*>("btnNews")->x());
    // The built-in profile asks by neither.
    QVERIFY(!window.findChild<QComboBox*>("cboCountry")->isEnabled());
    QVERIFY(!window.findChild<QComboBox*>("cboLanguage")->isEnabled());
}

void TestMarketWindow::listsWhatTheProfileCanSend()
{
    WriteProfiles();
    TfrmMain& window = Window();
    const int mapped = window.findChild<QComboBox*>("cboEngine")->findData(QStringLiteral("mapped"));
    window.findChild<QComboBox*>("cboEngine")->setCurrentIndex(mapped);
    emit window.findChild<QComboBox*>("cboEngine")->activated(mapped);
    // The profile's default first, then its map's countries; any language of ISO 639-1.
    QVERIFY(window.findChild<QComboBox*>("cboCountry")->isEnabled());
    // "us" is offered twice in effect: as the default entry with an empty code, and under its own
    // code. "gb" comes before "us" although the profile's map names "us" first.
    QCOMPARE(ItemCodes(*window.findChild<QComboBox*>("cboCountry")), (QStringList{QString(), "gb", "us"}));
    QCOMPARE(window.findChild<QComboBox*>("cboCountry")->itemText(0), QStringLiteral("(us)"));
    QCOMPARE(window.findChild<QComboBox*>("cboLanguage")->itemText(0), QStringLiteral("(en)"));
    QVERIFY(ItemCodes(*window.findChild<QComboBox*>("cboLanguage")).contains(QStringLiteral("de")));
    // The list holds two-letter codes; "eng" is a three-letter form of English.
    QVERIFY(!ItemCodes(*window.findChild<QComboBox*>("cboLanguage")).contains(QStringLiteral("eng")));
    QCOMPARE(window.findChild<QComboBox*>("cboCountry")->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("United Kingdom"));
}

void TestMarketWindow::chosenMarketIsAskedAndKeptPerProfile()
{
    WriteProfiles();
    TfrmMain& window = Window();
    const int market = window.findChild<QComboBox*>("cboEngine")->findData(QStringLiteral("market"));
    window.findChild<QComboBox*>("cboEngine")->setCurrentIndex(market);
    emit window.findChild<QComboBox*>("cboEngine")->activated(market);
    QCOMPARE(window.findChild<QComboBox*>("cboCountry")->itemText(0),
             QStringLiteral("-")); // nothing is sent by default
    Choose(*window.findChild<QComboBox*>("cboCountry"), QStringLiteral("gb"));
    Choose(*window.findChild<QComboBox*>("cboLanguage"), QStringLiteral("en"));
    // Read while the window is still open: a choice is stored when it is made, not at closing.
    const QByteArray ini = ReadBytes(Folder() + "engine.ini");
    QVERIFY2(ini.contains("[Country]\r\nmarket=gb\r\n[Language]\r\nmarket=en\r\n"), ini.constData());

    // During the run another country is refused, as another engine is: the run's choice stays.
    QString countryDuringRun;
    FServer->SetHandler([this, &countryDuringRun](const LoopbackHttpServer::RawRequest&) {
        // Choose() also needs "de" to be listed, which it is here since "market" has no country
        // map. The box is read straight after, so the refusal must have put "gb" back by the time
        // activated returns.
        Choose(*FWindow->findChild<QComboBox*>("cboCountry"), QStringLiteral("de"));
        countryDuringRun = FWindow->findChild<QComboBox*>("cboCountry")->currentData().toString();
        return LoopbackHttpServer::Response::Ok("{\"total\": 4321}");
    });
    window.FKeywords->AppendKeywords({"red shoes", "blue hats"});
    window.FKeywords->SelectAll();
    window.btnSearchClick();
    // Two keywords times the profile's single query.
    QCOMPARE(FServer->Requests().size(), 2);
    QCOMPARE(FServer->Requests().front().Target, QByteArray("/api?q=red+shoes&gl=gb&hl=en"));
    QCOMPARE(FServer->Requests().back().Target, QByteArray("/api?q=blue+hats&gl=gb&hl=en"));
    QCOMPARE(window.FKeywords->CellText(0, 1), QByteArray("4321"));
    QCOMPARE(countryDuringRun, QStringLiteral("gb"));
    // The handler ran once per request, so the first message is enough. Taking the messages also
    // empties the list, which the last check of this test relies on. value(0) yields an empty
    // message if none was shown, so the check fails without an out-of-range access.
    QVERIFY(TMessageBox::TakeShownMessages().value(0).Text.startsWith(
        QStringLiteral("You can't change the search engine while")));
    // The refused "de" must not have replaced the stored code either.
    QVERIFY(ReadBytes(Folder() + "engine.ini").contains("market=gb"));

    // Another profile keeps its own choice: the other one's default.
    const int mapped = window.findChild<QComboBox*>("cboEngine")->findData(QStringLiteral("mapped"));
    window.findChild<QComboBox*>("cboEngine")->setCurrentIndex(mapped);
    emit window.findChild<QComboBox*>("cboEngine")->activated(mapped);
    QCOMPARE(window.findChild<QComboBox*>("cboCountry")->currentData().toString(), QString());

    // A new window shows the stored choice for "market" again, and back to the default drops it.
    FWindow.reset();
    TfrmMain& again = Window();
    // "mapped" was the engine chosen last, so "market" has to be chosen again before its codes
    // show.
    const int marketAgain = again.findChild<QComboBox*>("cboEngine")->findData(QStringLiteral("market"));
    again.findChild<QComboBox*>("cboEngine")->setCurrentIndex(marketAgain);
    emit again.findChild<QComboBox*>("cboEngine")->activated(marketAgain);
    QCOMPARE(again.findChild<QComboBox*>("cboCountry")->currentData().toString(), QStringLiteral("gb"));
    QCOMPARE(again.findChild<QComboBox*>("cboLanguage")->currentData().toString(), QStringLiteral("en"));
    Choose(*again.findChild<QComboBox*>("cboCountry"), QString());
    // The country of "market" was the only entry, so the whole section goes with it.
    QVERIFY(!ReadBytes(Folder() + "engine.ini").contains("[Country]"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMarketWindow::storedCodeTheMapLacksRefusesAnalyze()
{
    WriteProfiles();
    // Written before the window is built, which then starts with this engine and country. "de" is
    // a real country code, but the map of "mapped" knows only "us" and "gb".
    QVERIFY(WriteBytes(Folder() + "engine.ini", "[Engine]\r\nProfile=mapped\r\n[Country]\r\nmapped=de\r\n"));
    TfrmMain& window = Window();
    QCOMPARE(window.ChosenEngine(), QStringLiteral("mapped"));
    QCOMPARE(window.findChild<QComboBox*>("cboCountry")->currentData().toString(),
             QStringLiteral("de")); // shown as stored
    window.FKeywords->AppendKeywords({"red shoes"});
    window.FKeywords->SetSelected(0, true);
    window.btnSearchClick();
    // The refusal comes before anything is sent, so no question is spent on it.
    QVERIFY(FServer->Requests().isEmpty());
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Text, QStringLiteral("The profile \"mapped\" has no code for the country \"de\" (its "
                                           "\"country\" map lacks it); choose another country or add it to the map."));
    // Choosing one of the map's countries lets Analyze ask.
    Choose(*window.findChild<QComboBox*>("cboCountry"), QStringLiteral("gb"));
    // The keyword is still selected from the first attempt.
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 1);
    // 2826 is the map's value for "gb"; "en" is the profile's default, as no language was chosen.
    QCOMPARE(FServer->Requests().front().Target, QByteArray("/api?q=red+shoes&loc=2826&lang=en"));
}

// Supplies main() with a QApplication, which the widgets need. The moc file follows because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMarketWindow)
#include "TestMarketWindow.moc"
