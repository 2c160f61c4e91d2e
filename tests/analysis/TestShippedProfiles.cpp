// The ready profiles of engines/, each through a whole analysis against a loopback twin of its
// service that answers in the shape the service documents: every request on the wire, every cell,
// a refused key and a refusal. The fake key goes into the requests and nowhere else: not into a
// status text, a reason, a message, the CSV export or this program's own output.

#include "SessionRig.h"

#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"

#include <QBuffer>
#include <QDirIterator>
#include <QMutex>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

using Response = LoopbackHttpServer::Response;

namespace {

// A login:password key (DataForSEO signs in with one) holding bytes an address must encode, and
// its forms on the wire, written out by hand: percent-encoded in an address, Base64 for Basic.
const QByteArray Key = "k3y.Login@e.test:S3cr+t/Pa%ss";
const QByteArray KeyInAddress = "k3y.Login%40e.test%3AS3cr%2Bt%2FPa%25ss";
const QByteArray KeyInBasic = "azN5LkxvZ2luQGUudGVzdDpTM2NyK3QvUGElc3M=";
// Parts of the key that survive percent-encoding, in lower case.
const QByteArray KeyLoginPart = "k3y.login";
const QByteArray KeyPasswordPart = "s3cr";

// A keyword as the grid holds it, and as the "form" encoding puts it into an address: whole, and
// with intitle: before every word.
struct TKeyword {
    QByteArray Caption;
    QByteArray Form;
    QByteArray IntitleEach;
};
const std::array<TKeyword, 3> Keywords = {{
    {"red+shoes 100%", "red%2Bshoes+100%25", "intitle%3Ared%2Bshoes+intitle%3A100%25"},
    {"caf\xC3\xA9 cr\xC3\xA8me", "caf%C3%A9+cr%C3%A8me", "intitle%3Acaf%C3%A9+intitle%3Acr%C3%A8me"},
    {"shoes", "shoes", "intitle%3Ashoes"},
}};
constexpr int RowCount = int(Keywords.size());

// A loopback twin of one service, as the service documents it.
struct TTwin {
    QString Profile;   // its file in engines/ without ".json"
    QByteArray Origin; // where the profile sends every question
    // The Authorization field of every request ({key}: the key, {key:basic}: its Base64); empty
    // for none.
    QByteArray Authorization;
    // Per column: "METHOD target", and for a POST a second line with the body. {q} is the keyword
    // in the address form, {q:intitle-each} the same with intitle: before every word, {key:url}
    // the key percent-encoded. Empty: the profile does not ask the column.
    std::array<QByteArray, ResultColumnCount> Requests;
    QString Answer;           // fixture: the documented answer with a count
    QByteArray CountInAnswer; // the count the fixture holds; each cell gets its own instead
    bool Grouped = false;     // the service writes the count with thousands separators
    QByteArray AdsCount;      // the sponsored links the fixture lists
    int KeyRefusedStatus = 0; // how the service refuses a key; 0 for a profile that takes none
    QString KeyRefusedAnswer; // fixture, empty for no body
    int RefusalStatus = 0;    // how it refuses to answer: a rate limit, a used-up plan, a challenge
    QString RefusalAnswer;    // fixture, empty for no body
};

const std::vector<TTwin>& Twins()
{
    static const std::vector<TTwin> twins = [] {
        const QByteArray serpapi = "GET /search.json?engine=google&q=";
        const QByteArray serpstack = "GET /search?access_key={key:url}&query=";
        const auto dataForSeo = [](const QByteArray& Keyword) {
            return "POST /v3/serp/google/organic/live/advanced\n[{\"keyword\":\"" + Keyword +
                   "\",\"language_code\":\"en\",\"location_code\":2840}]";
        };
        const QByteArray mojeek = "GET /search?fmt=json&api_key={key:url}&q=";
        const auto brightData = [](const QByteArray& Query) {
            return "POST /request\n{\"format\":\"raw\",\"url\":\"https://www.google.com/search?q=" + Query +
                   "&brd_json=1\",\"zone\":\"serp_api1\"}";
        };
        return std::vector<TTwin>{
            {"serpapi-google",
             "https://serpapi.com",
             {},
             {serpapi + "{q}&api_key={key:url}",
              serpapi + "inurl%3A{q}&api_key={key:url}",
              {},
              serpapi + "intitle%3A{q}&api_key={key:url}",
              serpapi + "allintitle%3A{q}&api_key={key:url}",
              serpapi + "{q}&api_key={key:url}"},
             "serpapi-google.json",
             "1230000",
             false,
             "2",
             401,
             "serpapi-google.key-refused.json",
             429,
             "serpapi-google.blocked.json"},
            {"serpstack-google",
             "https://api.serpstack.com",
             {},
             {serpstack + "{q}",
              serpstack + "inurl%3A{q}",
              {},
              serpstack + "intitle%3A{q}",
              serpstack + "allintitle%3A{q}",
              {}},
             "serpstack-google.json",
             "45600",
             false,
             {},
             200,
             "serpstack-google.key-refused.json",
             200,
             "serpstack-google.blocked.json"},
            {"dataforseo-google-live",
             "https://api.dataforseo.com",
             "Basic {key:basic}",
             {dataForSeo("{q}"),
              {},
              {},
              dataForSeo("intitle%3A{q}"),
              dataForSeo("allintitle%3A{q}"),
              dataForSeo("{q}")},
             "dataforseo-google-live.json",
             "789000",
             false,
             "2",
             401,
             "dataforseo-google-live.key-refused.json",
             200,
             "dataforseo-google-live.blocked.json"},
            {"mojeek-api",
             "https://www.mojeek.com",
             {},
             {mojeek + "{q}", {}, {}, mojeek + "intitle%3A{q}", mojeek + "{q:intitle-each}", {}},
             "mojeek-api.json",
             "112094",
             false,
             {},
             403,
             {},
             200,
             "mojeek-api.blocked.json"},
            {"brightdata-google",
             "https://api.brightdata.com",
             "Bearer {key}",
             {brightData("{q}"),
              brightData("inurl%3A{q}"),
              {},
              brightData("intitle%3A{q}"),
              brightData("allintitle%3A{q}"),
              {}},
             "brightdata-google.json",
             "2340000",
             false,
             {},
             401,
             "brightdata-google.key-refused.txt",
             429,
             {}},
            {"bing-html",
             "https://www.bing.com",
             {},
             {"GET /search?q={q}&setlang=en",
              "GET /search?q=inurl%3A{q}&setlang=en",
              {},
              "GET /search?q=intitle%3A{q}&setlang=en",
              {},
              {}},
             "bing-html.html",
             "9,870,000",
             true,
             {},
             0,
             {},
             200,
             "bing-html.blocked.html"},
        };
    }();
    return twins;
}

QByteArray Fixture(const QString& Name)
{
    return Name.isEmpty() ? QByteArray() : ReadBytes(TestDataPath(QStringLiteral("engines/") + Name));
}

bool Asks(const TTwin& Twin, int Column) { return !Twin.Requests[size_t(Column)].isEmpty(); }

int QuestionsPerRow(const TTwin& Twin)
{
    int questions = 0;
    for (int column = 0; column < ResultColumnCount; ++column) questions += Asks(Twin, column);
    return questions;
}

// Whether a text holds the key in any form it could take: as typed or percent-encoded in either
// case (its login and password parts are distinctive enough), or inside Base64 wherever it starts.
bool CarriesKey(const QByteArray& Text)
{
    const QByteArray lower = Text.toLower();
    if (lower.contains(KeyLoginPart) || lower.contains(KeyPasswordPart)) return true;
    for (int offset = 0; offset < 3; ++offset) {
        const QByteArray encoded = (QByteArray(offset, '\0') + Key).toBase64(QByteArray::OmitTrailingEquals);
        // The ends also depend on what surrounds the key.
        if (Text.contains(encoded.mid(4, encoded.size() - 8))) return true;
    }
    return false;
}
bool CarriesKey(const QString& Text) { return CarriesKey(Text.toUtf8()); }

// The key's forms on the wire, as the placeholders of TTwin::Requests name them; whatever is left
// of the key afterwards is in a form it must not take.
QByteArray Masked(QByteArray Text)
{
    return Text.replace(KeyInAddress, "{key:url}").replace(KeyInBasic, "{key:basic}").replace(Key, "{key}");
}

// What matters of a request, with the key masked: the request line's method and target, the
// Authorization and Content-Type fields, and the body.
QByteArray WireText(const LoopbackHttpServer::RawRequest& Request)
{
    QByteArray text = Request.Method + ' ' + Request.Target;
    if (Request.HasHeader("Authorization")) text += "\nAuthorization: " + Request.Header("Authorization");
    text += "\nContent-Type: " + Request.Header("Content-Type");
    if (!Request.Body.isEmpty()) text += '\n' + Request.Body;
    return Masked(text);
}

// The same for the question of Column about Keyword, as the service documents it.
QByteArray ExpectedWireText(const TTwin& Twin, int Column, const TKeyword& Keyword)
{
    QByteArray request = Twin.Requests[size_t(Column)];
    request.replace("{q:intitle-each}", Keyword.IntitleEach).replace("{q}", Keyword.Form);
    const qsizetype lineEnd = request.indexOf('\n');
    const QByteArray line = lineEnd < 0 ? request : request.left(lineEnd);
    const bool post = line.startsWith("POST ");
    QByteArray text = line;
    if (!Twin.Authorization.isEmpty()) text += "\nAuthorization: " + Twin.Authorization;
    text += QByteArray("\nContent-Type: ") + (post ? "application/json" : "text/html");
    if (lineEnd >= 0) text += '\n' + request.mid(lineEnd + 1);
    return text;
}

// Every cell its own count: the row in the hundred thousands, the column in the thousands.
QByteArray CountText(const TTwin& Twin, int Row, int Column)
{
    const QByteArray digits = QByteArray::number((Row + 1) * 100000 + (Column + 1) * 1000 + 17);
    return Twin.Grouped ? digits.left(digits.size() - 3) + ',' + digits.right(3) : digits;
}

// The count the twin answers the question of Column with: that of the first column asking the
// same (total and ads share a request; intitle and allintitle do for a single word at mojeek).
QByteArray ExpectedCellText(const TTwin& Twin, int Row, int Column)
{
    if (Column == int(TResultColumnId::Ads)) return Twin.AdsCount;
    const TKeyword& keyword = Keywords[size_t(Row)];
    int first = 0;
    while (ExpectedWireText(Twin, first, keyword) != ExpectedWireText(Twin, Column, keyword)) ++first;
    return CountText(Twin, Row, first);
}

QByteArray OldText(int Column) { return "o" + QByteArray::number(Column); }

Response Answer(int Status, const QString& FixtureName) { return Response::Error(Status, Fixture(FixtureName)); }

// Every message the program logs meanwhile, passed on to the test log unless it holds the key.
class TMessageCapture {
public:
    TMessageCapture()
    {
        Active = this;
        FPrevious = qInstallMessageHandler(&Handle);
    }
    ~TMessageCapture()
    {
        qInstallMessageHandler(FPrevious);
        Active = nullptr;
    }
    QStringList Messages() const
    {
        const QMutexLocker lock(&FMutex);
        return FMessages;
    }

private:
    static void Handle(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
    {
        TMessageCapture* self = Active;
        if (!self) return;
        {
            const QMutexLocker lock(&self->FMutex);
            self->FMessages.append(Text);
        }
        if (self->FPrevious)
            self->FPrevious(Type, Context, CarriesKey(Text) ? QStringLiteral("(a message holding the key)") : Text);
    }
    static inline TMessageCapture* Active = nullptr;
    QtMessageHandler FPrevious = nullptr;
    mutable QMutex FMutex;
    QStringList FMessages;
};

// A run of one shipped profile against its twin: the profile file copied with its address
// pointed at the loopback server, and the three keywords with old texts in every cell.
struct TTwinRun {
    const TTwin& Twin;
    LoopbackHttpServer Server;
    TSessionRig Rig{Server};
    TEngineProfile Profile;
    TMessageCapture Capture;

    explicit TTwinRun(const TTwin& Service) : Twin(Service)
    {
        for (const TKeyword& keyword : Keywords) Rig.AddRow(keyword.Caption, {"o0", "o1", "o2", "o3", "o4", "o5"});
    }

    // The copy of the shipped file with Origin, and only Origin, turned into the server's address.
    void LoadProfile()
    {
        QByteArray text = ReadBytes(ENGINES_DIR "/" + Twin.Profile + ".json");
        const QByteArray origin = Twin.Origin + '/';
        const qsizetype questions = text.count(origin);
        text.replace(origin, Server.Url("/"));
        QVERIFY(QDir().mkpath(Rig.EnginesFolder()));
        QVERIFY(WriteFile(Rig.EnginesFolder() + '/' + Twin.Profile + ".json", text));
        TProfileLoad load = LoadEngineProfile(Twin.Profile, {Rig.EnginesFolder()}, {});
        QVERIFY2(load, qPrintable(load.ErrorText));
        Profile = std::move(*load);
        // Every question went to the service's documented address, and each column the twin
        // expects is asked.
        QCOMPARE(qsizetype(Profile.Queries.size()), questions);
        QCOMPARE(int(Profile.Queries.size()), QuestionsPerRow(Twin));
        for (const TEngineQuery& query : Profile.Queries) {
            QVERIFY(query.Url.startsWith(Server.Url("/")));
            QVERIFY2(Asks(Twin, query.Column), ResultColumns[size_t(query.Column)].Name);
        }
        Rig.Session.SetProfile(Profile);
        Rig.Session.SetKey(Key);
    }

    QByteArrayList SortedWireTexts() const
    {
        QByteArrayList texts;
        for (const auto& request : Server.Requests()) texts.append(WireText(request));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    const TFakeRow& Row(int Position) const { return Rig.Rows.Rows[size_t(Position)]; }
};

QByteArrayList SortedExpectedWireTexts(const TTwin& Twin)
{
    QByteArrayList texts;
    for (const TKeyword& keyword : Keywords)
        for (int column = 0; column < ResultColumnCount; ++column)
            if (Asks(Twin, column)) texts.append(ExpectedWireText(Twin, column, keyword));
    std::sort(texts.begin(), texts.end());
    // A request that answers several questions is sent once.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// The tally of a run of the three keywords whose every request had Outcome: the requests, and the
// cells filled from an answer to a request shared with another question.
QString TallyText(const TTwin& Twin, const char* Outcome)
{
    const qsizetype requests = SortedExpectedWireTexts(Twin).size();
    const qsizetype shared = RowCount * QuestionsPerRow(Twin) - requests;
    QString text = QStringLiteral("%1 %2").arg(requests).arg(QLatin1String(Outcome));
    if (shared > 0)
        text += QStringLiteral(", %1 %2 from a shared answer")
                    .arg(shared)
                    .arg(shared == 1 ? "cell filled" : "cells filled");
    return text;
}

// The key went nowhere on the wire but where the service documents it: every request holds it in
// exactly the fields WireText shows (Masked leaves no other trace), and in no other header.
void CheckKeyOnlyWhereDocumented(const LoopbackHttpServer& Server)
{
    for (const auto& request : Server.Requests()) {
        const QByteArray raw = Masked(request.Raw);
        QVERIFY2(!CarriesKey(raw), "a request carries the key in a form the service does not take");
        QCOMPARE(raw.count("{key"), WireText(request).count("{key"));
    }
}

// Everything the run showed or wrote, the grid exported as CSV with the status columns, and every
// file of the program's folder hold no trace of the key.
void CheckKeyNowhereElse(const TTwinRun& Run, const TRunResult& Result)
{
    const auto clean = [](const QString& Text, const char* Where) { QVERIFY2(!CarriesKey(Text), Where); };
    for (const QString& text : Run.Rig.View.StatusTexts) clean(text, "a status text");
    for (const QString& text : Run.Rig.View.Tallies) clean(text, "a tally");
    for (const QString& text : Run.Capture.Messages()) clean(text, "a logged message");
    clean(Result->BlockedWarning, "the warning");
    clean(Result.ErrorText, "the error");
    for (int row = 0; row < RowCount; ++row)
        for (const TCellResult& cell : Run.Row(row).Results) clean(cell.Reason, "a cell's reason");

    TKeywordModel model;
    QByteArrayList captions;
    for (const TKeyword& keyword : Keywords) captions.append(keyword.Caption);
    model.AppendKeywords(captions);
    model.SelectAll();
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column) {
            model.SetSubItem(row, column, Run.Row(row).SubItems[size_t(column)]);
            model.SetCellResult(row, column, Run.Row(row).Results[size_t(column)]);
        }
    QBuffer csv;
    QVERIFY(csv.open(QIODevice::WriteOnly));
    QStringList headers = {QStringLiteral("Keyword")};
    for (const TResultColumn& column : ResultColumns) headers.append(QLatin1String(column.Caption));
    QVERIFY(WriteCsvExport(csv, model, headers, StatusColumnsOf(model)));
    QVERIFY2(!CarriesKey(csv.data()), "the CSV export");
    // Each row's status columns as the cells have them: a column the profile does not ask stays
    // not asked in the export too.
    const QByteArrayList lines = csv.data().split('\n');
    for (int row = 0; row < RowCount; ++row) {
        QByteArrayList words;
        for (const TCellResult& cell : Run.Row(row).Results) words.append(OutcomeWord(cell.Outcome).toLatin1());
        QVERIFY(lines[row + 1].endsWith(",\"" + words.join("\",\"") + "\"\r"));
    }

    QDirIterator files(Run.Rig.Folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!CarriesKey(path) && !CarriesKey(ReadBytes(path)), "a file of the program's folder");
    }
}

// The twin's request for a German market in German, in the parameters each service documents:
// the default request with the country and the language added, or put in place of the defaults.
QByteArray WithGermanMarket(const TTwin& Twin, QByteArray Wire)
{
    if (Twin.Profile.startsWith(QLatin1String("dataforseo")))
        return Wire.replace("\"language_code\":\"en\",\"location_code\":2840",
                            "\"language_code\":\"de\",\"location_code\":2276");
    if (Twin.Profile == QLatin1String("brightdata-google"))
        return Wire.replace("&brd_json=1\"", "&brd_json=1&gl=de&hl=de\"");
    if (Twin.Profile == QLatin1String("bing-html")) return Wire.replace("&setlang=en", "&setlang=de");
    const QByteArray added = Twin.Profile == QLatin1String("mojeek-api") ? "&rb=DE&lb=de" : "&gl=de&hl=de";
    return Wire.insert(Wire.indexOf('\n'), added);
}

void AddTwinRows(bool KeyedOnly)
{
    QTest::addColumn<int>("twin");
    for (size_t i = 0; i < Twins().size(); ++i)
        if (!KeyedOnly || Twins()[i].KeyRefusedStatus != 0) QTest::newRow(qPrintable(Twins()[i].Profile)) << int(i);
}

} // namespace

class TestShippedProfiles : public QObject {
    Q_OBJECT
private slots:
    void everyShippedProfileHasATwin();
    void wholeRun_data() { AddTwinRows(false); }
    void wholeRun();
    void refusedKeyEndsTheRun_data() { AddTwinRows(true); }
    void refusedKeyEndsTheRun();
    void refusalIsBlocked_data() { AddTwinRows(false); }
    void refusalIsBlocked();
    void requestsPerKeyword_data();
    void requestsPerKeyword();
    void chosenMarketOnTheWire_data() { AddTwinRows(false); }
    void chosenMarketOnTheWire();
};

void TestShippedProfiles::everyShippedProfileHasATwin()
{
    QStringList expected;
    for (const TTwin& twin : Twins()) expected.append(twin.Profile + ".json");
    // Two steps (a task, then its result): no run can ask it yet.
    expected.append(QStringLiteral("dataforseo-google-queue.json"));
    expected.sort();
    QCOMPARE(QDir(ENGINES_DIR).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name), expected);
}

void TestShippedProfiles::wholeRun()
{
    QFETCH(int, twin);
    const TTwin& service = Twins()[size_t(twin)];
    // Each expected request gets the documented answer with its own cell's count; any other
    // request is a 404, which fails its cell.
    const QByteArray answer = Fixture(service.Answer);
    QCOMPARE(answer.count(service.CountInAnswer), qsizetype(1));
    std::map<QByteArray, QByteArray> answers;
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column)
            if (Asks(service, column))
                // A question asked twice (total and ads on one request) gets the total's count.
                answers.try_emplace(ExpectedWireText(service, column, Keywords[size_t(row)]),
                                    QByteArray(answer).replace(service.CountInAnswer, CountText(service, row, column)));
    TTwinRun run(service);
    run.Server.SetHandler([answers](const LoopbackHttpServer::RawRequest& Request) {
        const auto found = answers.find(WireText(Request));
        return found != answers.end() ? Response::Ok(found->second) : Response::Error(404, "not a documented request");
    });
    run.LoadProfile();
    if (QTest::currentTestFailed()) return;
    const TRunResult result = run.Rig.Run();

    QVERIFY2(result && result->BlockedWarning.isEmpty(), qPrintable(result->BlockedWarning + result.ErrorText));
    QCOMPARE(run.SortedWireTexts(), SortedExpectedWireTexts(service));
    CheckKeyOnlyWhereDocumented(run.Server);
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column) {
            const TCellResult& cell = run.Row(row).Results[size_t(column)];
            const QByteArray& text = run.Row(row).SubItems[size_t(column)];
            if (Asks(service, column)) {
                QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::Counted));
                QCOMPARE(text, ExpectedCellText(service, row, column));
            } else {
                QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::NotAsked));
                QCOMPARE(text, OldText(column));
            }
        }
    QCOMPARE(run.Rig.Session.Tally().Text(), TallyText(service, "counted"));
    // The address shown while asking has the key as ***.
    const QStringList shown = run.Rig.View.StatusTexts.filter(QLatin1String(StatusGettingUrl));
    QCOMPARE(shown.size(), SortedExpectedWireTexts(service).size()); // one for each request
    if (service.Requests[0].contains("{key:url}"))
        for (const QString& text : shown) QVERIFY(text.contains(QLatin1String("=***")));
    CheckKeyNowhereElse(run, result);
}

void TestShippedProfiles::refusedKeyEndsTheRun()
{
    QFETCH(int, twin);
    const TTwin& service = Twins()[size_t(twin)];
    TTwinRun run(service);
    const Response refusal = Answer(service.KeyRefusedStatus, service.KeyRefusedAnswer);
    run.Server.SetHandler([refusal](const auto&) { return refusal; });
    run.LoadProfile();
    if (QTest::currentTestFailed()) return;
    const TRunResult result = run.Rig.Run();

    QVERIFY(FailedAs(result, TRunFailure::KeyRefused));
    QCOMPARE(result.ErrorText, KeyRefusedText(run.Profile.Title));
    // No question starts after the refusal: at most the first ones in flight together went out,
    // and each is one the service documents.
    const QByteArrayList sent = run.SortedWireTexts();
    QVERIFY(!sent.isEmpty() && sent.size() <= run.Profile.Parallel);
    const QByteArrayList documented = SortedExpectedWireTexts(service);
    for (const QByteArray& text : sent) QVERIFY2(documented.contains(text), text.constData());
    CheckKeyOnlyWhereDocumented(run.Server);

    // The refusal fails its cell with the reason and ends the run: a question in flight with it
    // gets its own answer (the same refusal), every other cell is not asked and keeps its text.
    int refused = 0;
    int answered = 0;
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column) {
            const TCellResult& cell = run.Row(row).Results[size_t(column)];
            if (cell.Outcome != TCellOutcome::NotAsked) ++answered;
            if (cell.Outcome == TCellOutcome::Failed) {
                QCOMPARE(cell.Reason, QString::fromLatin1(KeyRefusedReason));
                QCOMPARE(cell.HttpStatus, service.KeyRefusedStatus);
                ++refused;
            } else {
                QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::NotAsked));
            }
            QCOMPARE(run.Row(row).SubItems[size_t(column)], OldText(column));
            if (row == RowCount - 1 || !Asks(service, column))
                QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::NotAsked));
        }
    // Every question whose request went out was answered with the refusal; none was cut off.
    int sentQuestions = 0;
    for (const TKeyword& keyword : Keywords)
        for (int column = 0; column < ResultColumnCount; ++column)
            sentQuestions += Asks(service, column) && sent.contains(ExpectedWireText(service, column, keyword));
    QCOMPARE(refused, sentQuestions);
    QCOMPARE(answered, sentQuestions);
    CheckKeyNowhereElse(run, result);
}

void TestShippedProfiles::refusalIsBlocked()
{
    QFETCH(int, twin);
    const TTwin& service = Twins()[size_t(twin)];
    TTwinRun run(service);
    const Response refusal = Answer(service.RefusalStatus, service.RefusalAnswer);
    run.Server.SetHandler([refusal](const auto&) { return refusal; });
    run.LoadProfile();
    if (QTest::currentTestFailed()) return;
    const TRunResult result = run.Rig.Run();

    // Every question is asked (the profiles go on after a refusal), refused, and keeps its text.
    QVERIFY(result && result->BlockedWarning.isEmpty());
    QCOMPARE(run.SortedWireTexts(), SortedExpectedWireTexts(service));
    CheckKeyOnlyWhereDocumented(run.Server);
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column) {
            const TCellResult& cell = run.Row(row).Results[size_t(column)];
            QCOMPARE(run.Row(row).SubItems[size_t(column)], OldText(column));
            if (!Asks(service, column)) {
                QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::NotAsked));
                continue;
            }
            QCOMPARE(OutcomeWord(cell.Outcome), OutcomeWord(TCellOutcome::Blocked));
            QCOMPARE(cell.HttpStatus, service.RefusalStatus);
            QVERIFY(!cell.Reason.isEmpty());
        }
    QCOMPARE(run.Rig.Session.Tally().Text(), TallyText(service, "blocked"));
    CheckKeyNowhereElse(run, result);
}

void TestShippedProfiles::requestsPerKeyword_data()
{
    // Requests on the wire for the rows of one run: "before" is one request per question (how
    // every profile asked until questions with equal requests shared one), "after" what is sent.
    QTest::addColumn<int>("twin");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const auto twinOf = [](const char* Profile) {
        for (size_t i = 0; i < Twins().size(); ++i)
            if (Twins()[i].Profile == QLatin1String(Profile)) return int(i);
        return -1;
    };
    const QByteArrayList two = {"red shoes"};
    const QByteArrayList one = {"shoes"};
    const QByteArrayList twice = {"red shoes", "blue hats", "red shoes"};
    QTest::newRow("serpapi-google: total and ads") << twinOf("serpapi-google") << two << 5 << 4;
    QTest::newRow("serpstack-google") << twinOf("serpstack-google") << two << 4 << 4;
    QTest::newRow("dataforseo-google-live: total and ads") << twinOf("dataforseo-google-live") << two << 4 << 3;
    QTest::newRow("mojeek-api: two words") << twinOf("mojeek-api") << two << 3 << 3;
    QTest::newRow("mojeek-api: one word, intitle is allintitle") << twinOf("mojeek-api") << one << 3 << 2;
    QTest::newRow("brightdata-google") << twinOf("brightdata-google") << two << 4 << 4;
    QTest::newRow("bing-html") << twinOf("bing-html") << two << 3 << 3;
    QTest::newRow("serpapi-google: a keyword listed twice") << twinOf("serpapi-google") << twice << 15 << 8;
    QTest::newRow("mojeek-api: a keyword listed twice") << twinOf("mojeek-api") << twice << 9 << 6;
}

void TestShippedProfiles::requestsPerKeyword()
{
    QFETCH(int, twin);
    QFETCH(QByteArrayList, rows);
    QFETCH(int, before);
    QFETCH(int, after);
    QVERIFY(twin >= 0);
    const TTwin& service = Twins()[size_t(twin)];
    // Every request gets the documented answer with a count of its own: each cell shows whose
    // answer filled it.
    const QByteArray answer = Fixture(service.Answer);
    int answered = 0;
    TTwinRun run(service);
    run.Rig.Rows.Rows.clear();
    for (const QByteArray& caption : rows) run.Rig.AddRow(caption);
    run.Server.SetHandler([&](const LoopbackHttpServer::RawRequest&) {
        ++answered;
        return Response::Ok(QByteArray(answer).replace(service.CountInAnswer, CountText(service, answered, 0)));
    });
    run.LoadProfile();
    if (QTest::currentTestFailed()) return;
    const std::optional<TRunCost> cost = run.Rig.Session.CostOf(run.Rig.Rows);
    const TRunResult result = run.Rig.Run();

    QVERIFY2(result, qPrintable(result.ErrorText));
    QCOMPARE(QuestionsPerRow(service) * int(rows.size()), before);
    QCOMPARE(int(run.Server.Requests().size()), after);
    QVERIFY(cost);
    QCOMPARE(cost->Questions, qint64(after)); // the estimate counts what is sent
    // The one answer fills every cell of its request, read by each cell's own rule: cells of one
    // request hold one count, and every row of a keyword listed twice the same counts.
    std::map<QByteArray, QByteArray> countOfRequest; // by wire text
    for (size_t row = 0; row < rows.size(); ++row) {
        const QByteArray form = QByteArray(rows[qsizetype(row)]).replace(' ', '+');
        const TKeyword keyword{rows[qsizetype(row)], form, "intitle%3A" + QByteArray(form).replace("+", "+intitle%3A")};
        for (int column = 0; column < ResultColumnCount; ++column) {
            if (!Asks(service, column)) continue;
            const TFakeRow& cells = run.Row(int(row));
            QCOMPARE(OutcomeWord(cells.Results[size_t(column)].Outcome), OutcomeWord(TCellOutcome::Counted));
            const QByteArray& text = cells.SubItems[size_t(column)];
            if (column == int(TResultColumnId::Ads)) {
                QCOMPARE(text, service.AdsCount);
                continue;
            }
            const auto found = countOfRequest.try_emplace(ExpectedWireText(service, column, keyword), text).first;
            QCOMPARE(text, found->second);
        }
    }
    // Distinct requests gave distinct counts: as many counts as requests with a count column.
    std::set<QByteArray> counts;
    for (const auto& [request, text] : countOfRequest) counts.insert(text);
    QCOMPARE(counts.size(), countOfRequest.size());
    const QString tally = run.Rig.View.Tallies.isEmpty() ? QString() : run.Rig.View.Tallies.last();
    if (after < before)
        QVERIFY2(tally.contains(QStringLiteral("%1 cell").arg(before - after)) &&
                     tally.contains(QStringLiteral("from a shared answer")),
                 qPrintable(tally));
    else
        QVERIFY2(!tally.contains(QStringLiteral("shared")), qPrintable(tally));
}

void TestShippedProfiles::chosenMarketOnTheWire()
{
    QFETCH(int, twin);
    const TTwin& service = Twins()[size_t(twin)];
    // Only the documented requests for the chosen market are answered; the default ones are 404s.
    const QByteArray answer = Fixture(service.Answer);
    std::map<QByteArray, QByteArray> answers;
    QByteArrayList expected;
    for (const QByteArray& wire : SortedExpectedWireTexts(service)) {
        expected.append(WithGermanMarket(service, wire));
        QVERIFY2(expected.last() != wire, wire.constData());
        answers.emplace(expected.last(), answer);
    }
    std::sort(expected.begin(), expected.end());
    TTwinRun run(service);
    run.Server.SetHandler([answers](const LoopbackHttpServer::RawRequest& Request) {
        const auto found = answers.find(WireText(Request));
        return found != answers.end() ? Response::Ok(found->second) : Response::Error(404, "not a documented request");
    });
    run.LoadProfile();
    if (QTest::currentTestFailed()) return;
    TEngineProfile profile = run.Profile;
    const QString country = profile.AsksCountry ? QStringLiteral("de") : QString();
    const TResult<> chosen = ChooseMarket(profile, country, QStringLiteral("de"));
    QVERIFY2(chosen, qPrintable(chosen.ErrorText));
    run.Rig.Session.SetProfile(profile);
    const std::optional<TRunCost> cost = run.Rig.Session.CostOf(run.Rig.Rows);
    const TRunResult result = run.Rig.Run();

    QVERIFY2(result, qPrintable(result.ErrorText));
    QCOMPARE(run.SortedWireTexts(), expected);
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < ResultColumnCount; ++column)
            if (Asks(service, column))
                QCOMPARE(OutcomeWord(run.Row(row).Results[size_t(column)].Outcome), OutcomeWord(TCellOutcome::Counted));
    QVERIFY(cost);
    QVERIFY2(cost->Text().endsWith(country.isEmpty() ? QStringLiteral(" for de.") : QStringLiteral(" for de, de.")),
             qPrintable(cost->Text()));
    CheckKeyOnlyWhereDocumented(run.Server);
}

QTEST_GUILESS_MAIN(TestShippedProfiles)
#include "TestShippedProfiles.moc"
