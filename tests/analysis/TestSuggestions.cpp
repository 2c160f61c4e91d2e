// Suggestion profiles, the expansion and the run that asks them: every ready profile against a
// twin of its service on 127.0.0.1, hostile answers, blocked sources, Stop, and the profile kinds
// in the folders beside the count profiles.

#include "LoopbackHttpServer.h"
#include "TestFiles.h"
#include "analysis/EngineProfile.h"
#include "analysis/KeywordExpansion.h"
#include "analysis/SuggestRun.h"
#include "util/HttpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

using Server = LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
// Lets QVariant hold a Response, which the "answer" column of hostileAnswers and its QFETCH need.
// The macro has to stand outside any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// A target without "?" gives an empty query. The "+" is replaced before anything is decoded, so a
// plus sign that was sent encoded survives: "q=a+b%2Bc" becomes "q=a%20b%2Bc", which Param then
// reads as "a b+c".
QUrlQuery QueryOf(const Server::RawRequest& Request)
{
    QByteArray target = Request.Target;
    const qsizetype question = target.indexOf('?');
    // A form's blank comes as "+", which QUrlQuery leaves as it is.
    return QUrlQuery(QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1).replace('+', "%20")));
}

// A missing parameter and an empty one both come back as an empty string, so the twins can test
// for absence with isEmpty().
QString Param(const Server::RawRequest& Request, const QString& Name)
{
    return QueryOf(Request).queryItemValue(Name, QUrl::FullyDecoded);
}

// Takes an array or an object. A value of another kind would come out as "{}", since toObject()
// gives an empty object for it.
QByteArray Json(const QJsonValue& Value)
{
    return Value.isArray() ? QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact);
}

// The OpenSearch shape Google (client=firefox), DuckDuckGo (type=list), Brave and Startpage answer in.
QByteArray OpenSearch(const QString& Asked, const QStringList& Suggestions)
{
    // For "red" and TwoFor's texts this gives ["red",["red one","red two"]]: the list is the
    // second element, which is why TestProfile reads it at "/1".
    return Json(QJsonArray{Asked, QJsonArray::fromStringList(Suggestions)});
}

// Stands for one service. Answer refuses a request that lacks what the service expects, so a wrong
// address in a ready profile shows up as an unanswered question in readyProfileAgainstItsTwin.
struct TTwin {
    QString Profile;
    // Written without a closing slash: TwinProfile adds one before it searches the profile's text.
    QByteArray Origin; // as the profile's address names the service
    // Compared whole with the request's path, so a closing slash such as the one in "/ac/" counts.
    QByteArray Path;
    QString KeywordParam;
    // The answer to a question for Asked, in the shape the service documents.
    std::function<Response(const Server::RawRequest&, const QString& Asked)> Answer;
    QStringList LocaleParams; // name=value pairs the address must carry
};

Response Plain(const QString& Asked, const QStringList& Suggestions)
{
    return Response::Ok(OpenSearch(Asked, Suggestions)).WithHeader("Content-Type", "application/json");
}

// Both texts begin with the question itself and differ from one question to the next. The Bing
// twin cuts them at the length of Asked, and the count of 54 keywords depends on no two answers
// overlapping.
QStringList TwoFor(const QString& Asked) { return {Asked + " one", Asked + " two"}; }

// Built at the first call and kept until the program ends, so tests may hold references into it
// and data rows may carry a plain index.
const std::vector<TTwin>& Twins()
{
    static const std::vector<TTwin> twins = {
        {"google-suggest",
         "https://suggestqueries.google.com",
         "/complete/search",
         "q",
         [](const Server::RawRequest& Request, const QString& Asked) {
             // The YouTube twin below has the same origin, path and keyword parameter; only "ds"
             // tells the two apart. It must therefore be absent here and "yt" there.
             if (Param(Request, "client") != "firefox" || !Param(Request, "ds").isEmpty()) return Response::Error(400);
             // Two more elements follow the list, so the profile has to pick its list by position
             // and not be disturbed by what comes after.
             return Response::Ok(Json(QJsonArray{Asked, QJsonArray::fromStringList(TwoFor(Asked)), QJsonArray{},
                                                 QJsonObject{{"google:suggesttype", QJsonArray{"QUERY", "QUERY"}}}}));
         },
         {"hl=en", "gl=us"}},
        {"youtube-suggest",
         "https://suggestqueries.google.com",
         "/complete/search",
         "q",
         [](const Server::RawRequest& Request, const QString& Asked) {
             if (Param(Request, "ds") != "yt" || Param(Request, "client") != "firefox") return Response::Error(400);
             return Plain(Asked, TwoFor(Asked));
         },
         {"hl=en", "gl=us"}},
        {"bing-suggest",
         "https://www.bing.com",
         "/AS/Suggestions",
         "qry",
         [](const Server::RawRequest& Request, const QString& Asked) {
             if (Param(Request, "cvid").size() != 32) return Response::Error(400);
             // The typed part is marked with U+E000 ... U+E001 in every suggestion.
             QJsonArray items;
             // For "shoes" the first item has "shoes one" in "t", while "q" holds the same text
             // with the two marks around "shoes". The test expects the text without marks.
             for (const QString& text : TwoFor(Asked))
                 items.append(
                     QJsonObject{{"q", QChar(0xE000) + Asked + QChar(0xE001) + text.mid(Asked.size())}, {"t", text}});
             return Response::Ok(Json(QJsonObject{{"s", items}}));
         },
         {"mkt=en-US"}},
        {"duckduckgo-suggest",
         "https://duckduckgo.com",
         "/ac/",
         "q",
         [](const Server::RawRequest& Request, const QString& Asked) {
             if (Param(Request, "type") != "list") return Response::Error(400);
             return Plain(Asked, TwoFor(Asked));
         },
         {}},
        {"brave-suggest",
         "https://search.brave.com",
         "/api/suggest",
         "q",
         [](const Server::RawRequest&, const QString& Asked) { return Plain(Asked, TwoFor(Asked)); },
         {}},
        {"qwant-suggest",
         "https://api.qwant.com",
         "/v3/suggest",
         "q",
         [](const Server::RawRequest&, const QString& Asked) {
             QJsonArray items;
             for (const QString& text : TwoFor(Asked)) items.append(QJsonObject{{"value", text}, {"suggestType", 12}});
             // The list sits two levels down, at "data" and then "items", with an empty "special"
             // list beside it.
             return Response::Ok(Json(QJsonObject{{"status", "success"},
                                                  {"data", QJsonObject{{"items", items}, {"special", QJsonArray{}}}}}));
         },
         {"locale=en_US"}},
        {"startpage-suggest",
         "https://www.startpage.com",
         "/suggestions",
         "q",
         [](const Server::RawRequest& Request, const QString& Asked) {
             // Startpage gives nothing to a client without a browser's User-Agent.
             if (!Request.Header("User-Agent").startsWith("Mozilla/5.0")) return Response::Error(204);
             if (Param(Request, "format") != "opensearch") return Response::Error(400);
             return Plain(Asked, TwoFor(Asked));
         },
         {}},
        {"amazon-suggest",
         "https://completion.amazon.com",
         "/api/2017/suggestions",
         "prefix",
         [](const Server::RawRequest& Request, const QString& Asked) {
             // Both parameters are required: some value for "mid", and exactly "aps" for "alias".
             if (Param(Request, "mid").isEmpty() || Param(Request, "alias") != "aps") return Response::Error(400);
             QJsonArray items;
             for (const QString& text : TwoFor(Asked))
                 items.append(QJsonObject{{"suggType", "KeywordSuggestion"},
                                          {"type", "KEYWORD"},
                                          {"value", text},
                                          {"refTag", "nb_sb_ss_i_1_5"}});
             // A widget is no keyword.
             items.append(QJsonObject{{"type", "WIDGET"}, {"widgetType", "EXPLORE_MORE"}, {"value", "a widget"}});
             return Response::Ok(Json(QJsonObject{{"alias", "aps"}, {"prefix", Asked}, {"suggestions", items}}));
         },
         {}},
    };
    return twins;
}

// A ready profile with its service's origin turned into the twin's.
TSuggestProfile TwinProfile(const TTwin& Twin, const Server& Twinned)
{
    // The profile is read from the folder of ready ones, not copied into the test, so a change to
    // the file is tested as it stands.
    QByteArray text = ReadBytes(ENGINES_DIR "/suggest/" + Twin.Profile + ".json");
    // The slash on both sides keeps the match to the whole origin. Origin must be spelled as in
    // the file: replace() changes nothing when there is no match, and the questions would then go
    // to the service itself.
    text.replace(Twin.Origin + '/', Twinned.Url("/"));
    TSuggestProfileLoad load = ParseSuggestProfile(text);
    // QFAIL contains a bare return and cannot be used in a function that returns a value. qFail()
    // only records the failure, so an empty profile is returned and the caller runs on.
    if (!load) QTest::qFail(qPrintable(load.ErrorText), __FILE__, __LINE__);
    return load ? *load : TSuggestProfile{};
}

// A profile of the OpenSearch shape at Path of Twinned, with the refusals of the ready ones.
TSuggestProfile TestProfile(const Server& Twinned, const QByteArray& Name = "test", const QByteArray& Path = "/s")
{
    // The delay of 0 keeps the runs short. The status 429 and the text "unusual traffic" are what
    // the blocked rows of hostileAnswers and the refusing source in
    // blockedSourceEndsAloneAndOthersGoOn rely on.
    const QByteArray text = R"({"kind": "suggest", "name": ")" + Name + R"(", "url": ")" +
                            Twinned.Url(Path + "?q={keyword}") +
                            R"(", "list": {"json": "/1"}, "delay": 0,
        "blocked": {"status": [429], "text": ["unusual traffic"]}})";
    TSuggestProfileLoad load = ParseSuggestProfile(text);
    if (!load) QTest::qFail(qPrintable(load.ErrorText), __FILE__, __LINE__);
    return load ? *load : TSuggestProfile{};
}

// Wraps a profile as a source of a run, with the other two fields left empty and 0.
TSuggestSource Source(TSuggestProfile Profile) { return {std::move(Profile), {}, 0}; }

// Keeps the order of Found(), which the tests compare as well as the texts.
QByteArrayList FoundKeywords(const TSuggestRun& Run)
{
    QByteArrayList keywords;
    for (const auto& found : Run.Keywords().Found()) keywords.append(found.Keyword);
    return keywords;
}

// Only "count" and "suggest" get the fields that make a profile usable. Any other kind gets just
// its kind and name, which is enough for kindsInTheFolders to see where the file is listed.
QByteArray ProfileFile(const QByteArray& Name, const QByteArray& Kind)
{
    if (Kind == "count")
        return R"({"name": ")" + Name +
               R"(", "queries": [{"column": "total", "url": "http://e.test/?q={keyword}"}], "count": {"json": "/n"}})";
    if (Kind == "suggest")
        return R"({"kind": "suggest", "name": ")" + Name +
               R"(", "url": "http://e.test/?q={keyword}", "list": {"json": "/1"}})";
    return R"({"kind": ")" + Kind + R"(", "name": ")" + Name + R"("})";
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row.
class TestSuggestions : public QObject {
    Q_OBJECT
private slots:
    void everyReadyProfileHasATwin();
    void readyProfileAgainstItsTwin_data();
    void readyProfileAgainstItsTwin();
    void hostileAnswers_data();
    void hostileAnswers();
    void brokenProfiles_data();
    void brokenProfiles();
    void firstFaultOfAFileIsNamed_data();
    void firstFaultOfAFileIsNamed();
    void kindsInTheFolders();
    void expansion_data();
    void expansion();
    void normalFormAndExcludedWords();
    void blockedSourceEndsAloneAndOthersGoOn();
    void secondRoundAsksEachFirstRoundKeyword();
    void stopEndsTheRunAndKeepsWhatWasFound();
    void delayBetweenQuestions();
};

// Fails in both directions: for a profile file without a twin and for a twin without a file. The
// names are sorted because Twins() is not in alphabetical order, while the folder is listed by
// name.
void TestSuggestions::everyReadyProfileHasATwin()
{
    QStringList expected;
    for (const TTwin& twin : Twins()) expected.append(twin.Profile + ".json");
    expected.sort();
    QCOMPARE(QDir(ENGINES_DIR "/suggest").entryList({"*.json"}, QDir::Files, QDir::Name), expected);
}

void TestSuggestions::readyProfileAgainstItsTwin_data()
{
    QTest::addColumn<int>("twin");
    // The row carries only the index into Twins(), so TTwin needs no metatype of its own.
    for (size_t i = 0; i < Twins().size(); ++i) QTest::newRow(qPrintable(Twins()[i].Profile)) << int(i);
}

// The seed with letters: 27 questions, each answered with two suggestions of its own.
void TestSuggestions::readyProfileAgainstItsTwin()
{
    QFETCH(int, twin);
    const TTwin& service = Twins()[size_t(twin)];
    Server server;
    QStringList asked;
    // A question is noted in "asked" only after its path and locale have passed, so the later
    // count of 27 also proves that these were right in all of them.
    server.SetHandler([&](const Server::RawRequest& Request) {
        if (Request.Path() != service.Path) return Response::Error(404);
        // "hl=en" is split at the "=": the parameter "hl" must have the value "en".
        for (const QString& pair : service.LocaleParams)
            if (Param(Request, pair.section('=', 0, 0)) != pair.section('=', 1)) return Response::Error(400);
        asked.append(Param(Request, service.KeywordParam));
        return service.Answer(Request, asked.last());
    });
    TSuggestProfile profile = TwinProfile(service, server);
    // The delay is left as the profile gives it, so the 26 pauses between 27 questions make each
    // row last about 26 seconds.
    QCOMPARE(profile.DelayMs, 1000); // the services document no limit: one question a second
    TExpansion letters;
    letters.Letters = true;
    THttpClient client;
    // The run's four parts are the sources, the seeds, the expansion and the excluded words. The
    // same order holds in the tests below.
    TSuggestRun run({{Source(profile)}, {"caf\xC3\xA9 shoes"}, letters, {}}, client);
    const TSuggestRunResult result = run.Run();
    QVERIFY2(result.AllAnswered(), qPrintable(result.Sources[0].Reason));
    // The seed alone, then the seed with each of the 26 letters after it.
    QCOMPARE(asked.size(), 27);
    QCOMPARE(asked[0], QString::fromUtf8("caf\xC3\xA9 shoes"));
    QCOMPARE(asked[1], QString::fromUtf8("caf\xC3\xA9 shoes a"));
    // UTF-8, percent-encoded, blanks as "+".
    QVERIFY2(server.Requests()[1].Target.contains("caf%C3%A9+shoes+a"), server.Requests()[1].Target.constData());
    const QByteArrayList found = FoundKeywords(run);
    // 27 questions with two suggestions each. Anything lost, or wrongly taken for a duplicate,
    // would lower the number, and found[53] below shows that the order of the questions is kept.
    QCOMPARE(found.size(), 54);
    QCOMPARE(found[0], QByteArray("caf\xC3\xA9 shoes one"));
    QCOMPARE(found[53], QByteArray("caf\xC3\xA9 shoes z two"));
    // Only the Amazon twin sends this text, and with a "value" like the real keywords, so the
    // profile has to tell it apart by its type.
    QVERIFY(!found.contains("a widget"));
    for (const auto& keyword : run.Keywords().Found()) QCOMPARE(keyword.Source, 0);
}

void TestSuggestions::hostileAnswers_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<int>("outcome"); // TSourceState after the one question
    QTest::addColumn<QByteArrayList>("found");
    QTest::addColumn<QString>("reason");
    // The items go in as raw bytes and not through Json(), so that a row can hold broken escapes
    // and invalid UTF-8.
    const auto list = [](const QByteArray& Items) { return Response::Ok("[\"x\", [" + Items + "]]"); };
    // A question that fails does not block its source: with nothing left to ask the source counts
    // as finished, and its reason tells what went wrong.
    const int finished = int(TSourceState::Finished);
    QTest::newRow("not JSON") << Response::Ok("<html>hello</html>") << finished << QByteArrayList{} << "not valid JSON";
    QTest::newRow("not the shape") << Response::Ok(R"({"suggestions": ["a"]})") << finished << QByteArrayList{}
                                   << "no list of suggestions at \"/1\"";
    // Items that are not texts are passed over without a complaint. The empty reason means that
    // the question counts as answered although it gave no keyword.
    QTest::newRow("texts expected, objects given")
        << list(R"({"q": "a"}, 7, null)") << finished << QByteArrayList{} << "";
    // The body never ends by itself, so the run can only end because the client gives up at a size
    // limit, which the reason names.
    QTest::newRow("endless body") << Response::EndlessBody() << finished << QByteArrayList{} << "larger than";
    QByteArray many;
    // Builds "k0","k1" and so on up to "k99999", with a comma before each item but the first.
    for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + QByteArray::number(i) + '"';
    // Here "found" holds only the first and the last keyword expected, not the whole list;
    // hostileAnswers treats this row apart.
    QTest::newRow("100,000 suggestions") << list(many) << finished << QByteArrayList{"k0", "k99"} << "";
    // An oversized suggestion is dropped alone, and the one after it is still taken.
    QTest::newRow("a suggestion of 1 MB")
        << list("\"" + QByteArray(1024 * 1024, 'a') + "\", \"fine\"") << finished << QByteArrayList{"fine"} << "";
    // A text with a control character or a line break inside is dropped whole, not cleaned, even
    // when the break is its last character as in "e\r". Plain blanks are harmless: they are
    // trimmed and runs of them become one.
    QTest::newRow("NUL, line breaks, controls")
        << list(R"("a\u0000b", "c\nd", "e\r", "f\u2028g", "h\u0085", "  spaced   out  ")") << finished
        << QByteArrayList{"spaced out"} << "";
    // One bad byte spoils the whole document, so "ok" is lost too. In the next row the JSON can be
    // read, and only the texts concerned are dropped.
    QTest::newRow("invalid UTF-8") << list("\"caf\xE9\", \"ok\"") << finished << QByteArrayList{} << "not valid JSON";
    QTest::newRow("lone surrogate, replacement character")
        << list(R"("a\ud800", "b\ufffd", "ok")") << finished << QByteArrayList{"ok"} << "";
    // "SEED " has the same normal form as the seed, so neither of the first two counts as a find.
    QTest::newRow("the seed itself and the text asked")
        << list(R"("seed", "SEED ", "other")") << finished << QByteArrayList{"other"} << "";
    QTest::newRow("blocked status") << Response::Error(429) << int(TSourceState::Blocked) << QByteArrayList{}
                                    << "HTTP 429";
    // The status is 200 and the body is no JSON, yet the outcome is Blocked and not "not valid
    // JSON" as in the first row: the refusal text has to be looked for before the body is judged
    // as an answer.
    QTest::newRow("refusal page") << Response::Ok("<html>Our systems have detected unusual traffic</html>")
                                  << int(TSourceState::Blocked) << QByteArrayList{} << "unusual traffic";
    QTest::newRow("no content") << Response::Error(204) << finished << QByteArrayList{} << "no content";
    // The body holds a usable list, but with an error status nothing is taken from it.
    QTest::newRow("server error") << Response::Error(500, "[\"x\", [\"a\"]]") << finished << QByteArrayList{} << "500";
}

// One question of the seed: whatever comes, the run ends, holds only readable keywords and says why.
void TestSuggestions::hostileAnswers()
{
    QFETCH(Response, answer);
    QFETCH(int, outcome);
    QFETCH(QByteArrayList, found);
    QFETCH(QString, reason);
    Server server;
    server.Route("/s", answer);
    THttpClient client;
    TSuggestRun run({{Source(TestProfile(server))}, {"seed"}, {}, {}}, client);
    const TSuggestRunResult result = run.Run();
    const TSourceProgress& source = result.Sources[0];
    QCOMPARE(int(source.State), outcome);
    // Every text contains the empty string, so this line checks nothing for rows without a reason.
    // The last line of the test covers those.
    QVERIFY2(source.Reason.contains(reason), qPrintable(source.Reason));
    const QByteArrayList keywords = FoundKeywords(run);
    if (QTest::currentDataTag() == QLatin1String("100,000 suggestions")) {
        QCOMPARE(keywords.size(), MaxSuggestionsPerAnswer);
        QCOMPARE(keywords.first(), found.first());
        QCOMPARE(keywords.last(), found.last());
    } else {
        QCOMPARE(keywords, found);
    }
    // An empty reason in the table stands for a question that was answered, even if it gave no
    // keyword; any other reason means it was not.
    QCOMPARE(result.AllAnswered(), reason.isEmpty());
}

// Each row holds all the fields after "name", "url" included, and has one fault, so the reason can
// only come from that fault.
void TestSuggestions::brokenProfiles_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no list") << QByteArray(R"("url": "http://e.test/?q={keyword}")") << "\"list\" is missing";
    QTest::newRow("list of a wrong form")
        << QByteArray(R"("url": "http://e.test/?q={keyword}", "list": {"json": 1})") << "\"list\" must be";
    // The values to compare with must be texts, so the number 1 is refused.
    QTest::newRow("where without text")
        << QByteArray(
               R"("url": "http://e.test/?q={keyword}", "list": {"json": "/1", "where": {"json": "/t", "values": [1]}})")
        << "\"list\" must be";
    QTest::newRow("no keyword") << QByteArray(R"("url": "http://e.test/?q=x", "list": {"json": "/1"})")
                                << "has no {keyword}";
    QTest::newRow("country named, not given")
        << QByteArray(R"("url": "http://e.test/?gl={country}&q={keyword}", "list": {"json": "/1"})")
        << "\"country\" must give its value";
    QTest::newRow("country of a wrong form")
        << QByteArray(R"("url": "http://e.test/?gl={country}&q={keyword}", "country": "u s", "list": {"json": "/1"})")
        << "\"country\" must be";
    QTest::newRow("negative delay")
        << QByteArray(R"("url": "http://e.test/?q={keyword}", "list": {"json": "/1"}, "delay": -1)")
        << "\"delay\" must be";
    // "count" is a field of count profiles. In a suggestion profile it is refused as unknown, not
    // passed over.
    QTest::newRow("unknown field") << QByteArray(
                                          R"("url": "http://e.test/?q={keyword}", "list": {"json": "/1"}, "count": 1)")
                                   << "Unknown field \"count\"";
    QTest::newRow("keyword in the host") << QByteArray(R"("url": "http://e{keyword}.test/", "list": {"json": "/1"})")
                                         << "before its path";
}

void TestSuggestions::brokenProfiles()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, reason);
    const TSuggestProfileLoad load = ParseSuggestProfile(R"({"kind": "suggest", "name": "s", )" + fields + "}");
    QVERIFY(!load);
    QVERIFY2(load.ErrorText.contains(reason), qPrintable(load.ErrorText));
}

// A file with two faults is refused for the one read first, in the words of the field that holds it.
void TestSuggestions::firstFaultOfAFileIsNamed_data()
{
    QTest::addColumn<QByteArray>("fields"); // after "url" and "list", which are usable
    QTest::addColumn<QString>("reason");    // the whole text
    // Each row pairs a field with the one read after it, and the next row starts with that second
    // field. Together they pin the whole order: keywordEncoding, blocked, keyRefused, needsKey,
    // timeout, delay, language.
    QTest::newRow("encoding, then blocked") << QByteArray(R"("keywordEncoding": "x", "blocked": 1)")
                                            << "\"keywordEncoding\" must be \"classic\" or \"form\".";
    QTest::newRow("blocked, then keyRefused") << QByteArray(R"("blocked": {"status": [200]}, "keyRefused": 1)")
                                              << "\"blocked\": the status 200 means success and cannot mark a refusal.";
    QTest::newRow("keyRefused, then needsKey") << QByteArray(R"("keyRefused": {"text": [1]}, "needsKey": 1)")
                                               << "\"keyRefused\": every text must be a non-empty text.";
    QTest::newRow("needsKey, then timeout")
        << QByteArray(R"("needsKey": 1, "timeout": 0)") << "\"needsKey\" must be true or false.";
    QTest::newRow("timeout, then delay") << QByteArray(R"("timeout": 0, "delay": -1)")
                                         << "\"timeout\" must be a whole number of seconds from 1 to 86400.";
    QTest::newRow("delay, then language") << QByteArray(R"("delay": -1, "language": "e n")")
                                          << "\"delay\" must be the seconds between questions, 0 to 3600.";
    QTest::newRow("language") << QByteArray(R"("language": "e n")")
                              << "\"language\" must be 1 to 16 letters, digits, \"-\" or \"_\".";
}

void TestSuggestions::firstFaultOfAFileIsNamed()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, reason);
    const TSuggestProfileLoad load = ParseSuggestProfile(
        R"({"kind": "suggest", "name": "s", "url": "http://e.test/?q={keyword}", "list": {"json": "/1"}, )" + fields +
        "}");
    QVERIFY(!load);
    // Compares the whole text, so a change in the wording fails here as well as a change in the
    // order.
    QCOMPARE(load.ErrorText, reason);
}

// The count lists hold only count profiles, without a row for the other kinds; a name is one
// profile's whatever its kind; each loader refuses the other's profiles by name.
void TestSuggestions::kindsInTheFolders()
{
    // The first letters of the file names fix the order of the lists, which the indexes below
    // depend on. The folder is deleted when the test ends.
    QTemporaryDir folder;
    QVERIFY(WriteBytes(folder.filePath("a-count.json"), ProfileFile("a-count", "count")));
    QVERIFY(WriteBytes(folder.filePath("b-suggest.json"), ProfileFile("b-suggest", "suggest")));
    // A suggestion profile without an address: it cannot be used but still has to appear in the
    // list of every kind.
    QVERIFY(WriteBytes(folder.filePath("c-broken.json"), R"({"kind": "suggest", "name": "c-broken"})"));
    QVERIFY(WriteBytes(folder.filePath("d-volume.json"), ProfileFile("d-volume", "volume")));
    // The file's name and the profile's name differ on purpose. The profile claims "b-suggest",
    // which b-suggest.json already holds, though it is of another kind.
    QVERIFY(WriteBytes(folder.filePath("e-taken.json"), ProfileFile("b-suggest", "count")));
    QVERIFY(WriteBytes(folder.filePath("f-odd.json"), ProfileFile("f-odd", "odd")));

    const std::vector<TEngineProfileInfo> counts = ListEngineProfiles({folder.path()});
    QStringList names;
    for (const TEngineProfileInfo& info : counts) names.append(info.Name);
    // "google-classic" comes first although the folder has no such file. The suggestion and volume
    // files leave no row, while the file of an unknown kind is listed so that its fault can be
    // seen.
    QCOMPARE(names, (QStringList{"google-classic", "a-count", "b-suggest", "f-odd"}));
    QVERIFY(counts[1].Usable);
    QVERIFY(!counts[2].Usable); // e-taken.json: the name is the suggestion profile's
    QVERIFY2(counts[2].ShownReason().contains("already has the name \"b-suggest\""), qPrintable(counts[2].Reason));
    QVERIFY2(counts[3].Reason.contains("\"kind\" must be \"count\", \"suggest\" or \"volume\""),
             qPrintable(counts[3].Reason));

    const std::vector<TEngineProfileInfo> every = ListProfilesOfEveryKind({folder.path()});
    // "google-classic" and the six files. Index 2 is therefore b-suggest.json, 3 is c-broken.json
    // and 4 is d-volume.json.
    QCOMPARE(every.size(), size_t(7));
    QCOMPARE(every[2].Kind, TProfileKind::Suggest);
    QVERIFY(every[2].Usable);
    QCOMPARE(every[3].Kind, TProfileKind::Suggest);
    QVERIFY2(!every[3].Usable && every[3].Reason.startsWith("c-broken.json: The address"), qPrintable(every[3].Reason));
    QCOMPARE(every[4].Kind, TProfileKind::Volume);

    // Both suggestion files are listed, the usable b-suggest and the broken c-broken.
    QCOMPARE(ListSuggestProfiles({folder.path()}).size(), size_t(2));
    QVERIFY(LoadSuggestProfile("b-suggest", {folder.path()}));
    const TSuggestProfileLoad notSuggest = LoadSuggestProfile("a-count", {folder.path()});
    QVERIFY(!notSuggest);
    QVERIFY2(notSuggest.ErrorText.contains("is a count profile"), qPrintable(notSuggest.ErrorText));
    QVERIFY(!LoadSuggestProfile("google-classic", {folder.path()}));
    QVERIFY(!LoadEngineProfile("b-suggest", {folder.path()}, {}));
    QVERIFY(LoadEngineProfile("a-count", {folder.path()}, {}));
}

void TestSuggestions::expansion_data()
{
    QTest::addColumn<QString>("choices");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArrayList>("some");
    // The double blank does no harm: the test simplifies these texts before it looks for them.
    QTest::newRow("the seed alone") << QString() << 1 << QByteArrayList{"red  shoes"};
    QTest::newRow("letters") << "letters" << 27 << QByteArrayList{"red shoes a", "red shoes z"};
    QTest::newRow("digits") << "digits" << 11 << QByteArrayList{"red shoes 0", "red shoes 9"};
    // The question words go before the seed, while letters, digits and prepositions go after it.
    QTest::newRow("questions") << "questions" << 13 << QByteArrayList{"who red shoes", "will red shoes"};
    QTest::newRow("prepositions") << "prepositions" << 9 << QByteArrayList{"red shoes for", "red shoes or"};
    // The seed is counted once: 1 + 26 letters + 10 digits + 12 question words + 8 prepositions =
    // 57.
    QTest::newRow("all four") << "letters,digits,questions,prepositions" << 57 << QByteArrayList{"can red shoes"};
}

void TestSuggestions::expansion()
{
    QFETCH(QString, choices);
    QFETCH(int, count);
    QFETCH(QByteArrayList, some);
    const std::optional<TExpansion> expansion = ParseExpansionChoices(choices);
    // An empty text is a valid choice and stands for the seed alone, as the first row shows.
    QVERIFY(expansion);
    const QByteArrayList texts = ExpandSeed(" red  shoes ", *expansion);
    QCOMPARE(texts.size(), count);
    QCOMPARE(texts.first(), QByteArray("red shoes"));
    for (const QByteArray& text : some) QVERIFY2(texts.contains(text.simplified()), text.constData());
    // One unknown choice refuses the whole list, even when the others are known.
    QVERIFY(!ParseExpansionChoices("letters,vowels"));
}

void TestSuggestions::normalFormAndExcludedWords()
{
    QCOMPARE(NormalisedKeyword("  Red\tSHOES  "), QByteArray("red shoes"));
    // Lower case reaches beyond ASCII: the capital E with an acute accent and the capital sigma
    // change too, each to another two-byte sequence.
    QCOMPARE(NormalisedKeyword("CAF\xC3\x89  \xCE\xA3HOES"), QByteArray("caf\xC3\xA9 \xCF\x83hoes"));
    TKeywordCollection keywords;
    keywords.SetExcluded({"Free", "for kids"});
    // A reserved text is never listed itself but counts as known, so a run does not report its own
    // seed as a find.
    keywords.Reserve("red shoes");
    QCOMPARE(keywords.Add("Red  Shoes", 0, 0), TKeywordCollection::TAdd::Known);
    QCOMPARE(keywords.Add("red shoes sale", 1, 0), TKeywordCollection::TAdd::Added);
    // Known in spite of the other source and the capitals. The first entry keeps its source, 1, as
    // the last line checks.
    QCOMPARE(keywords.Add("RED SHOES SALE", 0, 0), TKeywordCollection::TAdd::Known);
    QCOMPARE(keywords.Add("free red shoes", 0, 0), TKeywordCollection::TAdd::Excluded);
    QCOMPARE(keywords.Add("freedom shoes", 0, 0), TKeywordCollection::TAdd::Added); // whole words only
    // An excluded phrase matches as consecutive whole words anywhere in the keyword; "for kidskin"
    // in the next line does not match it.
    QCOMPARE(keywords.Add("shoes for kids cheap", 0, 0), TKeywordCollection::TAdd::Excluded);
    QCOMPARE(keywords.Add("shoes for kidskin", 0, 0), TKeywordCollection::TAdd::Added);
    // "red shoes sale", "freedom shoes" and "shoes for kidskin". The reserved text is not counted.
    QCOMPARE(keywords.Size(), 3);
    QCOMPARE(keywords.Found()[0].Keyword, QByteArray("red shoes sale")); // as first found
    QCOMPARE(keywords.Found()[0].Source, 1);
}

// Google refuses at its third question; Bing answers all of them: Google asks no more, Bing goes
// on, and the keywords both give are listed once, for the source that gave them first.
void TestSuggestions::blockedSourceEndsAloneAndOthersGoOn()
{
    Server server;
    int googleAsked = 0;
    server.SetHandler([&](const Server::RawRequest& Request) {
        const QString asked = Param(Request, "q");
        // The counter rises only for requests to "/google", because && stops at the path for the
        // others.
        if (Request.Path() == "/google" && ++googleAsked == 3) return Response::Error(429);
        // Each answer holds one text common to all and one that names the question and the source,
        // such as "x 0 own bing".
        return Plain(asked, {"shared one", asked + " own " + Request.Path().mid(1)});
    });
    TExpansion digits;
    digits.Digits = true;
    THttpClient client;
    TSuggestRun run({{Source(TestProfile(server, "google", "/google")), Source(TestProfile(server, "bing", "/bing"))},
                     {"x"},
                     digits,
                     {}},
                    client);
    std::vector<int> changed;
    // Connected before Run(), which returns only when the run is over.
    connect(&run, &TSuggestRun::SourceChanged, this, [&](int Source) { changed.push_back(Source); });
    const TSuggestRunResult result = run.Run();
    QVERIFY(!result.AllAnswered());
    QCOMPARE(result.Sources[0].State, TSourceState::Blocked);
    // Two questions were answered before the refused third. The plan stays at 11, the seed and ten
    // digits, although the other eight are not asked.
    QCOMPARE(result.Sources[0].Answered, 2);
    QCOMPARE(result.Sources[0].Planned, 11);
    QVERIFY2(result.Sources[0].Reason.contains("HTTP 429"), qPrintable(result.Sources[0].Reason));
    QCOMPARE(result.Sources[1].State, TSourceState::Finished);
    QCOMPARE(result.Sources[1].Answered, 11);
    QCOMPARE(googleAsked, 3);
    QCOMPARE(changed.front(), 0);
    const QByteArrayList found = FoundKeywords(run);
    QCOMPARE(found.count("shared one"), 1);
    // "shared one" once, two texts of Google's own and eleven of Bing's.
    QCOMPARE(found.size(), 1 + 2 + 11);
    // 3 questions to Google and 11 to Bing: the refused one counts as asked. That this equals the
    // number of keywords is chance.
    QCOMPARE(run.Asked(), 14);
}

void TestSuggestions::secondRoundAsksEachFirstRoundKeyword()
{
    Server server;
    QStringList asked;
    server.SetHandler([&](const Server::RawRequest& Request) {
        asked.append(Param(Request, "q"));
        if (asked.last() == "seed") return Plain(asked.last(), {"seed a", "seed b", "seed free"});
        // Each second-round answer brings one new text and repeats "seed a", which must not be
        // listed again.
        return Plain(asked.last(), {asked.last() + " more", "seed a"});
    });
    TExpansion deep;
    // The first round asks the seed, the second the keywords found by it.
    deep.Depth = 2;
    THttpClient client;
    TSuggestRun run({{Source(TestProfile(server))}, {"seed"}, deep, {"free"}}, client);
    const TSuggestRunResult result = run.Run();
    QVERIFY(result.AllAnswered());
    // An excluded keyword is not asked; the second round's keywords are not asked again.
    QCOMPARE(asked, (QStringList{"seed", "seed a", "seed b"}));
    QCOMPARE(FoundKeywords(run), (QByteArrayList{"seed a", "seed b", "seed a more", "seed b more"}));
    // "seed b more" was found by asking "seed b", yet it is credited to the seed at index 0 that
    // the chain began with.
    QCOMPARE(run.Keywords().Found()[3].Seed, 0);
    QCOMPARE(run.Planned(), 3);
}

void TestSuggestions::stopEndsTheRunAndKeepsWhatWasFound()
{
    Server server;
    TExpansion letters;
    letters.Letters = true;
    THttpClient client;
    TSuggestRun run({{Source(TestProfile(server))}, {"x"}, letters, {}}, client);
    int answered = 0;
    // Set only after the run exists, because the handler refers to it, but before Run() asks the
    // first question.
    server.SetHandler([&](const Server::RawRequest& Request) {
        // The counter is compared before it rises, so questions one and two are answered and the
        // third gets no answer.
        if (answered++ < 2) return Plain(Param(Request, "q"), {Param(Request, "q") + " found"});
        // The timer fires while the third question is still waiting, so Stop has to break off a
        // request under way and not just hold back the next one.
        QTimer::singleShot(50, &run, &TSuggestRun::Stop);
        return Response::Stalled();
    });
    QElapsedTimer clock;
    clock.start();
    const TSuggestRunResult result = run.Run();
    // Well above the 50 ms of the timer. A run that waited for the stalled answer to time out
    // would not keep to it.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(result.Stopped);
    QVERIFY(!result.AllAnswered());
    QCOMPARE(result.Sources[0].State, TSourceState::Stopped);
    QCOMPARE(FoundKeywords(run), (QByteArrayList{"x found", "x a found"}));
    QCOMPARE(server.Requests().size(), 3);
    // Of 27 planned questions two count as asked. The third reached the server but was broken off,
    // so it is left out, unlike a refused one.
    QCOMPARE(run.Planned() - run.Asked(), 25);
}

// The profile's delay stands between an answer and the next question.
void TestSuggestions::delayBetweenQuestions()
{
    Server server;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> times;
    server.SetHandler([&](const Server::RawRequest& Request) {
        times.push_back(clock.elapsed());
        // An empty list is a proper answer, so all questions count as answered without a single
        // keyword.
        return Plain(Param(Request, "q"), {});
    });
    TSuggestProfile profile = TestProfile(server);
    // Milliseconds here, while "delay" in a profile file is given in seconds.
    profile.DelayMs = 150;
    TExpansion digits;
    digits.Digits = true;
    THttpClient client;
    TSuggestRun run({{{profile, {}, {}}}, {"x"}, digits, {}}, client);
    QVERIFY(run.Run().AllAnswered());
    QCOMPARE(times.size(), size_t(11));
    // Measures the ten gaps between the arrivals of the questions. The 5 ms below the delay of 150
    // leave room for the rounding of timers and clock.
    for (size_t i = 1; i < times.size(); ++i) QVERIFY2(times[i] - times[i - 1] >= 145, qPrintable(QString::number(i)));
}

// Provides a main() with an application object but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSuggestions)
#include "TestSuggestions.moc"
