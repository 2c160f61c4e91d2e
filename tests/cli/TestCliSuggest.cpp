// vantorel-cli suggest as a separate process against a suggestion service's twin on 127.0.0.1:
// its output formats, its exit statuses, a signal, and its keyword file piped into analyze.

#include "CliFixture.h"
#include "TestFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <memory>

using Server = LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

// What a test checks of one finished process. The -1 default matches none of the statuses the
// tests expect (0, 2, 3 and 130), so an unfilled result cannot pass.
struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Recovers the text the program asked for from the raw request target. QUrlQuery leaves '+' as it
// is, so a form-encoded space is first turned into %20, while a real plus arrives as %2B and
// survives: "/s?q=red+shoes" gives "red shoes".
QString Asked(const Server::RawRequest& Request)
{
    QByteArray query = Request.Target.mid(Request.Target.indexOf('?') + 1).replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue("q", QUrl::FullyDecoded);
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each row of a _data table,
// so handlers and profiles set by one test have to be set again by the next that needs them.
class TestCliSuggest : public QObject, private TCliFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formats_data();
    void formats();
    void pipedIntoAnalyze();
    void blockedSourceExitsThree();
    void usageErrors_data();
    void usageErrors();
    void interruptedWritesWhatWasFound();
    void enginesListsTheKind();
    void refusedKeyIsNeverShown();
    void engineTestAsksOneQuestion();

private:
    TRun Run(const QStringList& Arguments, const std::function<void(QProcess&)>& WhileRunning = {});
    // Appended to a command line so that the program finds the profiles the tests write under the
    // fixture's directory.
    QStringList Engines() const { return {"--engines-dir", Path("engines")}; }
    // The definition calls the second parameter UrlPath, because there it needs the fixture's
    // Path() function, which a parameter named Path would hide.
    void WriteSuggestProfile(const QByteArray& Name, const QByteArray& Path);
};

void TestCliSuggest::init()
{
    QVERIFY(SetUpCli({QStringLiteral(VANTOREL_CLI), CliProxyVariables + QStringList{CliKeyVariable}}));
    // Has to follow SetUpCli, since the profile is written below the fixture's directory and holds
    // the address of the running server.
    WriteSuggestProfile("twin", "/s");
    // The twin's suggestions: two of each text asked, one of them shared by every question.
    FServer->SetHandler([](const Server::RawRequest& Request) {
        // The same status that the written profiles list under "blocked", so a profile pointed at
        // this path is refused on its first question.
        if (Request.Path() == "/blocked") return Response::Error(429);
        const QString asked = Asked(Request);
        // Serves the count profile of pipedIntoAnalyze. The number is the length of the text in
        // UTF-16 units, so a test can work out which keyword analyze really sent.
        if (Request.Path() == "/count") return Response::Ok("{\"n\": " + QByteArray::number(asked.size()) + "}");
        return Response::Ok(QJsonDocument(QJsonArray{asked, QJsonArray{asked + " one", "shared, \"quoted\""}})
                                .toJson(QJsonDocument::Compact));
    });
}

void TestCliSuggest::cleanup() { TearDownCli(); }

void TestCliSuggest::WriteSuggestProfile(const QByteArray& Name, const QByteArray& UrlPath)
{
    // Name and address are pasted between raw string pieces without JSON escaping, so both must be
    // free of quotes and backslashes. "/1" points at the second element of the answer, the array
    // of suggestions, and {keyword} is left for the program to fill in.
    WriteBytesOrFail(Path("engines/" + Name + ".json"),
                     R"({"kind": "suggest", "name": ")" + Name + R"(", "title": "Twin", "url": ")" +
                         FServer->Url(UrlPath + "?q={keyword}") +
                         R"(", "list": {"json": "/1"}, "delay": 0, "blocked": {"status": [429]}})");
}

TRun TestCliSuggest::Run(const QStringList& Arguments, const std::function<void(QProcess&)>& WhileRunning)
{
    TCliProcessSetup setup = CliSetup();
    // The callback goes into a setup local to this call, so it does not carry over to a later Run
    // in the same test.
    setup.WhileRunning = WhileRunning;
    const TCliProcessRun run = RunCliProcess(setup, Arguments);
    return {run.ExitCode, run.Out, run.Err};
}

void TestCliSuggest::formats_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QByteArray>("expected");
    // The order is that of the questions: the seed itself, then the seed with a, then with b. The
    // shared suggestion comes with every answer but is listed once, where it was first found.
    QTest::newRow("text, the default") << QStringList{}
                                       << QByteArray("red shoes one\nshared, \"quoted\"\n"
                                                     "red shoes a one\nred shoes b one\n");
    // A keyword with a comma or quotes is wrapped in quotes, and its inner quotes are doubled. The
    // seed column holds the seed as typed, "red shoes", not the expanded question "red shoes a".
    QTest::newRow("csv") << QStringList{"--format", "csv"}
                         << QByteArray("keyword,source,seed\nred shoes one,twin,red shoes\n"
                                       "\"shared, \"\"quoted\"\"\",twin,red shoes\nred shoes a one,twin,red shoes\n"
                                       "red shoes b one,twin,red shoes\n");
    // The line ends stand outside the raw strings, where \n would be two plain characters. The \"
    // inside them is meant literally, as the JSON escape expected in the file.
    QTest::newRow("jsonl") << QStringList{"--format", "jsonl"}
                           << QByteArray(R"({"keyword":"red shoes one","seed":"red shoes","source":"twin"})"
                                         "\n"
                                         R"({"keyword":"shared, \"quoted\"","seed":"red shoes","source":"twin"})"
                                         "\n"
                                         R"({"keyword":"red shoes a one","seed":"red shoes","source":"twin"})"
                                         "\n"
                                         R"({"keyword":"red shoes b one","seed":"red shoes","source":"twin"})"
                                         "\n");
}

// Only a and b of the letters: the other 24 suggestions are excluded by a word they all hold.
void TestCliSuggest::formats()
{
    QFETCH(QStringList, format);
    QFETCH(QByteArray, expected);
    // Replaces the handler from init, so that only three of the 27 questions bring a suggestion of
    // their own that survives the filter.
    FServer->SetHandler([](const Server::RawRequest& Request) {
        const QString asked = Asked(Request);
        const bool kept = asked == "red shoes" || asked.endsWith(" a") || asked.endsWith(" b");
        return Response::Ok(QJsonDocument(QJsonArray{asked, QJsonArray{kept ? asked + " one" : asked + " one skip",
                                                                       "shared, \"quoted\""}})
                                .toJson(QJsonDocument::Compact));
    });
    // The twin answers with "skip" and the option says "SKIP", so the run also shows that
    // excluding ignores case. Letters make 26 questions and the seed one more, hence 27; three
    // kept texts and the shared one make the 4 keywords.
    const TRun run = Run(QStringList{"suggest", "red shoes", "--engine", "twin", "--expand", "letters", "--exclude",
                                     "SKIP", "-o", Path("found.txt")} +
                         Engines() + format);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(
        run.Err.contains("wrote 4 keywords to " + QFile::encodeName(Path("found.txt")) + " from 27 of 27 questions"),
        run.Err.constData());
    QVERIFY2(run.Err.contains("twin: finished, 27 answered, 0 failed, 0 not asked"), run.Err.constData());
    // Compared byte for byte, so order, quoting and the final line end all count. With -o the
    // keywords go to the file alone, which is why standard output must be empty.
    QCOMPARE(ReadBytes(Path("found.txt")), expected);
    QVERIFY(run.Out.isEmpty());
}

// suggest | analyze -: the keyword file suggest writes is read by analyze as it is.
void TestCliSuggest::pipedIntoAnalyze()
{
    // With form encoding a space is sent as '+', which Asked turns back before the twin counts the
    // characters.
    WriteBytesOrFail(
        Path("engines/counter.json"),
        R"({"name": "counter", "keywordEncoding": "form", "count": {"json": "/n"}, "queries": [{"column": "total", "url": ")" +
            FServer->Url("/count?q={keyword}") + R"("}]})");
    QProcess suggest;
    QProcess analyze;
    suggest.setProcessEnvironment(FEnvironment);
    analyze.setProcessEnvironment(FEnvironment);
    // Must be set before either process starts. Qt then joins the two with a pipe, so the test
    // never sees suggest's output and judges it by what analyze makes of it.
    suggest.setStandardOutputProcess(&analyze);
    QEventLoop loop;
    // Connected before the start so that an early exit of analyze cannot be missed.
    connect(&analyze, &QProcess::finished, &loop, &QEventLoop::quit);
    analyze.start(FProgram,
                  QStringList{"analyze", "-", "--engine", "counter", "--delay", "0", "--long-delay", "0"} + Engines());
    suggest.start(FProgram, QStringList{"suggest", "caf\u00e9", "--engine", "twin", "--expand", "digits"} + Engines());
    QVERIFY(suggest.waitForStarted() && analyze.waitForStarted());
    // Ends the loop after a minute even if analyze hangs, so the test cannot wait forever.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends with analyze, and the exit of suggest may not have been noticed by then. The
    // state is tested first because waitForFinished returns false for a process already known to
    // have ended.
    if (suggest.state() != QProcess::NotRunning) QVERIFY(suggest.waitForFinished());
    QCOMPARE(suggest.exitCode(), 0);
    QCOMPARE(analyze.exitCode(), 0);
    // The text ends in a line end, so split yields an empty last item; that is the final 1 in the
    // expected size.
    const QByteArrayList lines = analyze.readAllStandardOutput().split('\n');
    // The header, "café one", the shared one, then "café 0 one" ... "café 9 one".
    QCOMPARE(lines.size(), 1 + 12 + 1);
    // "café one" counts as 8 although it is 9 bytes in UTF-8, so the accent came through the pipe
    // and the request as one character.
    QVERIFY2(lines[1].startsWith("\"caf\xC3\xA9 one\",\"8\","), lines[1].constData());
    // The count is 16, the length without the CSV quoting: 7 for "shared,", a space and 8 for the
    // quoted word. Analyze therefore asked for the bare keyword.
    QVERIFY2(lines[2].startsWith("\"shared, \"\"quoted\"\"\",\"16\","), lines[2].constData());
    // Digit 9 is the last expansion, after the header, two keywords from the seed and digits 0 to
    // 8, so its index is 12. Its length is 4 + 1 + 1 + 1 + 3 = 10.
    QVERIFY2(lines[12].startsWith("\"caf\xC3\xA9 9 one\",\"10\","), lines[12].constData());
}

void TestCliSuggest::blockedSourceExitsThree()
{
    WriteSuggestProfile("refusing", "/blocked");
    const TRun run = Run(
        QStringList{"suggest", "shoes", "--engine", "refusing", "--engine", "twin", "--expand", "digits"} + Engines());
    // One blocked source is enough for status 3, even though the other finishes and its keywords
    // are still written.
    QCOMPARE(run.ExitCode, 3);
    QVERIFY2(run.Err.contains("refusing: blocked, 0 answered, 1 failed, 10 not asked (The service refused the "
                              "question (HTTP 429).)"),
             run.Err.constData());
    QVERIFY2(run.Err.contains("twin: finished, 11 answered"), run.Err.constData());
    // Text output has no header: the seed's own suggestion, the shared one and ten for the digits
    // make 12 lines.
    QCOMPARE(run.Out.count('\n'), 12);
}

void TestCliSuggest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no seed") << QStringList{"suggest"} << QByteArray("suggest needs at least one SEED");
    QTest::newRow("blank seed") << QStringList{"suggest", " "} << QByteArray("a seed cannot be blank");
    QTest::newRow("unknown source") << QStringList{"suggest", "x", "--engine", "nosuch"}
                                    << QByteArray("There is no suggestion profile \"nosuch\"");
    QTest::newRow("a count profile") << QStringList{"suggest", "x", "--engine", "google-classic"}
                                     << QByteArray("is a count profile, not a suggestion profile");
    // With no --engine the program falls back to a default source, which this engines directory
    // does not provide.
    QTest::newRow("the default source is not there")
        << QStringList{"suggest", "x"} << QByteArray("no suggestion profile \"google-suggest\"");
    QTest::newRow("unknown expansion") << QStringList{"suggest", "x", "--expand", "vowels"}
                                       << QByteArray("--expand takes letters, digits");
    QTest::newRow("depth 3") << QStringList{"suggest", "x", "--depth", "3"} << QByteArray("--depth is 1 or 2");
    QTest::newRow("an analyze option") << QStringList{"suggest", "x", "--parallel", "2"}
                                       << QByteArray("--parallel does not apply to suggest");
    QTest::newRow("a bad country") << QStringList{"suggest", "x", "--engine", "twin", "--country", "u/s"}
                                   << QByteArray("\"u/s\" is not a country code");
    QTest::newRow("text for analyze") << QStringList{"analyze", "-", "--format", "text"}
                                      << QByteArray("--format text applies to suggest only");
    QTest::newRow("expand for analyze") << QStringList{"analyze", "-", "--expand", "letters"}
                                        << QByteArray("--expand applies to suggest only");
}

void TestCliSuggest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const TRun run = Run(arguments + Engines());
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(message), run.Err.constData());
    // Bad arguments must be rejected before anything is asked. The bad country row shows it best,
    // as it names a twin that would have answered.
    QVERIFY(FServer->Requests().isEmpty());
}

// SIGINT while a question waits: what was found is written, and the status is 130.
void TestCliSuggest::interruptedWritesWhatWasFound()
{
    int asked = 0;
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        // The questions come in order, so "x" and "x a" are answered and "x b" is left hanging.
        // That fixes the expected file at two keywords.
        if (++asked == 3) return Response::Stalled();
        return Response::Ok(QJsonDocument(QJsonArray{Asked(Request), QJsonArray{Asked(Request) + " found"}})
                                .toJson(QJsonDocument::Compact));
    });
    const TRun run = Run({"suggest", "x", "--engine", "twin", "--expand", "letters", "-o", Path("found.txt"),
                          "--engines-dir", Path("engines")},
                         [&](QProcess& Process) {
                             // The signal is sent only once the third question has reached the
                             // server; sent earlier, it could cut off one of the first two
                             // answers. The macro keeps the event loop running while it waits.
                             QTRY_COMPARE_WITH_TIMEOUT(asked, 3, 20000);
                             ::kill(pid_t(Process.processId()), SIGINT);
                         });
    // The shell convention for a process ended by a signal: 128 plus 2, the number of SIGINT.
    QCOMPARE(run.ExitCode, 130);
    QCOMPARE(ReadBytes(Path("found.txt")), QByteArray("x found\nx a found\n"));
    QVERIFY2(run.Err.contains("interrupted: wrote 2 keywords"), run.Err.constData());
}

void TestCliSuggest::enginesListsTheKind()
{
    // Has neither an address nor a list, so it cannot be used. The command must still succeed and
    // show the reason in the profile's own row.
    WriteBytesOrFail(Path("engines/broken.json"), R"({"kind": "suggest", "name": "broken"})");
    const TRun run = Run({"engines", "--engines-dir", Path("engines")});
    QCOMPARE(run.ExitCode, 0);
    // The leading line end ties the match to the start of a row, and the spaces pin the column
    // widths.
    QVERIFY2(run.Out.contains("\ntwin                      usable    suggest                   Twin\n"),
             run.Out.constData());
    QVERIFY2(run.Out.contains("\nbroken                    unusable  suggest: broken.json: The address"),
             run.Out.constData());
    QVERIFY(run.Out.startsWith("google-classic            usable    parallel 1"));
}

// A keyed service that refuses the key, echoing it: the key appears nowhere the user sees.
void TestCliSuggest::refusedKeyIsNeverShown()
{
    const QByteArray key = "Sk-Secret-4711";
    WriteBytesOrFail(Path("engines/keyed.json"), R"({"kind": "suggest", "name": "keyed", "needsKey": true, "url": ")" +
                                                     FServer->Url("/keyed?key={key}&q={keyword}") +
                                                     R"(", "list": {"json": "/1"}, "delay": 0})");
    WriteBytesOrFail(Path("key.txt"), key + "\n");
    // The body repeats the key twice, once by itself and once within the request target, so
    // printing any of it in full would fail the last check.
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        return Response::Error(401, "{\"error\": \"invalid key " + key + " for " + Request.Target + "\"}");
    });
    // Without a key the run ends as a usage error, before a request is made; the single request
    // counted below belongs to the second run.
    const TRun missing = Run(QStringList{"suggest", "x", "--engine", "keyed"} + Engines());
    QCOMPARE(missing.ExitCode, 2);
    QVERIFY2(missing.Err.contains("needs an API key"), missing.Err.constData());
    const TRun run =
        Run(QStringList{"suggest", "x", "--engine", "keyed", "--expand", "digits", "--key-file", Path("key.txt")} +
            Engines());
    QCOMPARE(run.ExitCode, 3);
    QCOMPARE(FServer->Requests().size(), 1);
    // Proves that the key was really sent; without this, its absence from the output would mean
    // nothing.
    QVERIFY(FServer->Requests()[0].Target.contains("key=" + key));
    // A 401 is reported as a refused key rather than as blocked, but it too stops the source after
    // one question, leaving the ten digits unasked.
    QVERIFY2(run.Err.contains("keyed: refused the key, 0 answered, 1 failed, 10 not asked"), run.Err.constData());
    QVERIFY(!run.Err.contains(key) && !run.Out.contains(key));
}

void TestCliSuggest::engineTestAsksOneQuestion()
{
    // The suggestions are joined with commas and not quoted, so the comma inside the shared one
    // appears as it is.
    const TRun answered =
        Run({"engines", "--test", "twin", "--keyword", "red shoes", "--engines-dir", Path("engines")});
    QCOMPARE(answered.ExitCode, 0);
    QCOMPARE(answered.Out, QByteArray("twin: answered, 2 suggestions: red shoes one, shared, \"quoted\"\n"));
    QCOMPARE(FServer->Requests().size(), 1);
    WriteSuggestProfile("refusing", "/blocked");
    // Without --keyword the program picks its own question. Nothing is left over after the
    // refusal, hence "0 not asked", and the status is 3 as for suggest.
    const TRun blocked = Run({"engines", "--test", "refusing", "--engines-dir", Path("engines")});
    QCOMPARE(blocked.ExitCode, 3);
    QVERIFY2(blocked.Out.startsWith("refusing: blocked, 0 answered, 1 failed, 0 not asked (The service refused"),
             blocked.Out.constData());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliSuggest)
#include "TestCliSuggest.moc"
