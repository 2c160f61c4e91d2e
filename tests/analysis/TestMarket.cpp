// Country and language: the profile members "country" and "language", the placeholders {country}
// and {language} where they stand, the choice over the defaults with its refusals, and what every
// shipped profile sends for a chosen market.

#include "analysis/EngineProfile.h"
#include "analysis/Market.h"

#include <QFile>
#include <QTest>

class TestMarket : public QObject {
    Q_OBJECT
private slots:
    void placeholdersWhereTheyStand_data();
    void placeholdersWhereTheyStand();
    void badProfileMembersMakeTheProfileUnusable_data();
    void badProfileMembersMakeTheProfileUnusable();
    void badCodesAreRefusedNamingThem_data();
    void badCodesAreRefusedNamingThem();
    void aCodeTheMapLacksIsRefusedNamingProfileAndCode();
    void aProfileThatDoesNotAskRefusesTheChoice();
    void shippedProfilesAskForTheChosenMarket_data();
    void shippedProfilesAskForTheChosenMarket();
};

namespace {

QByteArray ReadShipped(const QString& Name)
{
    QFile file(ENGINES_DIR "/" + Name + ".json");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A one-question profile whose address (or body) is Url, with the members Extra.
QByteArray ProfileJson(const QByteArray& Url, const QByteArray& Extra = {}, const QByteArray& Body = {})
{
    QByteArray query = R"({"column": "total", "url": ")" + Url + '"';
    if (!Body.isEmpty()) query += R"(, "method": "POST", "body": )" + Body;
    return R"({"name": "market-api", "queries": [)" + query + R"(}], "count": {"json": "/n"})" + Extra + "}";
}

TEngineProfile Loaded(const QByteArray& Json)
{
    const TProfileLoad load = ParseEngineProfile(Json);
    if (!load) qWarning("%s", qPrintable(load.ErrorText));
    return load ? load.Value : TEngineProfile{};
}

THttpRequest Built(const TEngineProfile& Profile, const QByteArray& Keyword = "red shoes")
{
    const TBuiltRequest built = BuildProfileRequest(Profile, Profile.Queries.front(), Keyword, "k:p");
    if (!built) qWarning("%s", qPrintable(built.ErrorText));
    return built ? built.Value : THttpRequest{};
}

const QByteArray DataForSeoMembers =
    R"(, "country": {"default": "us", "map": {"us": 2840, "gb": 2826}}, "language": {"default": "en"})";

} // namespace

void TestMarket::placeholdersWhereTheyStand_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("wantUrl");
    QTest::addColumn<QByteArray>("wantBody");

    const QByteArray optional = "https://a.test/s?q={keyword}{country:param(gl)}{language:param(hl)}";
    QTest::newRow("param forms, nothing chosen: nothing sent")
        << optional << QByteArray() << QByteArray() << QString() << QString()
        << QByteArray("https://a.test/s?q=red+shoes") << QByteArray();
    QTest::newRow("param forms, both chosen")
        << optional << QByteArray() << QByteArray() << "gb"
        << "en" << QByteArray("https://a.test/s?q=red+shoes&gl=gb&hl=en") << QByteArray();
    QTest::newRow("param forms, the language only") << optional << QByteArray() << QByteArray() << QString() << "DE"
                                                    << QByteArray("https://a.test/s?q=red+shoes&hl=de") << QByteArray();
    QTest::newRow("upper") << QByteArray("https://a.test/s?q={keyword}{country:upper:param(rb)}") << QByteArray()
                           << QByteArray() << "fr" << QString() << QByteArray("https://a.test/s?q=red+shoes&rb=FR")
                           << QByteArray();
    QTest::newRow("plain with a default, in the path")
        << QByteArray("https://a.test/{country}/s?q={keyword}&lang={language}")
        << QByteArray(R"(, "country": {"default": "us"}, "language": {"default": "en"})") << QByteArray() << QString()
        << QString() << QByteArray("https://a.test/us/s?q=red+shoes&lang=en") << QByteArray();
    QTest::newRow("a map's text value is percent-encoded in an address")
        << QByteArray("https://a.test/s?q={keyword}&loc={country}")
        << QByteArray(R"(, "country": {"default": "gb", "map": {"gb": "United Kingdom/GB&x"}})") << QByteArray()
        << QString() << QString() << QByteArray("https://a.test/s?q=red+shoes&loc=United%20Kingdom%2FGB%26x")
        << QByteArray();
    const QByteArray dfsBody =
        R"([{"keyword": "{keyword}", "location_code": "{country}", "language_code": "{language}"}])";
    QTest::newRow("a number of the map stays a number in a JSON body")
        << QByteArray("https://a.test/post") << DataForSeoMembers << dfsBody << "gb" << QString()
        << QByteArray("https://a.test/post")
        << QByteArray(R"([{"keyword":"red shoes","language_code":"en","location_code":2826}])");
    QTest::newRow("the defaults in a JSON body")
        << QByteArray("https://a.test/post") << DataForSeoMembers << dfsBody << QString() << QString()
        << QByteArray("https://a.test/post")
        << QByteArray(R"([{"keyword":"red shoes","language_code":"en","location_code":2840}])");
    QTest::newRow("inside a longer JSON text, a number is written as digits")
        << QByteArray("https://a.test/post") << DataForSeoMembers
        << QByteArray(R"({"q": "{keyword}", "where": "loc-{country}"})") << "gb" << QString()
        << QByteArray("https://a.test/post") << QByteArray(R"({"q":"red shoes","where":"loc-2826"})");
}

void TestMarket::placeholdersWhereTheyStand()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, body);
    QFETCH(QString, country);
    QFETCH(QString, language);
    QFETCH(QByteArray, wantUrl);
    QFETCH(QByteArray, wantBody);
    TEngineProfile profile = Loaded(ProfileJson(url, extra, body));
    QVERIFY(!profile.Queries.empty());
    const TResult<> chosen = ChooseMarket(profile, country, language);
    QVERIFY2(chosen, qPrintable(chosen.ErrorText));
    const THttpRequest request = Built(profile);
    QCOMPARE(request.Url, wantUrl);
    QCOMPARE(request.Body, wantBody);
}

void TestMarket::badProfileMembersMakeTheProfileUnusable_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("reason");
    const QByteArray plain = "https://a.test/s?q={keyword}&gl={country}";
    const QByteArray optional = "https://a.test/s?q={keyword}{country:param(gl)}";
    QTest::newRow("{country} without a default") << plain << QByteArray() << "{country} needs \"country\"";
    QTest::newRow("not an object") << optional << QByteArray(R"(, "country": "gb")") << "\"country\" must be an object";
    QTest::newRow("an unknown field") << optional << QByteArray(R"(, "country": {"defualt": "gb"})")
                                      << "\"country\": unknown field \"defualt\"";
    QTest::newRow("a default that is no code")
        << optional << QByteArray(R"(, "country": {"default": "gbr"})") << "\"gbr\" is not a country code";
    QTest::newRow("uk is not the United Kingdom's code")
        << optional << QByteArray(R"(, "country": {"default": "uk"})") << "(the United Kingdom is gb)";
    QTest::newRow("a default outside the map")
        << optional << QByteArray(R"(, "country": {"default": "de", "map": {"gb": 2826}})")
        << "the default \"de\" is not in the map";
    QTest::newRow("a map key that is no code")
        << optional << QByteArray(R"(, "country": {"map": {"xx": 1}})") << "\"xx\" is not a country code";
    QTest::newRow("a map value that is an object")
        << optional << QByteArray(R"(, "country": {"map": {"gb": {"id": 1}}})") << "the value for \"gb\"";
    QTest::newRow("a negative map value")
        << optional << QByteArray(R"(, "country": {"map": {"gb": -1}})") << "the value for \"gb\"";
    QTest::newRow("a fraction") << optional << QByteArray(R"(, "country": {"map": {"gb": 28.5}})")
                                << "the value for \"gb\"";
    QTest::newRow("a value with a placeholder")
        << optional << QByteArray(R"(, "country": {"map": {"gb": "{key}"}})") << "the value for \"gb\"";
    QTest::newRow("a value with a line break")
        << optional << QByteArray(R"(, "country": {"map": {"gb": "a\nb"}})") << "the value for \"gb\"";
    QTest::newRow("an empty map") << optional << QByteArray(R"(, "country": {"map": {}})") << "\"map\" must be";
    QTest::newRow("a language that is no code")
        << QByteArray("https://a.test/s?q={keyword}{language:param(hl)}")
        << QByteArray(R"(, "language": {"default": "english"})") << "\"english\" is not a language code";
    QTest::newRow("a param name that cannot stand in an address")
        << QByteArray("https://a.test/s?q={keyword}{country:param(g&l)}") << QByteArray()
        << "unknown placeholder \"{country:param(g&l)}\"";
    QTest::newRow("an unknown form") << QByteArray("https://a.test/s?q={keyword}{country:lower}") << QByteArray()
                                     << "unknown placeholder \"{country:lower}\"";
    QTest::newRow("a country in the host, where it could move the question")
        << QByteArray("https://{country}.a.test/s?q={keyword}") << QByteArray(R"(, "country": {"default": "us"})")
        << "has {country} before its path";
}

void TestMarket::badProfileMembersMakeTheProfileUnusable()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, extra);
    QFETCH(QString, reason);
    const TProfileLoad load = ParseEngineProfile(ProfileJson(url, extra));
    QVERIFY(!load);
    QVERIFY2(load.ErrorText.contains(reason), qPrintable(load.ErrorText));
}

void TestMarket::badCodesAreRefusedNamingThem_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("named");
    QTest::newRow("three letters") << "gbr" << QString() << "\"gbr\" is not a country code";
    QTest::newRow("one letter") << "g" << QString() << "\"g\" is not a country code";
    QTest::newRow("digits") << "g1" << QString() << "\"g1\" is not a country code";
    QTest::newRow("no country of the standard") << "zz" << QString() << "\"zz\" is not a country code";
    QTest::newRow("a union, not a country") << "EU" << QString() << "\"EU\" is not a country code";
    QTest::newRow("uk") << "uk" << QString() << "(the United Kingdom is gb)";
    QTest::newRow("a line break") << "gb\n" << QString() << "\"gb?\" is not a country code";
    QTest::newRow("a path") << "../x" << QString() << "\"../x\" is not a country code";
    QTest::newRow("an address piece") << "gb&key=1" << QString() << "\"gb&key=1\" is not a country code";
    QTest::newRow("a long text is cut") << QString(500, u'a') << QString() << "\"aaaaaaaaaaaaaaaaaaaa\u2026\"";
    QTest::newRow("a locale for a language") << QString() << "en-GB"
                                             << "\"en-GB\" is not a language code";
    QTest::newRow("three letters of ISO 639-2") << QString() << "eng"
                                                << "\"eng\" is not a language code";
    QTest::newRow("no language of the standard") << QString() << "qq"
                                                 << "\"qq\" is not a language code";
}

void TestMarket::badCodesAreRefusedNamingThem()
{
    QFETCH(QString, country);
    QFETCH(QString, language);
    QFETCH(QString, named);
    TEngineProfile profile = Loaded(ProfileJson("https://a.test/s?q={keyword}{country:param(gl)}{language:param(hl)}"));
    const TMarket before = profile.Market;
    const TResult<> chosen = ChooseMarket(profile, country, language);
    QVERIFY(!chosen);
    QVERIFY2(chosen.ErrorText.contains(named), qPrintable(chosen.ErrorText));
    // Nothing of the refused text reaches a request: the profile asks as before.
    QCOMPARE(profile.Market.Text(), before.Text());
    QCOMPARE(Built(profile).Url, QByteArray("https://a.test/s?q=red+shoes"));
}

void TestMarket::aCodeTheMapLacksIsRefusedNamingProfileAndCode()
{
    TEngineProfile profile = Loaded(
        ProfileJson("https://a.test/post", DataForSeoMembers,
                    R"([{"keyword": "{keyword}", "location_code": "{country}", "language_code": "{language}"}])"));
    const TResult<> chosen = ChooseMarket(profile, QStringLiteral("aq"), {});
    QVERIFY(!chosen);
    QCOMPARE(chosen.ErrorText, QStringLiteral("The profile \"market-api\" has no code for the country \"aq\" (its "
                                              "\"country\" map lacks it); choose another country or add it to the "
                                              "map."));
    // A language without a map is sent as its code.
    QVERIFY(ChooseMarket(profile, QStringLiteral("GB"), QStringLiteral("Fr")));
    QCOMPARE(profile.Market.Text(), QStringLiteral("gb, fr"));
    QVERIFY(profile.Market.Chosen);
}

void TestMarket::aProfileThatDoesNotAskRefusesTheChoice()
{
    TEngineProfile profile = ClassicEngineProfile("www.google.com");
    const TResult<> chosen = ChooseMarket(profile, QStringLiteral("gb"), {});
    QVERIFY(!chosen);
    QCOMPARE(chosen.ErrorText, QStringLiteral("The profile \"google-classic\" does not ask by country, so the country "
                                              "\"gb\" cannot be chosen for it."));
    // Choosing nothing is always fine, and keeps the run unnamed.
    QVERIFY(ChooseMarket(profile, {}, {}));
    QVERIFY(!profile.Market.Chosen);
    QVERIFY(profile.Market.Text().isEmpty());
}

void TestMarket::shippedProfilesAskForTheChosenMarket_data()
{
    // Each shipped profile's total question for "red shoes": its address and body with no choice
    // (as the profile asked before it took a country), and with a German market.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("plainUrl");
    QTest::addColumn<QByteArray>("plainBody");
    QTest::addColumn<QByteArray>("germanUrl");
    QTest::addColumn<QByteArray>("germanBody");
    const QByteArray serpapi = "https://serpapi.com/search.json?engine=google&q=red+shoes&api_key=k%3Ap";
    QTest::newRow("serpapi-google") << "serpapi-google" << serpapi << QByteArray() << serpapi + "&gl=de&hl=de"
                                    << QByteArray();
    const QByteArray serpstack = "https://api.serpstack.com/search?access_key=k%3Ap&query=red+shoes";
    QTest::newRow("serpstack-google") << "serpstack-google" << serpstack << QByteArray() << serpstack + "&gl=de&hl=de"
                                      << QByteArray();
    const auto dfs = [](const char* Language, int Location) {
        return QByteArray(R"([{"keyword":"red+shoes","language_code":")") + Language + R"(","location_code":)" +
               QByteArray::number(Location) + "}]";
    };
    const QByteArray live = "https://api.dataforseo.com/v3/serp/google/organic/live/advanced";
    QTest::newRow("dataforseo-google-live")
        << "dataforseo-google-live" << live << dfs("en", 2840) << live << dfs("de", 2276);
    const QByteArray queue = "https://api.dataforseo.com/v3/serp/google/organic/task_post";
    QTest::newRow("dataforseo-google-queue")
        << "dataforseo-google-queue" << queue << dfs("en", 2840) << queue << dfs("de", 2276);
    const QByteArray mojeek = "https://www.mojeek.com/search?fmt=json&api_key=k%3Ap&q=red+shoes";
    QTest::newRow("mojeek-api") << "mojeek-api" << mojeek << QByteArray() << mojeek + "&rb=DE&lb=de" << QByteArray();
    const auto bd = [](const QByteArray& Market) {
        return R"({"format":"raw","url":"https://www.google.com/search?q=red+shoes&brd_json=1)" + Market +
               R"(","zone":"serp_api1"})";
    };
    const QByteArray request = "https://api.brightdata.com/request";
    QTest::newRow("brightdata-google") << "brightdata-google" << request << bd({}) << request << bd("&gl=de&hl=de");
    QTest::newRow("bing-html") << "bing-html" << QByteArray("https://www.bing.com/search?q=red+shoes&setlang=en")
                               << QByteArray() << QByteArray("https://www.bing.com/search?q=red+shoes&setlang=de")
                               << QByteArray();
}

void TestMarket::shippedProfilesAskForTheChosenMarket()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, plainUrl);
    QFETCH(QByteArray, plainBody);
    QFETCH(QByteArray, germanUrl);
    QFETCH(QByteArray, germanBody);
    TEngineProfile profile = Loaded(ReadShipped(name));
    QCOMPARE(profile.Name, name);
    QCOMPARE(Built(profile).Url, plainUrl);
    QCOMPARE(Built(profile).Body, plainBody);
    const QString country = profile.AsksCountry ? QStringLiteral("de") : QString();
    QVERIFY(ChooseMarket(profile, country, QStringLiteral("de")));
    QCOMPARE(Built(profile).Url, germanUrl);
    QCOMPARE(Built(profile).Body, germanBody);
    // Every question of the profile asks for the same market.
    for (const TEngineQuery& query : profile.Queries) {
        const TBuiltRequest built = BuildProfileRequest(profile, query, "red shoes", "k:p");
        QVERIFY(built);
        const QByteArray wire = built.Value.Url + built.Value.Body;
        QVERIFY2(wire.contains("de"), wire.constData());
        QVERIFY(!wire.contains("2840"));
    }
}

QTEST_GUILESS_MAIN(TestMarket)
#include "TestMarket.moc"
