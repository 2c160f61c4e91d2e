// The first results of a plain question's answer and the two signals made of them: every shipped
// profile reads its service's documented shape, the field "results" refuses what it cannot use,
// hostile answers and weak-site files are read as far as they can be, and the table, its files
// and the grid show the signals only once a row has them.

#include "TestData.h"
#include "analysis/EngineProfile.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "results/MeasurementTable.h"
#include "results/ResultsFileWriter.h"
#include "results/WeakSites.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace {

TEngineProfile ShippedProfile(const QString& Name)
{
    const TProfileLoad load = ReadEngineProfileFile(ENGINES_DIR "/" + Name + ".json");
    if (!load) qFatal("%s", qPrintable(load.ErrorText));
    return load.Value;
}

TCellAnswer JudgeTotal(const TEngineProfile& Profile, const QByteArray& Body)
{
    THttpResult answer;
    answer.Ok = true;
    answer->Status = 200;
    answer->Body = Body;
    return JudgeAnswer(Profile, *Profile.QueryFor(int(TResultColumnId::Total)), answer);
}

QByteArrayList HostsOf(const TTopResults& Top)
{
    QByteArrayList hosts;
    for (const TTopResult& result : Top.Items) hosts.append(result.Host);
    return hosts;
}

// A profile that reads its answer's results with Rule (a JSON object's text).
TProfileLoad ProfileWithResults(const QByteArray& Rule)
{
    const QByteArray head =
        "{\"name\": \"t\", \"queries\": [{\"column\": \"total\", "
        "\"url\": \"http://127.0.0.1/?q={keyword}\"}], \"count\": {\"json\": \"/n\"}, \"results\": ";
    return ParseEngineProfile(head + Rule + "}");
}

TTopResults ReadWith(const QByteArray& Rule, const QJsonObject& Answer)
{
    const TProfileLoad load = ProfileWithResults(Rule);
    if (!load) qFatal("%s", qPrintable(load.ErrorText));
    return ReadTopResults(*load.Value.Results, Answer);
}

QJsonObject Result(const QString& Url, const QString& Title)
{
    return {{QStringLiteral("url"), Url}, {QStringLiteral("title"), Title}};
}

QJsonObject AnswerOf(const QJsonArray& Items) { return {{QStringLiteral("n"), 1}, {QStringLiteral("items"), Items}}; }

const QByteArray PlainRule = R"({"items": "/items", "url": "/url", "title": "/title"})";

std::shared_ptr<const TTopResults> Top(const std::vector<TTopResult>& Items)
{
    return std::make_shared<const TTopResults>(TTopResults{Items, {}});
}

} // namespace

class TestTopResults : public QObject {
    Q_OBJECT
private slots:
    void shippedAnswers_data();
    void shippedAnswers();
    void refusedRules_data();
    void refusedRules();
    void hostileAnswers_data();
    void hostileAnswers();
    void hugeAnswers();
    void titleMisses_data();
    void titleMisses();
    void weakSiteEntries_data();
    void weakSiteEntries();
    void weakSiteFile_data();
    void weakSiteFile();
    void weakSiteFileThatCannotBeRead_data();
    void weakSiteFileThatCannotBeRead();
    void largeWeakSiteList();
    void tableFilesGainTheColumnsOnlyWithResults();
    void rowsKeepTheirResultsThroughSortAndDelete();
    void gridShowsTheSignals();
    void projectFormRoundTrips();
};

// Every shipped profile with a plain question reads its service's result list: the same ten
// results (the eleventh is past page one), whatever each service names its members.
void TestTopResults::shippedAnswers_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("count");
    QTest::newRow("SerpApi organic_results[].link") << "serpapi-google" << QByteArray("1230000");
    QTest::newRow("serpstack organic_results[].url") << "serpstack-google" << QByteArray("45600");
    QTest::newRow("DataForSEO live items[] of type organic") << "dataforseo-google-live" << QByteArray("789000");
    QTest::newRow("DataForSEO queue items[] of type organic") << "dataforseo-google-queue" << QByteArray("789000");
    QTest::newRow("Bright Data organic[].link") << "brightdata-google" << QByteArray("2340000");
    QTest::newRow("Mojeek response.results[].url") << "mojeek-api" << QByteArray("112094");
}

void TestTopResults::shippedAnswers()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, count);
    QFile fixture(TestDataPath(QStringLiteral("engines/top/%1.json").arg(profile)));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const TCellAnswer cell = JudgeTotal(ShippedProfile(profile), fixture.readAll());
    QCOMPARE(cell.Result.Outcome, TCellOutcome::Counted);
    QCOMPARE(*cell.Text, count);
    QVERIFY(cell.Top);
    const QByteArrayList expected = {"www.reddit.com",    "www.zappos.com", "www.quora.com",     "www.youtube.com",
                                     "www.nordstrom.com", "medium.com",     "www.pinterest.com", "en.wikipedia.org",
                                     "www.dsw.com",       "www.amazon.com"};
    QCOMPARE(HostsOf(*cell.Top), expected);
    QCOMPARE(cell.Top->Items[3].Title, QByteArray("Styling RED SHOES for fall"));
    QVERIFY(cell.Top->Skipped.isEmpty());
    // Reddit, Quora, YouTube, Medium and Pinterest are weak; "Red Heels" and "red pumps" lack "shoes".
    QCOMPARE(TWeakSiteList::Default()->WeakSpotCount(*cell.Top), 5);
    QCOMPARE(TitleMissCount(*cell.Top, "red shoes"), 2);
    QCOMPARE(SignalBand(5), TSignalBand::Opening);
    // Only the plain question brings its results; the others' answers are read for their count.
    for (const TEngineQuery& query : ShippedProfile(profile).Queries) {
        if (query.Column == int(TResultColumnId::Total)) continue;
        THttpResult answer;
        answer.Ok = true;
        answer->Status = 200;
        fixture.seek(0);
        answer->Body = fixture.readAll();
        QVERIFY(!JudgeAnswer(ShippedProfile(profile), query, answer).Top);
    }
}

void TestTopResults::refusedRules_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not an object") << QByteArray(R"("/organic_results")") << "must be an object";
    QTest::newRow("unknown field") << QByteArray(R"({"items": "/a", "url": "/u", "title": "/t", "link": "/l"})")
                                   << "unknown field \"link\"";
    QTest::newRow("no url") << QByteArray(R"({"items": "/a", "title": "/t"})") << "\"url\" must be a JSON pointer";
    QTest::newRow("items not a pointer") << QByteArray(R"({"items": "a", "url": "/u", "title": "/t"})")
                                         << "\"items\" must be a JSON pointer";
    QTest::newRow("where of two fields")
        << QByteArray(R"({"items": "/a", "where": {"/type": "organic", "/x": 1}, "url": "/u", "title": "/t"})")
        << "\"where\" must be an object with one JSON pointer";
}

void TestTopResults::refusedRules()
{
    QFETCH(QByteArray, rule);
    QFETCH(QString, reason);
    const TProfileLoad load = ProfileWithResults(rule);
    QVERIFY(!load);
    QVERIFY2(load.ErrorText.startsWith(QStringLiteral("\"results\": ")), qPrintable(load.ErrorText));
    QVERIFY2(load.ErrorText.contains(reason), qPrintable(load.ErrorText));
}

// What the answer holds, the hosts read from it, and the reasons for what was passed over.
void TestTopResults::hostileAnswers_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QByteArrayList>("hosts");
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("a list that is an object")
        << QJsonObject{{"items", QJsonObject{{"url", "https://a.example/"}}}} << QByteArrayList{}
        << QStringList{"the answer holds no list of results at /items"};
    QTest::newRow("no list at all") << QJsonObject{{"n", 1}} << QByteArrayList{}
                                    << QStringList{"the answer holds no list of results at /items"};
    QTest::newRow("items without an address")
        << AnswerOf({QJsonObject{{"title", "no address"}}, Result("https://b.example/x", "b"),
                     QJsonObject{{"url", 42}, {"title", "a number"}}})
        << QByteArrayList{"b.example"} << QStringList{"result 1: no address at /url", "result 3: no address at /url"};
    QTest::newRow("addresses that are not http(s) or have no host")
        << AnswerOf({Result("ftp://files.example/a", "ftp"), Result("javascript:alert(1)", "js"),
                     Result("https:///path-only", "no host"), Result("/relative/path", "relative"),
                     Result("HTTPS://Old.Reddit.COM/r/x", "upper case")})
        << QByteArrayList{"old.reddit.com"}
        << QStringList{"result 1: not an http(s) address", "result 2: not an http(s) address",
                       "result 3: an address without a host", "result 4: not an http(s) address"};
    QTest::newRow("international and trailing-dot hosts")
        << AnswerOf({Result("https://bücher.example/", "idn"), Result("https://xn--bcher-kva.example/", "ace"),
                     Result("http://www.reddit.com./r/x", "trailing dot")})
        << QByteArrayList{"xn--bcher-kva.example", "xn--bcher-kva.example", "www.reddit.com"} << QStringList{};
}

void TestTopResults::hostileAnswers()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QByteArrayList, hosts);
    QFETCH(QStringList, skipped);
    const TTopResults top = ReadWith(PlainRule, answer);
    QCOMPARE(HostsOf(top), hosts);
    QCOMPARE(top.Skipped, skipped);
}

// 10,000 results give the first ten; a title of 1 MB is cut at a character's edge, and both are
// read through the whole judging of an answer.
void TestTopResults::hugeAnswers()
{
    QJsonArray items;
    for (int i = 0; i < 10000; ++i)
        items.append(Result(QStringLiteral("https://site%1.example/").arg(i), QStringLiteral("red shoes %1").arg(i)));
    items[1] = Result("https://www.reddit.com/", QString(512 * 1024, QChar(0x00E9))); // 1 MB of UTF-8
    const TProfileLoad load = ProfileWithResults(PlainRule);
    QVERIFY(load);
    const TCellAnswer cell = JudgeTotal(load.Value, QJsonDocument(AnswerOf(items)).toJson());
    QVERIFY(cell.Top);
    QCOMPARE(cell.Top->Items.size(), size_t(TopResultCount));
    QCOMPARE(cell.Top->Items[9].Host, QByteArray("site9.example"));
    const QByteArray& cut = cell.Top->Items[1].Title;
    QVERIFY(cut.size() <= MaxTitleBytes && cut.size() >= MaxTitleBytes - 1);
    QCOMPARE(QString::fromUtf8(cut), QString(cut.size() / 2, QChar(0x00E9)));
    QCOMPARE(cell.Top->Skipped, QStringList{QStringLiteral("result 2: the title was cut to 1024 bytes")});
    QCOMPARE(TitleMissCount(*cell.Top, "red shoes"), 1);
}

void TestTopResults::titleMisses_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("holds");
    QTest::newRow("letter case") << QByteArray("Red Shoes") << QByteArray("RED SHOES sale") << true;
    QTest::newRow("a word missing") << QByteArray("red shoes") << QByteArray("Red heels") << false;
    QTest::newRow("words in another order") << QByteArray("shoes red") << QByteArray("Red shoes") << true;
    QTest::newRow("German sharp s folds to ss") << QByteArray("stra\xc3\x9f"
                                                              "e")
                                                << QByteArray("STRASSE 1") << true;
    QTest::newRow("composed and decomposed accents")
        << QByteArray("caf\xc3\xa9") << QByteArray("Cafe\xcc\x81 de Paris") << true;
    QTest::newRow("Greek capitals") << QByteArray("\xce\xb1\xce\xb8\xce\xae\xce\xbd\xce\xb1")
                                    << QByteArray("\xce\x91\xce\x98\xce\x89\xce\x9d\xce\x91") << true;
    QTest::newRow("a keyword of blanks is in every title") << QByteArray("  ") << QByteArray("anything") << true;
    QTest::newRow("an empty title misses") << QByteArray("red") << QByteArray() << false;
}

void TestTopResults::titleMisses()
{
    QFETCH(QByteArray, keyword);
    QFETCH(QByteArray, title);
    QFETCH(bool, holds);
    QCOMPARE(TitleHoldsWords(title, KeywordWords(keyword)), holds);
    QCOMPARE(TitleMissCount(TTopResults{{{"a.example", title}}, {}}, keyword), holds ? 0 : 1);
}

void TestTopResults::weakSiteEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("host"); // empty: refused
    QTest::newRow("plain") << "reddit.com" << QByteArray("reddit.com");
    QTest::newRow("letter case and trailing dot") << "Reddit.COM." << QByteArray("reddit.com");
    QTest::newRow("a *. pattern") << "*.quora.com" << QByteArray("quora.com");
    QTest::newRow("an address") << "https://www.Medium.com/@a" << QByteArray("www.medium.com");
    QTest::newRow("international name") << QString::fromUtf8("b\xc3\xbc"
                                                             "cher.example")
                                        << QByteArray("xn--bcher-kva.example");
    QTest::newRow("a pattern inside") << "forum.*.com" << QByteArray();
    QTest::newRow("blank inside") << "red dit.com" << QByteArray();
    QTest::newRow("empty label") << "reddit..com" << QByteArray();
}

void TestTopResults::weakSiteEntries()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, host);
    const TResult<QByteArray> read = WeakSiteEntryHost(entry);
    QCOMPARE(read ? *read : QByteArray(), host);
    if (!read) QVERIFY2(read.ErrorText.contains(QStringLiteral("not a host name")), qPrintable(read.ErrorText));
}

// A file of blank lines, comments, patterns and bytes that are not UTF-8: the hosts it names
// match themselves and their subdomains, the rest is passed over with the line it stood on.
void TestTopResults::weakSiteFile_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("weak");
    QTest::newRow("listed host") << QByteArray("reddit.com") << true;
    QTest::newRow("its subdomain") << QByteArray("old.reddit.com") << true;
    QTest::newRow("a deeper subdomain") << QByteArray("a.b.stackexchange.com") << true;
    QTest::newRow("a name that only ends alike") << QByteArray("notreddit.com") << false;
    QTest::newRow("the parent of a listed host") << QByteArray("example.org") << false;
    QTest::newRow("from a *. pattern") << QByteArray("www.quora.com") << true;
    QTest::newRow("listed in Unicode, met in ASCII") << QByteArray("xn--bcher-kva.example") << true;
    QTest::newRow("a host in the comment") << QByteArray("pinterest.com") << false;
    QTest::newRow("a host not in this list but in the shipped one") << QByteArray("youtube.com") << false;
}

void TestTopResults::weakSiteFile()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, weak);
    QTemporaryDir folder;
    QFile file(folder.filePath(WeakSiteFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# forums\r\n\r\n   \nreddit.com   # and its subdomains\n*.quora.com\nforum.example.org\n"
               "stackexchange.com.\n\xff\xfe bad.example\nb\xc3\xbc"
               "cher.example\n# pinterest.com\nforum.*.com");
    file.close();
    const std::shared_ptr<const TWeakSiteList> list = LoadWeakSites(folder.path() + QLatin1Char('/'));
    QCOMPARE(list->Matches(host), weak);
    QCOMPARE(list->HostCount(), 5);
    QCOMPARE(list->Source, file.fileName());
    QCOMPARE(list->Skipped, (QStringList{QStringLiteral("line 8 is not UTF-8 text"),
                                         QStringLiteral("line 11: \"forum.*.com\" is not a host name")}));
}

// A FIFO, a folder or a link where the list should be: the shipped list counts, with the reason,
// and nothing waits.
void TestTopResults::weakSiteFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("symbolic link") << "link";
}

void TestTopResults::weakSiteFileThatCannotBeRead()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const QString path = folder.filePath(WeakSiteFileName);
    if (kind == QLatin1String("fifo")) QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == QLatin1String("folder")) QVERIFY(QDir(folder.path()).mkdir(WeakSiteFileName));
    if (kind == QLatin1String("link")) {
        QFile target(folder.filePath(QStringLiteral("elsewhere.txt")));
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("example.com\n") > 0);
        target.close();
        QVERIFY(QFile::link(target.fileName(), path));
    }
    const std::shared_ptr<const TWeakSiteList> list = LoadWeakSites(folder.path() + QLatin1Char('/'));
    QCOMPARE(list->HostCount(), TWeakSiteList::Default()->HostCount());
    QVERIFY(list->Matches("old.reddit.com"));
    QVERIFY(!list->Matches("example.com"));
    QCOMPARE(list->Skipped.size(), 1);
    QVERIFY2(list->Skipped[0].contains(path) && list->Skipped[0].contains(QStringLiteral("shipped list is used")),
             qPrintable(list->Skipped[0]));
}

// 100,000 hosts are all taken; a file past the read's bound is read up to it, whole lines only.
void TestTopResults::largeWeakSiteList()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(WeakSiteFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text;
    for (int i = 0; i < 100000; ++i) text += "host" + QByteArray::number(i) + ".example\n";
    file.write(text);
    file.close();
    std::shared_ptr<const TWeakSiteList> list = LoadWeakSites(folder.path() + QLatin1Char('/'));
    QCOMPARE(list->HostCount(), 100000);
    QVERIFY(list->Matches("www.host99999.example"));
    QVERIFY(list->Skipped.isEmpty());

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray line = "a-rather-long-host-name-to-fill-the-file-quickly.example\n";
    for (qint64 written = 0; written <= MaxWeakSiteFileBytes; written += line.size()) file.write(line);
    file.write("beyond.example\n");
    file.close();
    list = LoadWeakSites(folder.path() + QLatin1Char('/'));
    QCOMPARE(list->HostCount(), 1);
    QVERIFY(!list->Matches("beyond.example"));
    QCOMPARE(list->Skipped, QStringList{QStringLiteral("only the first 8 MiB of the file were read")});
}

// Written files gain "Weak Spots" and "Title Misses" (and "weakSpots", "titleMisses", "top") only
// once a row has top results; a row whose answer listed no usable result gives none.
void TestTopResults::tableFilesGainTheColumnsOnlyWithResults()
{
    TMeasurementTable table;
    table.AppendKeywords({"red shoes", "blue hats", "green"});
    table.SetTopResults(2, std::make_shared<const TTopResults>(TTopResults{{}, {"result 1: not an http(s) address"}}));
    QCOMPARE(table.TopRowCount(), 0);
    QVERIFY(!table.WeakSpots(2));
    table.SetTopResults(0, Top({{"old.reddit.com", "Red shoes?"},
                                {"www.quora.com", "Shoes"},
                                {"shop.example", "Red Shoes"},
                                {"xn--bcher-kva.example", "B\xc3\xbc"
                                                          "cher"}}));
    QCOMPARE(table.TopRowCount(), 1);
    TResultsFileLayout layout;
    layout.Captions = ResultsCaptions();
    layout.SignalColumns = table.TopRowCount() > 0;
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsCsv(csv, table, layout));
    const QByteArrayList lines = csv.data().split('\n');
    QVERIFY(lines[0].endsWith(R"("Search Volume","KGR","Weak Spots","Title Misses")"
                              "\r"));
    QVERIFY(lines[1].endsWith(R"("","","2","2")"
                              "\r"));
    QVERIFY(lines[2].endsWith(R"("","","","")"
                              "\r"));

    QBuffer json;
    json.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsJsonLines(json, table, layout));
    const QList<QByteArray> objects = json.data().trimmed().split('\n');
    const QJsonObject first = QJsonDocument::fromJson(objects[0]).object();
    QCOMPARE(first.value(u"weakSpots").toInt(), 2);
    QCOMPARE(first.value(u"titleMisses").toInt(), 2);
    const QJsonArray top = first.value(u"top").toArray();
    QCOMPARE(top.size(), 4);
    QCOMPARE(top[0].toObject().value(u"host").toString(), QStringLiteral("old.reddit.com"));
    QCOMPARE(top[3].toObject().value(u"host").toString(), QString::fromUtf8("b\xc3\xbc"
                                                                            "cher.example"));
    QCOMPARE(top[2].toObject().value(u"title").toString(), QStringLiteral("Red Shoes"));
    const QJsonObject second = QJsonDocument::fromJson(objects[1]).object();
    QVERIFY(second.value(u"weakSpots").isNull() && second.value(u"top").isNull());

    // A user's list counts again the rows already there.
    table.SetWeakSites(std::make_shared<const TWeakSiteList>(TWeakSiteList::Parse("shop.example\n")));
    QCOMPARE(table.WeakSpots(0), std::optional<int>(1));
}

void TestTopResults::rowsKeepTheirResultsThroughSortAndDelete()
{
    TMeasurementTable table;
    table.AppendKeywords({"a", "b", "c", "d"});
    table.SetTopResults(0, Top({{"reddit.com", "a"}, {"quora.com", "a"}, {"x.example", "a"}}));
    table.SetTopResults(2, Top({{"reddit.com", "c"}}));
    table.SetTopResults(3, Top({{"x.example", "d"}}));
    // As numbers, rows without a value first; equal values keep their order.
    std::vector<uint32_t> order = table.SortOrder(TMeasurementTable::FieldWeakSpots, true);
    QCOMPARE(order, (std::vector<uint32_t>{1, 3, 2, 0}));
    table.Reorder(order);
    QCOMPARE(table.Keyword(3), QByteArray("a"));
    QCOMPARE(table.WeakSpots(3), std::optional<int>(2));
    table.SetRangeSelected(0, 1, true); // "b" and "d"
    table.DeleteSelected();
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.TopRowCount(), 2);
    QCOMPARE(table.TopResults(0)->Items[0].Title, QByteArray("c"));
    QCOMPARE(table.WeakSpots(1), std::optional<int>(2));
    table.SetTopResults(0, nullptr);
    table.SetTopResults(1, nullptr);
    QCOMPARE(table.TopRowCount(), 0);
    table.AppendRow("e");
    QVERIFY(!table.TopResults(2));
}

// The grid gains both columns with the first row that has them, tints them by band, and lists the
// hosts in the tooltip with the weak ones marked.
void TestTopResults::gridShowsTheSignals()
{
    TKeywordModel model;
    model.AppendKeywords({"red shoes", "hats"});
    QCOMPARE(model.columnCount(), int(TKeywordModel::ColumnCount));
    std::vector<TTopResult> results;
    for (const QByteArray host : {"www.reddit.com", "quora.com", "medium.com", "m.youtube.com", "shop.example"})
        results.push_back({host, "Red shoes"});
    model.SetTopResults(0, Top(results));
    QCOMPARE(model.columnCount(), int(TKeywordModel::ColumnCountWithSignals));
    QCOMPARE(model.headerData(TKeywordModel::colWeakSpots, Qt::Horizontal).toString(), QStringLiteral("Weak Spots"));
    const QModelIndex weak = model.index(0, TKeywordModel::colWeakSpots);
    QCOMPARE(weak.data().toString(), QStringLiteral("4"));
    QCOMPARE(TKgrBand(weak.data(TKeywordModel::KgrBandRole).toInt()), TKgrBand::Easy);
    QCOMPARE(TKgrBand(model.index(0, TKeywordModel::colTitleMisses).data(TKeywordModel::KgrBandRole).toInt()),
             TKgrBand::Competitive);
    const QString tip = weak.data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("1. www.reddit.com  [weak site]")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("5. shop.example\n")), qPrintable(tip));
    QVERIFY(!model.index(1, TKeywordModel::colWeakSpots).data(Qt::ToolTipRole).isValid());
    // A list without a usable result gives no count, and says why.
    model.SetTopResults(1, std::make_shared<const TTopResults>(TTopResults{{}, {"result 1: not an http(s) address"}}));
    const QModelIndex none = model.index(1, TKeywordModel::colTitleMisses);
    QCOMPARE(none.data().toString(), QString());
    QVERIFY(!none.data(TKeywordModel::KgrBandRole).isValid());
    QVERIFY2(none.data(Qt::ToolTipRole)
                 .toString()
                 .contains(QStringLiteral(
                     "no result that could be read, so there is no count.\nPassed over: result 1: not an "
                     "http(s) address.")),
             qPrintable(none.data(Qt::ToolTipRole).toString()));
    // The export takes the columns as the grid shows them; without them it keeps its seven.
    model.SelectAll();
    TCsvExtraColumns extra = ScoreColumnsForExport(model);
    QCOMPARE(extra.Header, (QByteArrayList{"Search Volume", "KGR", "Weak Spots", "Title Misses"}));
    model.Sort(TKeywordModel::colWeakSpots, false);
    QCOMPARE(model.CellText(0, TKeywordModel::colKeyword), QByteArray("red shoes"));
    model.DeleteAll();
    QCOMPARE(model.columnCount(), int(TKeywordModel::ColumnCount));
    QVERIFY(ScoreColumnsForExport(model).Header.isEmpty());
}

void TestTopResults::projectFormRoundTrips()
{
    const TTopResults top{{{"xn--bcher-kva.example", "B\xc3\xbc"
                                                     "cher \"quoted\""},
                           {"reddit.com", ""}},
                          {"result 2: not an http(s) address"}};
    QCOMPARE(DecodeTopResults(EncodeTopResults(top)), std::optional<TTopResults>(top));
    QVERIFY(!DecodeTopResults("not json"));
    QVERIFY(!DecodeTopResults("{\"top\": 3}"));
}

QTEST_GUILESS_MAIN(TestTopResults)
#include "TestTopResults.moc"
