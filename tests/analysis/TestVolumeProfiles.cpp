// Volume profiles: the file checks, the listing beside the count profiles, how an answer is read
// keyword by keyword (the faults a service can make), and the two ready profiles through whole runs
// against loopback twins that answer in the shapes the services document.

#include "analysis/EngineProfile.h"
#include "analysis/VolumeProfile.h"
#include "analysis/VolumeRun.h"
#include "util/HttpClient.h"

#include "LoopbackHttpServer.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <map>

namespace {

// The key mixes a colon, a plus sign and a slash, which Base64, form encoding and URLs treat
// specially, so a key changed on its way into the Authorization header shows up when twinRun
// compares the header whole.
const QByteArray TestKey = "v0l.login@e.test:S3cr+t/Pa";

// Serves for profile files and for the twins' answers alike. QJsonObject keeps its members sorted
// by name, so the text does not follow the order in which a test inserted them.
QByteArray Text(const QJsonObject& Object) { return QJsonDocument(Object).toJson(QJsonDocument::Compact); }

// A small profile of the Keywords Everywhere shape; Extra adds or replaces fields.
QJsonObject SmallProfile(const QJsonObject& Extra = {})
{
    // The tests that send requests replace this address; the others only parse the profile or
    // judge a ready-made answer. The batch of 3 is the base of the request counts further down: 7
    // keywords make batches of 3, 3 and 1.
    QJsonObject profile{{"kind", "volume"},
                        {"name", "small"},
                        {"url", "http://127.0.0.1:9/v"},
                        {"body", QJsonObject{{"keywords", "{keywords}"}}},
                        {"read", QJsonObject{{"items", "/data"}, {"keyword", "keyword"}, {"volume", "vol"}}},
                        {"batch", 3}};
    // Replacement is by whole top-level field, not merged: an Extra with its own "read" drops the
    // "items", "keyword" and "volume" given above, and must name again what it needs.
    for (auto it = Extra.begin(); it != Extra.end(); ++it) profile.insert(it.key(), it.value());
    return profile;
}

// For profiles that must be valid. QVERIFY cannot be used in a function that returns a value, so a
// refused profile ends the whole test program through qFatal, with the parser's reason. Tests of a
// refusal call ParseVolumeProfile themselves.
TVolumeProfile Load(const QJsonObject& Object)
{
    TVolumeProfileLoad load = ParseVolumeProfile(Text(Object));
    if (!load) qFatal("%s", qPrintable(load.ErrorText));
    return *load;
}

// Builds by hand what a finished request would give, so that judging an answer can be tested
// without a server. The body is kept for failed statuses too.
THttpResult Answer(int Status, const QByteArray& Body)
{
    THttpResult result;
    result->Status = Status;
    // Success is the 2xx range: 200 and 299 pass, while the 401 and 429 of the tests below do not.
    result.Ok = Status >= 200 && Status < 300;
    result->Body = Body;
    return result;
}

// ENGINES_DIR must be a string literal defined by the build, as it is joined to the next literal
// at compile time.
QString Shipped(const QString& Name) { return QStringLiteral(ENGINES_DIR "/volume/") + Name + ".json"; }

// A shipped profile pointed at the twin, without its pacing.
QByteArray ProfileAt(const QString& Name, const QByteArray& Url)
{
    // Only the address and the pacing change. Body, reading rules and batch size stay as shipped,
    // so a run against the twin tests the real file; with "perMinute" left in, its several
    // requests would be spaced out and the test slowed.
    QJsonObject profile = QJsonDocument::fromJson(ReadBytes(Shipped(Name))).object();
    profile.insert("url", QString::fromLatin1(Url));
    profile.remove("perMinute");
    return Text(profile);
}

// The keyword's volume as the twins give it: its number times 10.
int64_t VolumeOf(const QString& Keyword) { return Keyword.section(' ', 1).toLongLong() * 10; }

// DataForSEO's live answer, as its documentation shows it, for the keywords of a request body.
QByteArray DataForSeoAnswer(const QByteArray& Body)
{
    // The request body is an array of tasks, and the keywords are those of the first. For a body
    // of another shape Qt's accessors give empty values, so the answer lists no keywords and the
    // run's volume checks fail.
    const QJsonArray keywords = QJsonDocument::fromJson(Body).array().at(0).toObject().value("keywords").toArray();
    QJsonArray result;
    for (const QJsonValue& keyword : keywords) {
        // The service writes keywords in lower case.
        const QString written = keyword.toString().toLower();
        // For "Pizza 7" the item says "pizza 7" with a volume of 70, so the run has to match it
        // back to the asked spelling. The months are numbers here and come newest first, the order
        // twinRun expects.
        result.append(QJsonObject{
            {"keyword", written},
            {"location_code", 2840},
            {"language_code", "en"},
            {"search_partners", false},
            {"competition", "LOW"},
            {"cpc", 0.5},
            {"search_volume", qint64(VolumeOf(written))},
            {"monthly_searches", QJsonArray{QJsonObject{{"year", 2026}, {"month", 11}, {"search_volume", 20}},
                                            QJsonObject{{"year", 2026}, {"month", 10}, {"search_volume", 30}}}}});
    }
    // The task carries a status of its own beside the one of the whole answer; a batch can fail in
    // the inner one while the outer one reports success.
    const QJsonObject task{
        {"id", "11181218-1535-0387-0000-aaa"}, {"status_code", 20000}, {"status_message", "Ok."}, {"cost", 0.075},
        {"result_count", result.size()},       {"result", result}};
    return Text(QJsonObject{{"version", "0.1.20260101"},
                            {"status_code", 20000},
                            {"status_message", "Ok."},
                            {"tasks_count", 1},
                            {"tasks_error", 0},
                            {"tasks", QJsonArray{task}}});
}

// Keywords Everywhere's answer for the kw[] fields of a form body.
QByteArray KeywordsEverywhereAnswer(const QByteArray& Body)
{
    QJsonArray data;
    // The plus signs become spaces before the percent codes are decoded, because QUrlQuery leaves
    // a plus as it is. In this order an encoded %2B still ends as a real plus. "kw%5B%5D=Pizza+1"
    // gives the name kw[] and the value "Pizza 1".
    for (const auto& [name, value] :
         QUrlQuery(QString::fromLatin1(Body).replace('+', ' ')).queryItems(QUrl::FullyDecoded)) {
        // The form holds other fields too, such as the country, and these must not come back as
        // keywords.
        if (name != u"kw[]") continue;
        // The months are names here and the series sits under "trend" with "value", unlike the
        // other twin, yet both have to be read as the same TMonthlyVolume.
        data.append(
            QJsonObject{{"keyword", value},
                        {"vol", qint64(VolumeOf(value))},
                        {"cpc", QJsonObject{{"currency", "$"}, {"value", "0.18"}}},
                        {"competition", 0.13},
                        {"trend", QJsonArray{QJsonObject{{"month", "November"}, {"year", 2026}, {"value", 20}},
                                             QJsonObject{{"month", "October"}, {"year", 2026}, {"value", 30}}}}});
    }
    return Text(QJsonObject{{"data", data}, {"credits", 87711}, {"time", 0.01}});
}

// Counting starts at 1, so the volumes the twins derive start at 10 and a real volume is never
// mistaken for a zero. The stem must hold no space, since VolumeOf takes the number from the part
// after the first one.
QByteArrayList NumberedKeywords(int Count, const char* Stem = "Pizza")
{
    QByteArrayList keywords;
    for (int i = 1; i <= Count; ++i) keywords.append(QByteArray(Stem) + ' ' + QByteArray::number(i));
    return keywords;
}

// What one run reported, both through its callback and as its result.
struct TRunRecord {
    std::map<QByteArray, TKeywordVolume> Answers;
    // Counted apart from the map, where a second answer for the same keyword would overwrite the
    // first unseen. Comparing it with the number of distinct keywords proves one call for each.
    int Calls = 0;
    TVolumeRunResult Result;
};

// Runs to the end before it returns, so the callback may hold a reference to the local record. The
// result is stored even for a run that failed, as the tests read its details then too.
TRunRecord Run(const TVolumeProfile& Profile, const QByteArrayList& Keywords, std::function<bool()> Stop = {},
               std::optional<qint64> IntervalMs = std::nullopt)
{
    THttpClient client;
    TRunRecord record;
    // The fields are filled by position, so a change in the order of TVolumeRunSetup has to be
    // followed here.
    const TVolumeRunSetup setup{Profile,
                                TestKey,
                                client,
                                std::move(Stop),
                                [&record](const TKeywordVolume& Answer) {
                                    ++record.Calls;
                                    record.Answers[Answer.Keyword] = Answer;
                                },
                                {},
                                IntervalMs};
    record.Result = RunVolumes(setup, Keywords);
    return record;
}

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration; a slot whose name ends in
// _data fills the rows for the test of the same name and is not run as a test itself.
class TestVolumeProfiles : public QObject {
    Q_OBJECT
private slots:
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void firstFaultOfAFileIsNamed_data();
    void firstFaultOfAFileIsNamed();
    void volumeFilesAreListedApartFromCountProfiles();
    void answerIsReadKeywordByKeyword_data();
    void answerIsReadKeywordByKeyword();
    void monthlySeriesIsRead();
    void letterCaseNeverGivesAnotherKeywordsVolume();
    void twinRun_data();
    void twinRun();
    void refusedKeyEndsTheRun();
    void stopEndsTheRequestInFlight();
    void pacingSpacesTheRequests();
    void costCountsRequestsOrKeywords();
    void documentedExampleLoads();
};

// Each row spoils a valid profile in one place, so that the refusal can come only from that place.
// The reason is a piece of the expected message, most often the name of the field.
void TestVolumeProfiles::badFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const auto with = [](const QJsonObject& Extra) { return Text(SmallProfile(Extra)); };
    // Neither this body nor the address holds the placeholder, so the profile would send requests
    // that ask about nothing.
    QJsonObject noKeywords = SmallProfile();
    noKeywords.insert("body", QJsonObject{{"q", "x"}});
    QTest::newRow("no {keywords}") << Text(noKeywords) << "carries no keywords";
    // The singular placeholder is the one count profiles use. The body still has {keywords}, so
    // the address alone is at fault.
    QTest::newRow("{keyword}") << with({{"url", "http://127.0.0.1/v?q={keyword}"}}) << "not \"{keyword}\"";
    QTest::newRow("unknown field") << with({{"queries", QJsonArray{}}}) << "Unknown field \"queries\"";
    QTest::newRow("batch 0") << with({{"batch", 0}}) << "\"batch\"";
    QTest::newRow("batch 2.5") << with({{"batch", 2.5}}) << "\"batch\"";
    // Built from the constant, so the row still sits just past the limit if the limit changes.
    QTest::newRow("batch too large") << with({{"batch", MaxVolumeBatch + 1}}) << "\"batch\"";
    QTest::newRow("perMinute negative") << with({{"perMinute", -1}}) << "\"perMinute\"";
    // A number written as a string is refused, not converted.
    QTest::newRow("perMinute a string") << with({{"perMinute", "12"}}) << "\"perMinute\"";
    QTest::newRow("price negative") << with({{"price", -5}}) << "\"price\"";
    // This is valid JSON and a finite double, so it has to be caught by the range check and not by
    // the parser.
    QTest::newRow("price 1e308") << with({{"price", 1e308}}) << "\"price\"";
    QTest::newRow("price a string") << with({{"price", "1"}}) << "\"price\"";
    // A valid price goes with it, because without one the message would be that a unit belongs to
    // a price.
    QTest::newRow("priceUnit unknown") << with({{"price", 1}, {"priceUnit", "month"}}) << "\"priceUnit\"";
    QTest::newRow("read not an object") << with({{"read", "/data"}}) << "\"read\" must be an object";
    // A JSON pointer that is not empty starts with a slash, so "data" is only a member name.
    QTest::newRow("read items not a pointer") << with({{"read", QJsonObject{{"items", "data"}}}}) << "\"items\"";
    QTest::newRow("ok without values") << with({{"read",
                                                 QJsonObject{{"ok", QJsonArray{QJsonObject{{"pointer", "/s"}}}}}}})
                                       << "\"ok\"";
    // A blocking status must lie outside 200 to 299; otherwise an ordinary answer would count as a
    // block.
    QTest::newRow("blocked 200") << with({{"blocked", QJsonObject{{"status", QJsonArray{200}}}}}) << "\"blocked\"";
    // The small profile has a body, which makes POST a must.
    QTest::newRow("GET with a body") << with({{"method", "GET"}}) << "needs \"method\": \"POST\"";
    QTest::newRow("bad name") << with({{"name", ".hidden"}}) << "\"name\"";
    // Raw text cut off in the middle, which the helper cannot produce since it always writes
    // complete JSON.
    QTest::newRow("not JSON") << QByteArray("{\"kind\": \"volume\",") << "Not valid JSON";
}

void TestVolumeProfiles::badFilesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const TVolumeProfileLoad load = ParseVolumeProfile(file);
    QVERIFY(!load);
    QVERIFY2(load.ErrorText.contains(reason), qPrintable(load.ErrorText));
}

// A file with two faults is refused for the one read first, in the words of the field that holds it.
void TestVolumeProfiles::firstFaultOfAFileIsNamed_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // the whole text
    const auto with = [](const QJsonObject& Extra) { return Text(SmallProfile(Extra)); };
    // Changes one field of the reading and keeps the rest valid. Handing the field to the other
    // helper alone would replace the whole "read" object and bring in more faults.
    const auto read = [](const QJsonObject& Extra) {
        QJsonObject reading{{"items", "/data"}, {"keyword", "keyword"}, {"volume", "vol"}};
        for (auto it = Extra.begin(); it != Extra.end(); ++it) reading.insert(it.key(), it.value());
        return reading;
    };
    // Two fields share this rule word for word; arg() puts the field's name in place of %1.
    const QString refusalRule = "\"%1\" must be an object with the arrays \"status\" (HTTP statuses outside 200 to "
                                "299) and \"text\" (non-empty texts).";
    // The rows chain the fields in the order the parser checks them: url, read, blocked,
    // keyRefused, needsKey, timeout, price, priceUnit, currency, priceAsOf. Where a row has a
    // second fault, it lies in a later field and must not be the one named.
    QTest::newRow("url, then read") << with({{"url", "ftp://127.0.0.1/v"}, {"read", 1}})
                                    << "\"url\" must be an http or https address.";
    QTest::newRow("url placeholder, then read") << with({{"url", "http://127.0.0.1/v?t={task}"}, {"read", 1}})
                                                << "\"url\": {task} belongs only to \"twoStep\" \"result\".";
    // In the written text "blocked" stands before "read", as the members are sorted by name. That
    // "read" is still named shows that the order is the parser's own and not the file's.
    QTest::newRow("read, then blocked") << with({{"read", 1}, {"blocked", 1}})
                                        << "\"read\" must be an object (\"items\", \"keyword\", \"volume\", ...).";
    QTest::newRow("read field") << with({{"read", read({{"count", "/n"}})}}) << "\"read\": unknown field \"count\".";
    QTest::newRow("read keyword") << with({{"read", read({{"keyword", ""}})}})
                                  << "\"read\": \"keyword\" must name a member of an item.";
    QTest::newRow("read monthly, then ok")
        << with({{"read", read({{"monthly", QJsonObject{{"year", "y"}}}, {"ok", 1}})}})
        << "\"read\": \"monthly\" must be an object naming \"items\" and, where they differ from \"year\", \"month\" "
           "and \"search_volume\", \"year\", \"month\" and \"volume\".";
    QTest::newRow("read ok, then message") << with({{"read", read({{"ok", QJsonArray{1}}, {"message", 1}})}})
                                           << "\"read\": \"ok\" must be an array of objects with a \"pointer\" and "
                                              "the \"values\" that mean the batch was answered.";
    QTest::newRow("read message") << with({{"read", read({{"message", QJsonArray{"error"}}})}})
                                  << "\"read\": \"message\" must be an array of JSON pointers.";
    // 204 is a success status as well, so the whole 2xx range is closed to these rules and not
    // just 200.
    QTest::newRow("blocked, then keyRefused")
        << with({{"blocked", QJsonObject{{"status", QJsonArray{204}}}}, {"keyRefused", 1}})
        << refusalRule.arg("blocked");
    // An empty text is contained in any body, so such a rule would match all answers.
    QTest::newRow("keyRefused, then needsKey")
        << with({{"keyRefused", QJsonObject{{"text", QJsonArray{""}}}}, {"needsKey", 1}})
        << refusalRule.arg("keyRefused");
    QTest::newRow("needsKey, then timeout")
        << with({{"needsKey", 1}, {"timeout", 0}}) << "\"needsKey\" must be true or false.";
    QTest::newRow("timeout, then price") << with({{"timeout", 0}, {"price", -1}})
                                         << "\"timeout\" must be a whole number of seconds from 1 to 86400.";
    // The unit itself is valid here; the fault is that there is no price for it to describe. The
    // rows for a lone currency and a lone date expect the same message.
    QTest::newRow("priceUnit without a price")
        << with({{"priceUnit", "keyword"}}) << "\"priceUnit\", \"currency\" and \"priceAsOf\" belong to a \"price\".";
    QTest::newRow("price, then priceUnit") << with({{"price", -1}, {"priceUnit", "page"}})
                                           << "\"price\" must be what 1,000 requests (or keywords) cost, a number "
                                              "from 0 to 1,000,000.";
    // The price is valid, so that checking gets as far as the fields that depend on it.
    QTest::newRow("priceUnit, then currency") << with({{"price", 5}, {"priceUnit", "page"}, {"currency", "usd"}})
                                              << "\"priceUnit\" must be \"request\" or \"keyword\".";
    QTest::newRow("currency, then priceAsOf")
        << with({{"price", 5}, {"currency", "usd"}, {"priceAsOf", "2026-02-30"}})
        << "\"currency\" must be a currency code of three capital letters, such as \"USD\".";
    // The digits have the right form, but February has no 30th day: the date is checked against
    // the calendar and not only against the pattern.
    QTest::newRow("priceAsOf not a day") << with({{"price", 5}, {"priceAsOf", "2026-02-30"}})
                                         << "\"priceAsOf\" must be a day written YYYY-MM-DD.";
    QTest::newRow("currency without a price")
        << with({{"currency", "EUR"}}) << "\"priceUnit\", \"currency\" and \"priceAsOf\" belong to a \"price\".";
    QTest::newRow("priceAsOf without a price")
        << with({{"priceAsOf", "2026-01-31"}})
        << "\"priceUnit\", \"currency\" and \"priceAsOf\" belong to a \"price\".";
}

void TestVolumeProfiles::firstFaultOfAFileIsNamed()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const TVolumeProfileLoad load = ParseVolumeProfile(file);
    QVERIFY(!load);
    // The whole text is compared, not a piece of it, so rewording a message in the parser means
    // changing the rows above as well.
    QCOMPARE(load.ErrorText, reason);
}

void TestVolumeProfiles::volumeFilesAreListedApartFromCountProfiles()
{
    QTemporaryDir folder;
    WriteBytesOrFail(folder.filePath("small.json"), Text(SmallProfile()));
    // A negative batch makes the file unusable but still a volume profile. It must be listed with
    // its reason, not left out without a word.
    WriteBytesOrFail(folder.filePath("broken.json"), Text(SmallProfile({{"batch", -1}, {"name", "broken"}})));
    // A count profile of the same folder stays where it was, and out of the volume list.
    WriteBytesOrFail(folder.filePath("count.json"),
                     R"({"name":"count","queries":[{"column":"total","url":"http://127.0.0.1/?q={keyword}"}],)"
                     R"("count":{"json":"/n"}})");
    const std::vector<TEngineProfileInfo> counts = ListEngineProfiles({folder.path()});
    QCOMPARE(counts.size(), size_t(2)); // google-classic and count: no volume file, broken or not
    QCOMPARE(counts[1].Name, QStringLiteral("count"));
    QVERIFY(counts[1].Usable);

    // The same folder, now asked for volume profiles: "broken" comes before "small", and the count
    // profile is absent.
    const std::vector<TVolumeProfileInfo> volumes = ListVolumeProfiles({folder.path()});
    QCOMPARE(volumes.size(), size_t(2));
    QCOMPARE(volumes[0].Name, QStringLiteral("broken"));
    QVERIFY(!volumes[0].Usable);
    QVERIFY(volumes[0].Reason.contains("\"batch\""));
    QCOMPARE(volumes[1].Name, QStringLiteral("small"));
    QVERIFY(volumes[1].Usable);
    // Loading by name keeps the two kinds apart just as listing does: a name of one kind is not
    // found by the loader of the other.
    QVERIFY(LoadVolumeProfile("small", {folder.path()}));
    QVERIFY(!LoadVolumeProfile("count", {folder.path()}));
    QVERIFY(!LoadEngineProfile("small", {folder.path()}, "127.0.0.1"));

    // The ready ones are found where the build puts them, and both load.
    const QStringList shipped = {QStringLiteral(ENGINES_DIR "/volume")};
    QVERIFY(LoadVolumeProfile("dataforseo-volume-live", shipped));
    QVERIFY(LoadVolumeProfile("keywordseverywhere", shipped));
}

void TestVolumeProfiles::answerIsReadKeywordByKeyword_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // For each asked keyword ("alpha", "Beta", "gamma"): its volume, or a piece of the reason.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("unasked");
    // An empty extra, which leaves the small profile as it is.
    const QJsonObject none;
    // Replaces the whole "read" with one that first looks at a status inside the answer: the batch
    // counts as answered only if that status is 20000, and otherwise the text at the "message"
    // pointer explains why.
    const QJsonObject batchOk{{"read", QJsonObject{{"items", "/tasks/0/result"},
                                                   {"keyword", "keyword"},
                                                   {"volume", "search_volume"},
                                                   {"ok", QJsonArray{QJsonObject{{"pointer", "/tasks/0/status_code"},
                                                                                 {"values", QJsonArray{20000}}}}},
                                                   {"message", QJsonArray{"/tasks/0/status_message"}}}}};

    // The items come in another order than the keywords were asked, so volumes must be matched by
    // name and not by position.
    QTest::newRow("each its own") << none << 200
                                  << QByteArray(R"({"data":[{"keyword":"gamma","vol":3},{"keyword":"alpha","vol":1},)"
                                                R"({"keyword":"Beta","vol":2}]})")
                                  << QStringList{"1", "2", "3"} << 0;
    // "alpha beta" begins with an asked keyword but is a different one. Neither extra item may
    // lend its volume to another keyword; both are only counted as unasked.
    QTest::newRow("keywords not asked") << none << 200
                                        << QByteArray(
                                               R"({"data":[{"keyword":"delta","vol":9},{"keyword":"alpha","vol":1},)"
                                               R"({"keyword":"alpha beta","vol":8}]})")
                                        << QStringList{"1", "no volume for it", "no volume for it"} << 2;
    // A repeat that gives the same number contradicts nothing, so the volume stands.
    QTest::newRow("listed twice alike") << none << 200
                                        << QByteArray(
                                               R"({"data":[{"keyword":"alpha","vol":1},{"keyword":"alpha","vol":1}]})")
                                        << QStringList{"1", "no volume for it", "no volume for it"} << 0;
    // With 1 and 7 for the same keyword there is no telling which is right, so neither is taken.
    QTest::newRow("listed twice differently")
        << none << 200 << QByteArray(R"({"data":[{"keyword":"alpha","vol":1},{"keyword":"alpha","vol":7}]})")
        << QStringList{"more than once", "no volume for it", "no volume for it"} << 0;
    QTest::newRow("omitted") << none << 200 << QByteArray(R"({"data":[]})")
                             << QStringList{"no volume for it", "no volume for it", "no volume for it"} << 0;
    // Each bad value spoils its own keyword only, with a reason of its own. 1e308 is far beyond
    // what a 64-bit integer holds, and "1,300" is not read as 1300.
    QTest::newRow("bad volumes") << none << 200
                                 << QByteArray(
                                        R"({"data":[{"keyword":"alpha","vol":-5},{"keyword":"Beta","vol":1e308},)"
                                        R"({"keyword":"gamma","vol":"1,300"}]})")
                                 << QStringList{"negative", "more than any keyword",
                                                "\"1,300\" as its volume, which is not a number"}
                                 << 0;
    // A null volume and a missing one get the same reason, and 2.5 is refused, not rounded.
    QTest::newRow("null and a fraction")
        << none << 200
        << QByteArray(R"({"data":[{"keyword":"alpha","vol":null},{"keyword":"Beta","vol":2.5},{"keyword":"gamma"}]})")
        << QStringList{"has no volume", "not a whole number", "has no volume"} << 0;
    // The service writes keywords in lower case: "beta" is Beta's, as no other asked keyword is "beta".
    QTest::newRow("another letter case") << none << 200 << QByteArray(R"({"data":[{"keyword":"BETA","vol":2}]})")
                                         << QStringList{"no volume for it", "2", "no volume for it"} << 0;
    // The HTTP status and the outer status both report success, and only the task's own status
    // fails. The volume of 1 beside it must be ignored, and the service's message has to reach all
    // three keywords.
    QTest::newRow("one error for the whole batch")
        << batchOk << 200
        << QByteArray(
               R"({"status_code":20000,"tasks":[{"status_code":40501,"status_message":"Invalid Field: 'keywords'.",)"
               R"("result":[{"keyword":"alpha","search_volume":1}]}]})")
        << QStringList{"did not answer the batch: Invalid Field", "Invalid Field", "Invalid Field"} << 0;
    QTest::newRow("batch answered")
        << batchOk << 200
        << QByteArray(R"({"tasks":[{"status_code":20000,"result":[{"keyword":"alpha","search_volume":4}]}]})")
        << QStringList{"4", "no volume for it", "no volume for it"} << 0;
    QTest::newRow("not JSON") << none << 200 << QByteArray("<html>")
                              << QStringList{"not valid JSON", "not valid JSON", "not valid JSON"} << 0;
    // Valid JSON, but "data" is an object where a list is expected, which is a fault of the whole
    // answer.
    QTest::newRow("no list") << none << 200 << QByteArray(R"({"data":{"alpha":1}})")
                             << QStringList{"no list of volumes", "no list of volumes", "no list of volumes"} << 0;
    // The body is empty, yet the reason is the status and not invalid JSON: a block is recognised
    // before the body is read.
    QTest::newRow("blocked") << QJsonObject{{"blocked", QJsonObject{{"status", QJsonArray{429}}}}} << 429
                             << QByteArray() << QStringList{"HTTP 429", "HTTP 429", "HTTP 429"} << 0;
    // For a profile that needs a key, a 401 means a refused key even though the profile has no
    // "keyRefused" rule.
    QTest::newRow("key refused") << QJsonObject{{"needsKey", true}} << 401 << QByteArray()
                                 << QStringList{"refused the key", "refused the key", "refused the key"} << 0;
}

void TestVolumeProfiles::answerIsReadKeywordByKeyword()
{
    QFETCH(QJsonObject, extra);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QFETCH(int, unasked);
    const TVolumeProfile profile = Load(SmallProfile(extra));
    // "Beta" has a capital letter so that the row with another letter case has something to match.
    const QByteArrayList asked = {"alpha", "Beta", "gamma"};
    const TBatchVerdict verdict = JudgeVolumeAnswer(profile, asked, Answer(status, body));
    // The verdict has one entry for each asked keyword, in the asked order, whatever the answer
    // holds; the loop below relies on it.
    QCOMPARE(verdict.Keywords.size(), size_t(3));
    QCOMPARE(verdict.Unasked, unasked);
    for (int i = 0; i < 3; ++i) {
        const TKeywordVolume& keyword = verdict.Keywords[size_t(i)];
        QCOMPARE(keyword.Keyword, asked[i]);
        // One column holds two kinds of expectation: text that parses as an integer is a volume,
        // and anything else is a piece of the reason. So "2" demands the volume 2 and no reason,
        // while "negative" demands a reason and no volume.
        bool number = false;
        const qint64 volume = expected[i].toLongLong(&number);
        if (number) {
            QCOMPARE(keyword.Volume, std::optional<int64_t>(volume));
            QVERIFY(keyword.Reason.isEmpty());
        } else {
            QVERIFY2(!keyword.Volume, qPrintable(asked[i]));
            QVERIFY2(keyword.Reason.contains(expected[i], Qt::CaseInsensitive), qPrintable(keyword.Reason));
        }
    }
    // Among the rows only the 401 is a refused key; the 429 blocks the batch without blaming the
    // key.
    QCOMPARE(verdict.KeyRefused, status == 401);
}

void TestVolumeProfiles::monthlySeriesIsRead()
{
    // This "read" replaces the small profile's and names no keyword member, so matching the item
    // to "alpha" rests on the default name. "year" and "month" are left to their defaults too.
    const TVolumeProfile profile =
        Load(SmallProfile({{"read", QJsonObject{{"items", "/data"},
                                                {"monthly", QJsonObject{{"items", "trend"}, {"volume", "value"}}}}}}));
    // Three months for three rules: a month name becomes its number, a null value keeps the month
    // without a volume, and a month that does not exist is dropped. So three entries give the two
    // expected below.
    const QByteArray body = R"({"data":[{"keyword":"alpha","vol":5,"trend":[{"month":"March","year":2026,"value":7},)"
                            R"({"month":12,"year":2025,"value":null},{"month":"Smarch","year":2025,"value":1}]}]})";
    const TBatchVerdict verdict = JudgeVolumeAnswer(profile, {"alpha"}, Answer(200, body));
    const std::vector<TMonthlyVolume> expected = {{2026, 3, 7}, {2025, 12, std::nullopt}};
    QCOMPARE(verdict.Keywords[0].Monthly, expected);
}

// Two asked keywords that differ only in letter case: an item in a third case is neither's.
void TestVolumeProfiles::letterCaseNeverGivesAnotherKeywordsVolume()
{
    const TVolumeProfile profile = Load(SmallProfile());
    const QByteArrayList asked = {"Alpha", "alpha"};
    const TBatchVerdict third =
        JudgeVolumeAnswer(profile, asked, Answer(200, R"({"data":[{"keyword":"ALPHA","vol":5}]})"));
    // With one candidate, as in "another letter case" above, a differing case is matched. Here
    // "ALPHA" could be either keyword, so neither gets the 5 and the item counts as unasked.
    QVERIFY(!third.Keywords[0].Volume && !third.Keywords[1].Volume);
    QCOMPARE(third.Unasked, 1);
    // An exact spelling settles it, even with the items in the reverse of the asked order.
    const TBatchVerdict exact = JudgeVolumeAnswer(
        profile, asked, Answer(200, R"({"data":[{"keyword":"alpha","vol":5},{"keyword":"Alpha","vol":9}]})"));
    QCOMPARE(exact.Keywords[0].Volume, std::optional<int64_t>(9));
    QCOMPARE(exact.Keywords[1].Volume, std::optional<int64_t>(5));
}

void TestVolumeProfiles::twinRun_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("keywords");
    QTest::addColumn<int>("requests");
    // 2500 keywords in batches of 1000 make requests of 1000, 1000 and 500; below, 250 in batches
    // of 100 make 100, 100 and 50.
    QTest::newRow("dataforseo-volume-live") << "dataforseo-volume-live" << 2500 << 3;
    QTest::newRow("keywordseverywhere") << "keywordseverywhere" << 250 << 3;
}

void TestVolumeProfiles::twinRun()
{
    QFETCH(QString, profile);
    QFETCH(int, keywords);
    QFETCH(int, requests);
    LoopbackHttpServer twin;
    const bool dataForSeo = profile.startsWith("dataforseo");
    twin.SetHandler([dataForSeo](const LoopbackHttpServer::RawRequest& Request) {
        return LoopbackHttpServer::Response::Ok(dataForSeo ? DataForSeoAnswer(Request.Body)
                                                           : KeywordsEverywhereAnswer(Request.Body))
            .WithHeader("Content-Type", "application/json");
    });
    // The twin has to exist first, since its address goes into the profile.
    const TVolumeProfileLoad load = ParseVolumeProfile(ProfileAt(profile, twin.Url("/v1")));
    QVERIFY2(load, qPrintable(load.ErrorText));
    // Every keyword twice: asked once.
    QByteArrayList asked = NumberedKeywords(keywords);
    asked += NumberedKeywords(keywords);
    const TRunRecord run = Run(*load, asked);
    QVERIFY(run.Result);
    QCOMPARE(run.Result->Requests, qint64(requests));
    // Counted on both sides, so the number the run reports is checked against what really arrived.
    QCOMPARE(twin.Requests().size(), requests);
    QCOMPARE(run.Calls, keywords);
    QCOMPARE(run.Result->WithVolume, keywords);
    // The map's keys are the keywords as they were asked, "Pizza 1", although one of the twins
    // answers with "pizza 1".
    for (const auto& [keyword, answer] : run.Answers) {
        QCOMPARE(answer.Volume, std::optional<int64_t>(VolumeOf(QString::fromLatin1(keyword))));
        QVERIFY(answer.FromAnswer);
        QCOMPARE(answer.Monthly.size(), size_t(2));
        QCOMPARE(answer.Monthly[0], (TMonthlyVolume{2026, 11, 20}));
    }
    const LoopbackHttpServer::RawRequest& first = twin.Requests().at(0);
    QCOMPARE(first.Method, QByteArray("POST"));
    if (dataForSeo) {
        // Basic authentication takes the Base64 of login and password joined by a colon, which is
        // the form the test key has; the other service gets the key as it is.
        QCOMPARE(first.Header("Authorization"), "Basic " + TestKey.toBase64());
        QCOMPARE(first.Header("Content-Type"), QByteArray("application/json"));
        const QJsonObject task = QJsonDocument::fromJson(first.Body).array().at(0).toObject();
        QCOMPARE(task.value("keywords").toArray().size(), 1000);
        QCOMPARE(task.value("keywords").toArray().at(0).toString(), QStringLiteral("Pizza 1"));
        QCOMPARE(task.value("location_code").toInt(), 2840);
    } else {
        QCOMPARE(first.Header("Authorization"), "Bearer " + TestKey);
        QCOMPARE(first.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Each keyword is a field of its own, so counting the encoded name kw[] gives the size of
        // the first batch.
        QCOMPARE(first.Body.count("kw%5B%5D="), qsizetype(100));
        QVERIFY(first.Body.contains("country=us&"));
        // The closing ampersand matters: without it "Pizza+10" would match as well.
        QVERIFY(first.Body.contains("kw%5B%5D=Pizza+1&"));
    }
}

void TestVolumeProfiles::refusedKeyEndsTheRun()
{
    LoopbackHttpServer twin;
    twin.SetHandler([](const LoopbackHttpServer::RawRequest&) {
        return LoopbackHttpServer::Response::Error(401, R"({"message":"bad key v0l.login@e.test"})");
    });
    // "needsKey" is what turns the 401 into a refused key.
    const TVolumeProfile profile =
        Load(SmallProfile({{"url", QString::fromLatin1(twin.Url("/v"))}, {"needsKey", true}}));
    const TRunRecord run = Run(profile, NumberedKeywords(7));
    // The run failed, yet its details are still there to read: which batch was refused and how
    // many keywords were never sent.
    QVERIFY(!run.Result);
    QVERIFY(run.Result->KeyRefused);
    QCOMPARE(twin.Requests().size(), 1);
    QCOMPARE(run.Calls, 7);
    // The first batch asked about 3 of the 7 keywords and the run ended there, which leaves 4.
    // They too are reported, which makes 7 calls, with a reason that tells them from the refused
    // ones.
    QCOMPARE(run.Result->NotAsked, 4);
    QVERIFY(run.Answers.at("Pizza 1").Reason.contains("refused the key"));
    QCOMPARE(run.Answers.at("Pizza 7").Reason, QString::fromLatin1(VolumeKeyRefusedLeftReason));
    QVERIFY(!run.Answers.at("Pizza 7").FromAnswer);
}

void TestVolumeProfiles::stopEndsTheRequestInFlight()
{
    LoopbackHttpServer twin;
    int answered = 0;
    twin.SetHandler([&answered](const LoopbackHttpServer::RawRequest&) {
        // The first request is answered with a volume of 10 for "Pizza 1"; later ones get no
        // answer, so the second is still open when the stop comes.
        if (answered++ == 0) return LoopbackHttpServer::Response::Ok(KeywordsEverywhereAnswer("kw%5B%5D=Pizza+1"));
        return LoopbackHttpServer::Response::Stalled();
    });
    TVolumeProfile profile = Load(SmallProfile({{"url", QString::fromLatin1(twin.Url("/v"))}}));
    // With one keyword to a request, the first is answered, the second is in flight and the other
    // three are unsent, all in one run.
    profile.Batch = 1;
    QElapsedTimer clock;
    clock.start();
    // The stop turns true once the twin has received the second request, so it takes effect only
    // if the run asks for it while waiting, not merely between requests.
    const TRunRecord run = Run(profile, NumberedKeywords(5), [&twin] { return twin.Requests().size() >= 2; });
    QVERIFY(run.Result->Stopped);
    QCOMPARE(twin.Requests().size(), 2);
    QCOMPARE(run.Calls, 5);
    // A volume received before the stop is kept.
    QCOMPARE(run.Answers.at("Pizza 1").Volume, std::optional<int64_t>(10));
    QVERIFY(run.Answers.at("Pizza 2").Reason.contains("Stopped"));
    QCOMPARE(run.Answers.at("Pizza 5").Reason, QString::fromLatin1(VolumeStoppedReason));
    QVERIFY(clock.elapsed() < 10000); // the stalled request did not hold it
}

void TestVolumeProfiles::pacingSpacesTheRequests()
{
    LoopbackHttpServer twin;
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Notes when each request arrives. The answer lists nothing, since only the times matter here.
    twin.SetHandler([&](const LoopbackHttpServer::RawRequest&) {
        arrivals.push_back(clock.elapsed());
        return LoopbackHttpServer::Response::Ok(R"({"data":[]})");
    });
    // 300 a minute: one request each 200 ms.
    const TVolumeProfile profile =
        Load(SmallProfile({{"url", QString::fromLatin1(twin.Url("/v"))}, {"perMinute", 300}}));
    // 9 keywords in batches of 3 make three requests, and so two gaps to measure.
    const TRunRecord run = Run(profile, NumberedKeywords(9));
    QCOMPARE(run.Result->Requests, qint64(3));
    QCOMPARE(arrivals.size(), size_t(3));
    // The gap should be 200 ms (60,000 / 300); the 10 ms of slack allow for arrival times that
    // vary a little.
    for (size_t i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals[i] - arrivals[i - 1] >= 190, qPrintable(QString::number(arrivals[i] - arrivals[i - 1])));
}

void TestVolumeProfiles::costCountsRequestsOrKeywords()
{
    // Without a unit the price is for 1,000 requests. 7 keywords need 3 requests, and 3 * 75 /
    // 1000 = 0.225: the last batch costs as much as a full one though it holds a single keyword.
    const TVolumeProfile perRequest = Load(SmallProfile({{"price", 75}, {"currency", "USD"}}));
    QCOMPARE(perRequest.RequestsFor(7), qint64(3));
    QCOMPARE(*perRequest.CostFor(7), 0.225);
    // By keyword the batches play no part: 7 * 10 / 1000 = 0.07.
    const TVolumeProfile perKeyword = Load(SmallProfile({{"price", 10}, {"priceUnit", "keyword"}}));
    QCOMPARE(*perKeyword.CostFor(7), 0.07);
    // Without a price there is no cost at all, which is not the same as a cost of 0.
    QVERIFY(!Load(SmallProfile()).CostFor(7));
}

// The complete example of docs/volume-services.md is a profile the program takes as it stands.
void TestVolumeProfiles::documentedExampleLoads()
{
    const QByteArray page = ReadBytes(QStringLiteral(SOURCE_DIR "/docs/volume-services.md"));
    // The first JSON block of the page is the one tested, so the complete example has to stay
    // ahead of any other.
    const qsizetype start = page.indexOf("```json\n");
    QVERIFY(start >= 0);
    // 8 is the length of the opening fence with its line break, so the text taken runs from the
    // line after it up to the closing fence.
    const qsizetype end = page.indexOf("```", start + 8);
    const TVolumeProfileLoad load = ParseVolumeProfile(page.mid(start + 8, end - start - 8));
    QVERIFY2(load, qPrintable(load.ErrorText));
    // These values tie the test to the example's content: changing its batch, price, refusal text
    // or number of "ok" rules means changing them here too.
    QCOMPARE(load->Batch, 1000);
    QCOMPARE(load->PricePer1000, std::optional<double>(75));
    QCOMPARE(load->KeyRefusedText, QByteArrayList{"authentication failed"});
    QCOMPARE(load->Reading.Ok.size(), size_t(2));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The .moc file
// is included after it because a class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestVolumeProfiles)
#include "TestVolumeProfiles.moc"
