// vantorel-cli as users run it: the real binary, started as a separate process, against a fake
// search engine on 127.0.0.1 (asked directly through an engine profile, or as the proxy of the
// built-in profile). The window's own analysis and export of the same keywords is the reference
// for the CSV.

#include "CliFixture.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "results/Project.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Server = LoopbackHttpServer;

struct TCliResult {
    int ExitCode = -1;
    bool Crashed = false;
    QByteArray Out;
    QByteArray Err;
};

// A keyword file with blanks, quotes, &, %, +, non-ASCII text and an empty line.
const QByteArray AwkwardKeywords = "red shoes\r\n"
                                   "\"best\" deals & more\r\n"
                                   "\r\n"
                                   "100% cotton+wool\r\n"
                                   "  leading blank\r\n"
                                   "caf\xc3\xa9 cr\xc3\xa8me\r\n"
                                   "   \r\n"
                                   "trailing blank  \r\n";

// The count for a question, different for every keyword and question, with thousands separators.
QByteArray CountFor(const QByteArray& Question)
{
    quint32 hash = 2166136261u;
    for (const char c : Question) hash = (hash ^ quint8(c)) * 16777619u;
    return QLocale(QLocale::English).toString(qulonglong(hash % 9000000 + 1000)).toLatin1();
}

// A classic result page for whatever was asked; the count depends on the whole query.
Server::Response ClassicPage(const Server::RawRequest& Request)
{
    const QByteArray query = Request.Target.mid(Request.Target.indexOf('?') + 1);
    return Server::Response::Ok("<html><body><font size=-1>Results <b>1</b> - <b>10</b> of about <b>" +
                                CountFor(query) + "</b> for it.</body></html>");
}

// The column a profile question of the fake engine asks ("/total?q=..." gives "total").
QByteArray ColumnOf(const Server::RawRequest& Request) { return Request.Path().mid(1); }
QByteArray KeywordOf(const Server::RawRequest& Request)
{
    const QUrlQuery query(QString::fromLatin1(Request.Target.mid(Request.Target.indexOf('?') + 1)));
    return query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)
        .replace(QLatin1Char('+'), QLatin1Char(' '))
        .toUtf8();
}

// A JSON answer of the fake engine with the count Count.
Server::Response JsonCount(int Count) { return Server::Response::Ok("{\"n\": " + QByteArray::number(Count) + "}"); }

QByteArrayList CsvLines(const QByteArray& Csv)
{
    QByteArrayList lines = Csv.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) line.chop(1); // the CR
    return lines;
}

// Whether the process has its own handlers for SIGINT and SIGTERM in place (from /proc), so that
// a signal sent now tests how it is handled and not the default action.
bool CatchesInterrupts(qint64 Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        const quint64 wanted = (quint64(1) << (SIGINT - 1)) | (quint64(1) << (SIGTERM - 1));
        return (caught & wanted) == wanted;
    }
    return false;
}

// The fields of one of our CSV lines (every field quoted, inner quotes doubled).
QByteArrayList CsvFields(const QByteArray& Line)
{
    QByteArrayList fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const char c = Line[i];
        if (quoted && c == '"' && i + 1 < Line.size() && Line[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.append(std::exchange(field, {}));
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

// A pseudo-terminal for standard error: the program sees a terminal, the test reads what it shows.
class TTerminal {
public:
    TTerminal()
    {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
        FSlavePath = QString::fromLocal8Bit(ptsname(FMaster));
        // Held open so that what the program wrote stays readable after it has ended.
        FSlave = open(ptsname(FMaster), O_RDWR | O_NOCTTY);
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TTerminal()
    {
        if (FSlave >= 0) close(FSlave);
        if (FMaster >= 0) close(FMaster);
    }
    bool IsOpen() const { return FSlave >= 0; }
    QString SlavePath() const { return FSlavePath; }
    // Everything shown so far, with the terminal's CR LF line ends as LF.
    QByteArray Shown()
    {
        char buffer[4096];
        for (ssize_t count; (count = read(FMaster, buffer, sizeof buffer)) > 0;) FShown.append(buffer, count);
        return QByteArray(FShown).replace("\r\n", "\n");
    }

private:
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
    QByteArray FShown;
};

Server::Response WithReason(Server::Response Answer, QByteArray Reason)
{
    Answer.Reason = std::move(Reason);
    return Answer;
}

// The outcome words of a CSV written with --status-columns, counted over every row.
QMap<QByteArray, int> OutcomeWords(const QByteArray& Csv)
{
    QMap<QByteArray, int> words;
    for (const QByteArray& line : CsvLines(Csv).mid(1))
        for (const QByteArray& word : CsvFields(line).mid(7)) ++words[word];
    return words;
}

} // namespace

Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

class TestCli : public QObject, private TCliFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void csvEqualsTheWindowsExport();
    void blockedAndFailedCellsAndResume();
    void profileWithoutAQuestionLeavesCellsNotAsked();
    void interruptWritesFinishedKeywords_data();
    void interruptWritesFinishedKeywords();
    void interruptKeepsEveryAnsweredKeyword_data();
    void interruptKeepsEveryAnsweredKeyword();
    void badInput_data();
    void badInput();
    void usageErrors_data();
    void usageErrors();
    void shardsShareTheList();
    void jsonLinesCarryTheCsvValues();
    void keyIsTrimmedAndNeverShown();
    void keyFromTheEnvironment_data();
    void keyFromTheEnvironment();
    void interruptWhileReadingInput_data();
    void interruptWhileReadingInput();
    void outputThatMayNotBeReplaced_data();
    void outputThatMayNotBeReplaced();
    void runsWithoutDisplayOrGuiLibraries();
    void profilesOfTheDataFolderToo();
    void aNameTakenTwiceNamesTheFileThatCounts();
    void exitStatusCountsOnlyAskedQuestions_data();
    void exitStatusCountsOnlyAskedQuestions();
    void stopPolicyNamesResume();
    void refusedKeyEndsTheRunAndResumeGoesOn();
    void refusedKeyKeepsTheAnswersOfAPartlyAskedKeyword();
    void twoStepProfileRuns();
    void reasonsGoWithUnansweredCells();
    void topResultsReachTheOutput();
    void resumeFromTheWindowsExport();
    void resumeFromTheWindowsExportWithVolumes();
    void engineTestAsksOneQuestion_data();
    void engineTestAsksOneQuestion();
    void engineTestShowsNoPieceOfTheKey_data();
    void engineTestShowsNoPieceOfTheKey();
    void engineTestAndLimitRefusals_data();
    void engineTestAndLimitRefusals();
    void maxQuestionsThenResume_data();
    void maxQuestionsThenResume();
    void maxQuestionsCountsARetriedQuestionOnce();
    void maxCostThenResume_data();
    void maxCostThenResume();
    void costLineOnATerminal_data();
    void costLineOnATerminal();
    void silentServerFailsTheQuestion_data();
    void silentServerFailsTheQuestion();
    void maxQuestionsUpToTheLargestWholeNumber_data();
    void maxQuestionsUpToTheLargestWholeNumber();
    void countsSayTheirNumber_data();
    void countsSayTheirNumber();
    void countryAndLanguage_data();
    void countryAndLanguage();

private:
    // Runs the program copied into the test's folder, so that nothing beside the build's binary
    // (sett.dat, engines/) takes part; the fake engine serves while it runs.
    // KeepInputOpen leaves standard input open (a writer that never writes, like "sleep 100 |").
    TCliResult Run(const QStringList& Arguments, const QByteArray& Input = {},
                   const std::function<void(QProcess&)>& WhileRunning = {}, bool KeepInputOpen = false);
    QString WriteFile(const QString& Name, const QByteArray& Content);
    // A profile "fake" of the six questions at the fake engine, reading the count at /n.
    QString WriteProfile(const QString& Name, const QByteArray& Extra = {}, const QByteArrayList& Columns = {});
    QStringList ProfileArguments() const { return {"--engines-dir", Path("engines"), "--engine", "fake"}; }
    // A profile "keyed" that needs a key and asks total and inurl with the key in the address.
    void WriteKeyedProfile();
    // The window analyses Keywords with the built-in profile (the server refuses beta's inurl
    // question) and exports every row "with status columns" to Exported; ShapeGrid changes the grid
    // before the export.
    void ExportFromTheWindow(const QString& Keywords, const QString& Exported,
                             const std::function<void(TfrmMain&)>& ShapeGrid = {});
    // vantorel-cli --resume on Exported, against a server that answers every question.
    TCliResult ResumeWithEveryAnswer(const QString& Exported, const QString& Keywords);

    QString FStandardInputFile; // when set, standard input reads this file instead of Input
    QString FStandardErrorFile; // when set, standard error goes there (a terminal) instead of Err
};

void TestCli::init()
{
    QVERIFY(SetUpCli(
        {QStringLiteral(VANTOREL_CLI), CliProxyVariables + CliDisplayVariables + QStringList{CliKeyVariable}}));
}

void TestCli::cleanup()
{
    TearDownCli();
    FStandardInputFile.clear();
    FStandardErrorFile.clear();
}

TCliResult TestCli::Run(const QStringList& Arguments, const QByteArray& Input,
                        const std::function<void(QProcess&)>& WhileRunning, bool KeepInputOpen)
{
    TCliProcessSetup setup = CliSetup();
    setup.LimitMs = 120000;
    setup.CloseInput = !KeepInputOpen;
    setup.WhileRunning = WhileRunning;
    setup.Input = Input;
    setup.StandardInputFile = FStandardInputFile;
    setup.StandardErrorFile = FStandardErrorFile;
    const TCliProcessRun run = RunCliProcess(setup, Arguments);
    return {run.ExitCode, run.Crashed, run.Out, run.Err};
}

QString TestCli::WriteFile(const QString& Name, const QByteArray& Content)
{
    const QString path = Path(Name);
    WriteBytesOrFail(path, Content);
    return path;
}

QString TestCli::WriteProfile(const QString& Name, const QByteArray& Extra, const QByteArrayList& Columns)
{
    QByteArrayList queries;
    for (const QByteArray& column :
         Columns.isEmpty() ? QByteArrayList{"total", "inurl", "inanchor", "intitle", "allintitle", "ads"} : Columns)
        queries.append("{\"column\": \"" + column + "\", \"url\": \"" + FServer->Url("/" + column + "?q={keyword}") +
                       "\"}");
    return WriteFile("engines/" + Name + ".json",
                     "{\"name\": \"" + Name.toUtf8() +
                         "\", \"title\": \"Fake engine\", \"keywordEncoding\": \"form\","
                         " \"count\": {\"json\": \"/n\"}, \"blocked\": {\"status\": [429]}," +
                         Extra + " \"queries\": [" + queries.join(", ") + "]}");
}

void TestCli::WriteKeyedProfile()
{
    WriteFile("engines/keyed.json",
              "{\"name\": \"keyed\", \"title\": \"Keyed\", \"needsKey\": true, \"count\": {\"json\": \"/n\"},"
              " \"queries\": [{\"column\": \"total\", \"url\": \"" +
                  FServer->Url("/total?q={keyword}&key={key}") + "\"}, {\"column\": \"inurl\", \"url\": \"" +
                  FServer->Url("/inurl?q={keyword}&key={key}") + "\"}]}");
}

// The built-in profile through a proxy, and the window's own run of the same keywords against
// the same engine: the files are equal byte for byte.
void TestCli::csvEqualsTheWindowsExport()
{
    FServer->SetHandler(ClassicPage);
    const QString keywords = WriteFile("keywords.txt", AwkwardKeywords);
    FEnvironment.insert("http_proxy", QString::fromLatin1(FServer->Url("")));
    const TCliResult cli = Run({"analyze", "--delay", "0", "--long-delay", "0", "-o", Path("cli.csv"), keywords});
    QVERIFY2(cli.ExitCode == 0 && !cli.Crashed, cli.Err.constData());
    QCOMPARE(FServer->Requests().size(), 6 * 6);
    const TCliResult toStdout = Run({"analyze", "--delay", "0", "--long-delay", "0", keywords});
    QCOMPARE(toStdout.ExitCode, 0);
    QCOMPARE(toStdout.Out, ReadBytes(Path("cli.csv")));

    QTemporaryDir windowFolder;
    SetExecutableFolder(windowFolder.path());
    KeepUpdateChecksLocal();
    TMessageBox::SetScripted(true);
    {
        TfrmMain window;
        if (window.Timer1) window.Timer1->stop();
        window.SearchHost = "127.0.0.1:" + QByteArray::number(FServer->Port());
        window.ImportItems(keywords);
        window.btnSelectAllClick();
        window.btnSearchClick();
        TFileDialog::SetNextFileName(Path("window.csv"));
        window.btnExportAllClick();
    }
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
    QCOMPARE(ReadBytes(Path("cli.csv")), ReadBytes(Path("window.csv")));
    QCOMPARE(CsvLines(ReadBytes(Path("cli.csv"))).size(), 1 + 6);
}

void TestCli::blockedAndFailedCellsAndResume()
{
    WriteProfile("fake");
    FServer->SetHandler([](const Server::RawRequest& Request) {
        const QByteArray column = ColumnOf(Request);
        const QByteArray keyword = KeywordOf(Request);
        if (keyword == "beta" && column == "inurl") return Server::Response::Error(429);
        if (keyword == "gamma" && column == "intitle") return Server::Response::Error(500);
        if (keyword == "gamma" && column == "ads") return Server::Response::Ok("{}"); // no count
        return JsonCount(int(keyword.size() * 10 + column.size()));
    });
    const QString keywords = WriteFile("keywords.txt", "alpha\nbeta\ngamma\n");
    const QString output = Path("out.csv");
    TCliResult first = Run(QStringList{"analyze", "--status-columns", "-o", output, keywords} + ProfileArguments());
    QVERIFY2(first.ExitCode == 3, first.Err.constData());
    const QByteArrayList lines = CsvLines(ReadBytes(output));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0],
             "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
             "\"AllInTitle Results\",\"Google Ads Results\",\"Total Results Status\",\"InUrl Results Status\","
             "\"InAnchor Results Status\",\"InTitle Results Status\",\"AllInTitle Results Status\","
             "\"Google Ads Results Status\"");
    QCOMPARE(lines[1],
             "\"alpha\",\"55\",\"55\",\"58\",\"57\",\"60\",\"53\",\"counted\",\"counted\",\"counted\",\"counted\","
             "\"counted\",\"counted\"");
    // A refused or failed question keeps the cell's old text (empty here); the outcome says why.
    QCOMPARE(lines[2],
             "\"beta\",\"45\",\"\",\"48\",\"47\",\"50\",\"43\",\"counted\",\"blocked\",\"counted\",\"counted\","
             "\"counted\",\"counted\"");
    QCOMPARE(lines[3],
             "\"gamma\",\"55\",\"55\",\"58\",\"\",\"60\",\"0\",\"counted\",\"counted\",\"counted\",\"failed\","
             "\"counted\",\"no-count\"");

    // Resume: only the unanswered cells and the new keyword are asked.
    FServer->ClearRequests();
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(7); });
    WriteFile("keywords.txt", "alpha\nbeta\ngamma\ndelta\n");
    const TCliResult resumed = Run(QStringList{"analyze", "--resume", "-o", output, keywords} + ProfileArguments());
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QStringList asked;
    for (const Server::RawRequest& request : FServer->Requests()) asked.append(QString::fromLatin1(request.Target));
    asked.sort();
    QCOMPARE(asked, (QStringList{"/ads?q=delta", "/allintitle?q=delta", "/inanchor?q=delta", "/intitle?q=delta",
                                 "/intitle?q=gamma", "/inurl?q=beta", "/inurl?q=delta", "/total?q=delta"}));
    const QByteArrayList after = CsvLines(ReadBytes(output));
    QCOMPARE(after.size(), 5);
    QCOMPARE(after[2],
             "\"beta\",\"45\",\"7\",\"48\",\"47\",\"50\",\"43\",\"counted\",\"counted\",\"counted\",\"counted\","
             "\"counted\",\"counted\"");
    QVERIFY(after[3].startsWith("\"gamma\",\"55\",\"55\",\"58\",\"7\",\"60\",\"0\","));
    QVERIFY(after[4].startsWith("\"delta\",\"7\",\"7\",\"7\",\"7\",\"7\",\"7\","));

    // A file without the outcome columns cannot be resumed.
    const TCliResult plain = Run(QStringList{"analyze", "-o", Path("plain.csv"), keywords} + ProfileArguments());
    QCOMPARE(plain.ExitCode, 0);
    FServer->ClearRequests();
    const TCliResult refused =
        Run(QStringList{"analyze", "--resume", "-o", Path("plain.csv"), keywords} + ProfileArguments());
    QCOMPARE(refused.ExitCode, 2);
    QVERIFY2(refused.Err.contains("--status-columns") && refused.Err.count('\n') == 1, refused.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
}

void TestCli::profileWithoutAQuestionLeavesCellsNotAsked()
{
    WriteProfile("fake", {}, {"total", "intitle"});
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(3); });
    const TCliResult result = Run(QStringList{"analyze", "--status-columns", "-"} + ProfileArguments(), "one\n");
    QCOMPARE(result.ExitCode, 0); // every question the profile asks was answered
    QCOMPARE(CsvLines(result.Out).value(1),
             "\"one\",\"3\",\"\",\"\",\"3\",\"\",\"\",\"counted\",\"not-asked\",\"not-asked\","
             "\"counted\",\"not-asked\",\"not-asked\"");
}

void TestCli::interruptWritesFinishedKeywords_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Two keywords are answered, the third one's first question hangs; the signal ends the run.
void TestCli::interruptWritesFinishedKeywords()
{
    QFETCH(int, signalNumber);
    FServer->SetHandler([this](const Server::RawRequest& Request) {
        return FServer->Requests().size() <= 12 ? ClassicPage(Request) : Server::Response::Stalled();
    });
    FEnvironment.insert("http_proxy", QString::fromLatin1(FServer->Url("")));
    const QString keywords = WriteFile("keywords.txt", "one\ntwo\nthree\nfour\n");
    const QString output = Path("out.csv");
    const TCliResult result =
        Run({"analyze", "--status-columns", "--delay", "0", "--long-delay", "0", "-o", output, keywords}, {},
            [&](QProcess& Process) {
                QTRY_VERIFY_WITH_TIMEOUT(FServer->Requests().size() == 13, 60000);
                ::kill(pid_t(Process.processId()), signalNumber);
            });
    QVERIFY2(!result.Crashed, "the program died by the signal");
    QCOMPARE(result.ExitCode, 130);
    const QByteArrayList lines = CsvLines(ReadBytes(output));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[1].startsWith("\"one\","));
    QVERIFY(lines[2].startsWith("\"two\","));
    for (const QByteArray& line : lines) QCOMPARE(CsvFields(line).size(), 13);
    QCOMPARE(QDir(FFolder->path()).entryList({"out.csv*"}, QDir::Files | QDir::Hidden), QStringList{"out.csv"});
    QCOMPARE(FServer->Requests().size(), 13);
}

void TestCli::interruptKeepsEveryAnsweredKeyword_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("onTheWire"); // requests sent when the stalled ones hold the run
    QTest::newRow("Ctrl-C, one at a time") << int(SIGINT) << 1 << 10;
    QTest::newRow("SIGTERM, one at a time") << int(SIGTERM) << 1 << 10;
    QTest::newRow("Ctrl-C, three in parallel") << int(SIGINT) << 3 << 12;
}

// The engine answers the first keyword and half of the second, whose other questions stall; the
// signal ends the run. The second keyword's three paid answers stay in the file, its other cells
// are stopped or not asked, and --resume asks exactly those and the third keyword.
void TestCli::interruptKeepsEveryAnsweredKeyword()
{
    QFETCH(int, signalNumber);
    QFETCH(int, parallel);
    QFETCH(int, onTheWire);
    WriteProfile("fake", QStringLiteral("\"parallel\": %1,").arg(parallel).toUtf8());
    bool stall = true;
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        const bool late = QByteArrayList{"intitle", "allintitle", "ads"}.contains(ColumnOf(Request));
        if (stall && KeywordOf(Request) == "two" && late) return Server::Response::Stalled();
        return JsonCount(5);
    });
    const QString keywords = WriteFile("keywords.txt", "one\ntwo\nthree\n");
    const QString output = Path("out.csv");
    const QStringList engine = QStringList{"--delay", "0", "--long-delay", "0"} + ProfileArguments();
    const TCliResult interrupted =
        Run(QStringList{"analyze", "--status-columns", "-o", output, keywords} + engine, {}, [&](QProcess& Process) {
            QTRY_VERIFY_WITH_TIMEOUT(FServer->Requests().size() == onTheWire, 60000);
            QTest::qWait(100); // nothing more is sent while the stalled questions hold every slot
            ::kill(pid_t(Process.processId()), signalNumber);
        });
    QVERIFY2(!interrupted.Crashed, "the program died by the signal");
    QCOMPARE(interrupted.ExitCode, 130);
    QCOMPARE(FServer->Requests().size(), onTheWire);
    const QByteArrayList lines = CsvLines(ReadBytes(output));
    QCOMPARE(lines.size(), 1 + 2);
    QCOMPARE(lines[1], "\"one\",\"5\",\"5\",\"5\",\"5\",\"5\",\"5\",\"counted\",\"counted\",\"counted\",\"counted\","
                       "\"counted\",\"counted\"");
    const QByteArrayList two = CsvFields(lines[2]);
    QCOMPARE(two.mid(0, 7), (QByteArrayList{"two", "5", "5", "5", "", "", ""}));
    QCOMPARE(two.mid(7, 3), (QByteArrayList{"counted", "counted", "counted"}));
    for (const QByteArray& word : two.mid(10)) QVERIFY2(word == "stopped" || word == "not-asked", word.constData());
    QVERIFY2(interrupted.Err.contains("wrote 2 of 3 keywords"), interrupted.Err.constData());

    stall = false;
    const TCliResult resumed = Run(QStringList{"analyze", "--resume", "-o", output, keywords} + engine);
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), onTheWire + 3 + 6);
    QSet<QByteArray> askedAgain;
    for (const Server::RawRequest& request : FServer->Requests().mid(onTheWire)) askedAgain.insert(request.Target);
    QCOMPARE(askedAgain.size(), 9);
    for (const QByteArray& target : askedAgain)
        QVERIFY2(target.contains("q=three") || (target.contains("q=two") && !target.startsWith("/total") &&
                                                !target.startsWith("/inurl") && !target.startsWith("/inanchor")),
                 target.constData());
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 18}}));
}

void TestCli::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("mentions");
    const QStringList withKeywords = {"analyze", "-o", "out.csv", "keywords.txt"};
    QTest::newRow("missing keyword file")
        << QStringList{"analyze", "-o", "out.csv", "none.txt"} << 2 << QByteArray("none.txt");
    QTest::newRow("folder as keyword file")
        << QStringList{"analyze", "-o", "out.csv", "engines"} << 2 << QByteArray("engines");
    QTest::newRow("output folder missing")
        << QStringList{"analyze", "-o", "nowhere/out.csv", "keywords.txt"} << 1 << QByteArray("nowhere");
    QTest::newRow("output is a folder") << QStringList{"analyze", "-o", "engines", "keywords.txt"} << 1
                                        << QByteArray("engines");
    // Not even root may create files there.
    QTest::newRow("unwritable output") << QStringList{"analyze", "-o", "/proc/vantorel-out.csv", "keywords.txt"} << 1
                                       << QByteArray("/proc/vantorel-out.csv");
    QTest::newRow("unknown profile") << withKeywords + QStringList{"--engine", "nosuch"} << 2 << QByteArray("nosuch");
    QTest::newRow("profile needs a key") << withKeywords + QStringList{"--engine", "keyed"} << 2 << QByteArray("keyed");
    QTest::newRow("key file missing") << withKeywords + QStringList{"--engine", "keyed", "--key-file", "nokey.txt"} << 2
                                      << QByteArray("nokey.txt");
    QTest::newRow("key file missing: says it is the key file")
        << withKeywords + QStringList{"--engine", "keyed", "--key-file", "nokey.txt"} << 2 << QByteArray("key file");
    QTest::newRow("sett.dat a FIFO") << withKeywords + QStringList{"--delay", "0"} << 2 << QByteArray("sett.dat");
    QTest::newRow("sett.dat a link") << withKeywords + QStringList{"--long-delay", "0"} << 2 << QByteArray("sett.dat");
    const QStringList keyed = withKeywords + QStringList{"--engine", "keyed", "--key-file"};
    // A FIFO or a device is refused unread: nothing can hold the run there, nor fill the memory.
    QTest::newRow("key file is a FIFO") << keyed + QStringList{"key.fifo"} << 2 << QByteArray("key.fifo");
    QTest::newRow("key file is /dev/zero") << keyed + QStringList{"/dev/zero"} << 2 << QByteArray("/dev/zero");
    QTest::newRow("key file too large") << keyed + QStringList{"key-large.txt"} << 2 << QByteArray("key-large.txt");
    QTest::newRow("key file is a folder") << keyed + QStringList{"engines"} << 2 << QByteArray("engines");
    QTest::newRow("key with a line break inside")
        << keyed + QStringList{"key-lines.txt"} << 2 << QByteArray("key-lines.txt");
    QTest::newRow("key with a NUL inside") << keyed + QStringList{"key-nul.txt"} << 2 << QByteArray("key-nul.txt");
    QTest::newRow("key with a tab inside") << keyed + QStringList{"key-tab.txt"} << 2 << QByteArray("key-tab.txt");
    QTest::newRow("parallel above the profile's")
        << withKeywords + QStringList{"--parallel", "4"} << 2 << QByteArray("--parallel");
    // A name taken from the listing of engines that belongs to another kind says which command takes it.
    QTest::newRow("a suggestion profile's name") << withKeywords + QStringList{"--engine", "sugg"} << 2
                                                 << QByteArray("use it with vantorel-cli suggest --engine sugg.");
    QTest::newRow("a volume profile's name")
        << withKeywords + QStringList{"--engine", "vol"} << 2 << QByteArray("use it with analyze --volumes-from vol.");
}

// Each a single line that names what is wrong, no request, and no file written.
void TestCli::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, mentions);
    WriteProfile("keyed", "\"needsKey\": true,");
    WriteFile(
        "engines/sugg.json",
        R"({"kind": "suggest", "name": "sugg", "url": "http://127.0.0.1:9/s?q={keyword}", "list": {"json": "/1"}})");
    WriteFile("engines/vol.json", R"({"kind": "volume", "name": "vol", "url": "http://127.0.0.1:9/v",
        "body": {"keywords": "{keywords}"}, "read": {"items": "/data", "keyword": "keyword", "volume": "vol"}})");
    WriteFile("keywords.txt", "alpha\n");
    // sett.dat is one of the program's own files: never read through a link, never waited on.
    if (QString(QTest::currentDataTag()).contains("FIFO")) QVERIFY(MakeFifo(Path("sett.dat")));
    if (QString(QTest::currentDataTag()).contains("link"))
        QVERIFY(QFile::link(WriteFile("delays", "5\n60\n"), Path("sett.dat")));
    QCOMPARE(mkfifo(QFile::encodeName(Path("key.fifo")).constData(), 0600), 0);
    WriteFile("key-large.txt", QByteArray(9000, 'k'));
    WriteFile("key-lines.txt", "first-half\nsecond-half\n");
    WriteFile("key-nul.txt", QByteArray("first-half\0second-half\n", 23));
    WriteFile("key-tab.txt", "first-half\tsecond-half");
    const QStringList before = QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const TCliResult result = Run(arguments << "--engines-dir" << Path("engines"));
    QCOMPARE(result.ExitCode, exitCode);
    QCOMPARE(result.Err.count('\n'), 1);
    QVERIFY2(result.Err.contains(mentions), result.Err.constData());
    QVERIFY(result.Out.isEmpty());
    QCOMPARE(FServer->Requests().size(), 0);
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/vantorel-out.csv")));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("unknown option") << QStringList{"analyze", "--colour", "keywords.txt"};
    QTest::newRow("no keyword file") << QStringList{"analyze", "-o", "out.csv"};
    QTest::newRow("unknown command") << QStringList{"analyse", "keywords.txt"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const TCliResult result = Run(arguments);
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(result.Out.isEmpty());
    QVERIFY2(result.Err.contains("Usage:\n  vantorel-cli analyze [options] KEYWORDS"), result.Err.constData());
    QVERIFY(!QFileInfo::exists(Path("out.csv")));
}

void TestCli::shardsShareTheList()
{
    WriteProfile("fake");
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(1); });
    QByteArray list;
    QByteArrayList keywords;
    for (int i = 0; i < 11; ++i) {
        keywords.append("kw" + QByteArray::number(i));
        list += keywords.last() + (i == 4 ? "\n\n" : "\n"); // a blank line counts as a line
    }
    const QString path = WriteFile("keywords.txt", list);
    QByteArrayList seen;
    for (int shard = 0; shard < 3; ++shard) {
        const TCliResult result =
            Run(QStringList{"analyze", "--shard", QStringLiteral("%1/3").arg(shard), path} + ProfileArguments());
        QCOMPARE(result.ExitCode, 0);
        const QByteArrayList lines = CsvLines(result.Out);
        QVERIFY(lines.size() > 1);
        for (qsizetype line = 1; line < lines.size(); ++line) seen.append(CsvFields(lines[line]).first());
    }
    std::sort(seen.begin(), seen.end());
    std::sort(keywords.begin(), keywords.end());
    QCOMPARE(seen, keywords);
}

void TestCli::jsonLinesCarryTheCsvValues()
{
    WriteProfile("fake");
    FServer->SetHandler([](const Server::RawRequest& Request) {
        if (ColumnOf(Request) == "inanchor") return Server::Response::Error(503);
        return JsonCount(int(KeywordOf(Request).size() * 1000 + ColumnOf(Request).size()));
    });
    const QString path = WriteFile("keywords.txt", AwkwardKeywords);
    const TCliResult csv = Run(QStringList{"analyze", "--status-columns", path} + ProfileArguments());
    const TCliResult jsonl = Run(QStringList{"analyze", "--format", "jsonl", path} + ProfileArguments());
    QCOMPARE(csv.ExitCode, 3);
    QCOMPARE(jsonl.ExitCode, 3);
    const QByteArrayList rows = CsvLines(csv.Out).mid(1);
    QByteArrayList objects = jsonl.Out.split('\n');
    QCOMPARE(objects.takeLast(), QByteArray());
    QCOMPARE(objects.size(), rows.size());
    const QStringList keys = {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(objects[i], &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, objects[i].constData());
        const QByteArrayList fields = CsvFields(rows[i]);
        QCOMPARE(object.value("keyword").toString().toUtf8(), fields[0]);
        for (int cell = 0; cell < 6; ++cell) {
            QCOMPARE(object.value(keys[cell]).toString().toUtf8(), fields[1 + cell]);
            QCOMPARE(object.value("outcomes").toObject().value(keys[cell]).toString().toUtf8(), fields[7 + cell]);
        }
    }
}

void TestCli::keyIsTrimmedAndNeverShown()
{
    const QByteArray key = "k3y-Secret-7781";
    QByteArrayList queries;
    WriteFile("engines/keyed.json",
              "{\"name\": \"keyed\", \"title\": \"Keyed\", \"needsKey\": true, \"count\": {\"json\": \"/n\"},"
              " \"queries\": [{\"column\": \"total\", \"url\": \"" +
                  FServer->Url("/total?q={keyword}&key={key}") + "\"}, {\"column\": \"inurl\", \"url\": \"" +
                  FServer->Url("/inurl?q={keyword}&key={key}") + "\"}]}");
    WriteFile("key.txt", " \t" + key + "\r\n\r\n");
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        return Request.Target.endsWith("&key=" + key) ? JsonCount(5) : Server::Response::Error(401);
    });
    const QString output = Path("out.csv");
    const QStringList arguments = {"analyze",    "--engines-dir", Path("engines"),    "--engine", "keyed",
                                   "--key-file", Path("key.txt"), "--status-columns", "-o",       output,
                                   "-"};
    const TCliResult answered = Run(arguments, "alpha\n");
    QCOMPARE(answered.ExitCode, 0); // four columns have no question, the two asked are answered
    QVERIFY(CsvLines(ReadBytes(output)).value(1).startsWith("\"alpha\",\"5\",\"5\","));
    // A refusal names the address; the key is masked there too.
    FServer->SetHandler([](const Server::RawRequest&) { return Server::Response::Error(401, "denied"); });
    const TCliResult refused = Run(arguments, "beta\n");
    QCOMPARE(refused.ExitCode, 3);
    const TCliResult listed = Run({"engines", "--engines-dir", Path("engines")});
    for (const TCliResult& result : {answered, refused, listed}) {
        QVERIFY(!result.Out.contains(key));
        QVERIFY(!result.Err.contains(key));
    }
    QVERIFY(!ReadBytes(output).contains(key));
    for (const QString& name : QDir(FFolder->path()).entryList(QDir::Files))
        QVERIFY(!name.contains(QString::fromLatin1(key)));
}

void TestCli::keyFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("environmentKey"); // null: VANTOREL_KEY unset
    QTest::addColumn<QByteArray>("fileKey");        // null: no --key-file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("sentKey");  // null: nothing asked
    QTest::addColumn<QByteArray>("mentions"); // in the one error line
    QTest::newRow("environment") << QByteArray("env-Secret-41") << QByteArray() << 0 << QByteArray("env-Secret-41")
                                 << QByteArray();
    QTest::newRow("blanks around it") << QByteArray(" env-Secret-42\n") << QByteArray() << 0
                                      << QByteArray("env-Secret-42") << QByteArray();
    QTest::newRow("the key file wins") << QByteArray("env-Secret-43") << QByteArray("file-Secret-44") << 0
                                       << QByteArray("file-Secret-44") << QByteArray();
    QTest::newRow("empty means no key") << QByteArray("") << QByteArray() << 2 << QByteArray()
                                        << QByteArray("VANTOREL_KEY");
    QTest::newRow("line break inside") << QByteArray("env-Secret\nPart-45") << QByteArray() << 2 << QByteArray()
                                       << QByteArray("VANTOREL_KEY");
    QTest::newRow("a bad key in the environment does not matter beside a key file")
        << QByteArray("env-Secret\nPart-46") << QByteArray("file-Secret-47") << 0 << QByteArray("file-Secret-47")
        << QByteArray();
}

// VANTOREL_KEY gives the key when no --key-file does; the key is never shown.
void TestCli::keyFromTheEnvironment()
{
    QFETCH(QByteArray, environmentKey);
    QFETCH(QByteArray, fileKey);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, sentKey);
    QFETCH(QByteArray, mentions);
    WriteKeyedProfile();
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(5); });
    if (!environmentKey.isNull()) FEnvironment.insert("VANTOREL_KEY", QString::fromLatin1(environmentKey));
    QStringList arguments = {"analyze", "--engines-dir", Path("engines"), "--engine", "keyed", "-"};
    if (!fileKey.isNull()) arguments << "--key-file" << WriteFile("key.txt", fileKey + "\n");
    const TCliResult result = Run(arguments, "alpha\n");
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    if (sentKey.isNull()) {
        QCOMPARE(FServer->Requests().size(), 0);
        QCOMPARE(result.Err.count('\n'), 1);
        QVERIFY2(result.Err.contains(mentions), result.Err.constData());
    } else {
        QCOMPARE(FServer->Requests().size(), 2);
        for (const Server::RawRequest& request : FServer->Requests())
            QVERIFY2(request.Target.endsWith("&key=" + sentKey), request.Target.constData());
    }
    for (const QByteArray& key : {environmentKey.trimmed(), fileKey}) {
        if (key.isEmpty()) continue;
        for (const QByteArray& part : key.split('\n')) {
            QVERIFY(!result.Out.contains(part));
            QVERIFY(!result.Err.contains(part));
        }
    }
}

void TestCli::interruptWhileReadingInput_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// "sleep 100 | vantorel-cli analyze -": the signal ends the wait for input at once, with 130 and
// nothing asked or written.
void TestCli::interruptWhileReadingInput()
{
    QFETCH(int, signalNumber);
    WriteProfile("fake");
    const QString output = Path("out.csv");
    const TCliResult result = Run(
        QStringList{"analyze", "-o", output, "-"} + ProfileArguments(), "first keyword\n",
        [&](QProcess& Process) {
            QTRY_VERIFY_WITH_TIMEOUT(CatchesInterrupts(Process.processId()), 20000);
            QTest::qWait(200); // well inside the wait for more input
            ::kill(pid_t(Process.processId()), signalNumber);
            if (!Process.waitForFinished(10000)) Process.kill();
        },
        true);
    QVERIFY2(!result.Crashed, "the signal did not end the wait for input");
    QCOMPARE(result.ExitCode, 130);
    QCOMPARE(result.Err.count('\n'), 1);
    QVERIFY2(result.Err.contains("interrupted"), result.Err.constData());
    QVERIFY(result.Out.isEmpty());
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(FServer->Requests().size(), 0);
}

void TestCli::outputThatMayNotBeReplaced_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("keywords"); // "-": standard input reads keywords.txt
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the keyword file") << "keywords.txt"
                                      << "keywords.txt" << 2;
    QTest::newRow("the keyword file by another path") << "engines/../keywords.txt"
                                                      << "keywords.txt" << 2;
    QTest::newRow("a link to the keyword file") << "link-to-keywords"
                                                << "keywords.txt" << 2;
    QTest::newRow("the keyword file through a link") << "keywords.txt"
                                                     << "link-to-keywords" << 2;
    QTest::newRow("a hard link to the keyword file") << "hard-keywords"
                                                     << "keywords.txt" << 2;
    QTest::newRow("the file on standard input") << "keywords.txt"
                                                << "-" << 2;
    QTest::newRow("the key file") << "key.txt"
                                  << "keywords.txt" << 2;
    QTest::newRow("a FIFO") << "out.fifo"
                            << "keywords.txt" << 1;
    QTest::newRow("a link to another file") << "link-to-other"
                                            << "keywords.txt" << 1;
    QTest::newRow("a dangling link") << "dangling"
                                     << "keywords.txt" << 1;
}

// One line that names the output, no question, and every file and link as it was.
void TestCli::outputThatMayNotBeReplaced()
{
    QFETCH(QString, output);
    QFETCH(QString, keywords);
    QFETCH(int, exitCode);
    WriteProfile("fake");
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(1); });
    const QByteArray keywordList = "alpha\nbeta\n";
    WriteFile("keywords.txt", keywordList);
    WriteFile("key.txt", "some-key\n");
    WriteFile("other.csv", "other\n");
    QVERIFY(QFile::link("keywords.txt", Path("link-to-keywords")));
    QVERIFY(QFile::link("other.csv", Path("link-to-other")));
    QVERIFY(QFile::link("missing.csv", Path("dangling")));
    QCOMPARE(::link(QFile::encodeName(Path("keywords.txt")).constData(),
                    QFile::encodeName(Path("hard-keywords")).constData()),
             0);
    QCOMPARE(mkfifo(QFile::encodeName(Path("out.fifo")).constData(), 0600), 0);
    if (keywords == "-") FStandardInputFile = Path("keywords.txt");
    const QStringList before = QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    const TCliResult result =
        Run(QStringList{"analyze", "--key-file", "key.txt", "-o", output, keywords} + ProfileArguments());
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    QCOMPARE(result.Err.count('\n'), 1);
    QVERIFY2(result.Err.contains(output.toUtf8()), result.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
    QCOMPARE(ReadBytes(Path("keywords.txt")), keywordList);
    QCOMPARE(ReadBytes(Path("key.txt")), QByteArray("some-key\n"));
    QCOMPARE(ReadBytes(Path("other.csv")), QByteArray("other\n"));
    QCOMPARE(QFileInfo(Path("link-to-keywords")).symLinkTarget(), Path("keywords.txt"));
    QCOMPARE(QFileInfo(Path("link-to-other")).symLinkTarget(), Path("other.csv"));
    QVERIFY(QFileInfo(Path("dangling")).isSymLink() && !QFileInfo::exists(Path("missing.csv")));
    QCOMPARE(EntryType(Path("out.fifo")), mode_t(S_IFIFO));
}

void TestCli::runsWithoutDisplayOrGuiLibraries()
{
    WriteProfile("broken", "\"parallel\": 99,");
    WriteProfile("fake");
    const TCliResult version = Run({"--version"});
    QCOMPARE(version.ExitCode, 0);
    QCOMPARE(version.Out, "vantorel-cli 2.0\n");
    const TCliResult help = Run({"--help"});
    QCOMPARE(help.ExitCode, 0);
    QVERIFY(help.Out.startsWith("Usage:\n"));

    const TCliResult engines = Run({"engines", "--engines-dir", Path("engines")});
    QCOMPARE(engines.ExitCode, 0);
    QByteArrayList lines = engines.Out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 3);
    QVERIFY2(QRegularExpression("^google-classic +usable").match(QString::fromUtf8(lines[0])).hasMatch(),
             lines[0].constData());
    QVERIFY2(QRegularExpression("^broken +unusable +\\S").match(QString::fromUtf8(lines[1])).hasMatch(),
             lines[1].constData());
    QVERIFY2(QRegularExpression("^fake +usable").match(QString::fromUtf8(lines[2])).hasMatch(), lines[2].constData());

    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {FProgram});
    QVERIFY(ldd.waitForFinished());
    const QByteArray linked = ldd.readAllStandardOutput();
    QVERIFY2(linked.contains("libQt6Core"), linked.constData());
    QVERIFY2(!linked.contains("libQt6Gui") && !linked.contains("libQt6Widgets"), linked.constData());
}

// The per-user data folder's engines/ is read also when the program's folder is writable, beside
// engines/ next to the program and --engines-dir; a folder named twice lists its profiles once.
void TestCli::profilesOfTheDataFolderToo()
{
    WriteProfile("beside");
    QVERIFY(QDir().mkpath(Path("data/vantorel/engines")));
    QVERIFY(QDir().mkpath(Path("mine")));
    QVERIFY(QFile::rename(WriteProfile("inData"), Path("data/vantorel/engines/inData.json")));
    QVERIFY(QFile::rename(WriteProfile("given"), Path("mine/given.json")));
    const TCliResult listed = Run({"engines", "--engines-dir", Path("mine")});
    QCOMPARE(listed.ExitCode, 0);
    QByteArrayList names;
    for (const QByteArray& line : listed.Out.split('\n'))
        if (!line.isEmpty()) names.append(line.left(line.indexOf(' ')));
    QCOMPARE(names, (QByteArrayList{"google-classic", "beside", "inData", "given"}));
    const TCliResult twice = Run({"engines", "--engines-dir", Path("engines")});
    QCOMPARE(twice.Out.count("beside "), 1);
}

// Your own profile beside the program and one of the same name further down the folders (as a
// shipped one): the later is unusable, and the list says which file counts.
void TestCli::aNameTakenTwiceNamesTheFileThatCounts()
{
    const QString mine = WriteProfile("fake");
    QVERIFY(QDir().mkpath(Path("more")));
    QVERIFY(QFile::copy(mine, Path("more/fake.json")));
    const TCliResult listed = Run({"engines", "--engines-dir", Path("more")});
    QCOMPARE(listed.ExitCode, 0);
    const QByteArray expected = "fake                      unusable  fake.json: another profile already has the name "
                                "\"fake\". The one that counts is " +
                                QFile::encodeName(mine) + ".\n";
    QVERIFY2(listed.Out.endsWith(expected), listed.Out.constData());
}

void TestCli::exitStatusCountsOnlyAskedQuestions_data()
{
    QTest::addColumn<QByteArray>("refusedColumn"); // empty: every question answered
    QTest::addColumn<int>("exitCode");
    QTest::newRow("both asked questions counted") << QByteArray() << 0;
    QTest::newRow("an asked question blocked") << QByteArray("intitle") << 3;
}

// A profile that asks two of the six columns: the four without a question are not asked and do
// not make the status 3; an asked question without an answer does.
void TestCli::exitStatusCountsOnlyAskedQuestions()
{
    QFETCH(QByteArray, refusedColumn);
    QFETCH(int, exitCode);
    WriteProfile("fake", {}, {"total", "intitle"});
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        return ColumnOf(Request) == refusedColumn ? Server::Response::Error(429) : JsonCount(3);
    });
    const QString output = Path("out.csv");
    const TCliResult result =
        Run(QStringList{"analyze", "--status-columns", "-o", output, "-"} + ProfileArguments(), "one\ntwo\n");
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    // Resuming asks nothing more when all was answered, and stays 0.
    FServer->ClearRequests();
    const TCliResult resumed =
        Run(QStringList{"analyze", "--resume", "-o", output, "-"} + ProfileArguments(), "one\ntwo\n");
    QCOMPARE(FServer->Requests().size(), refusedColumn.isEmpty() ? 0 : 2);
    QCOMPARE(resumed.ExitCode, refusedColumn.isEmpty() ? 0 : 3);
}

// The "stop" policy's message speaks of the command line's --resume, not of the window's menu.
void TestCli::stopPolicyNamesResume()
{
    WriteProfile("fake", "\"onBlocked\": \"stop\",");
    FServer->SetHandler([](const Server::RawRequest&) { return Server::Response::Error(429); });
    const TCliResult result =
        Run(QStringList{"analyze", "--status-columns", "-o", Path("out.csv"), "-"} + ProfileArguments(), "one\ntwo\n");
    QCOMPARE(result.ExitCode, 3);
    QVERIFY2(result.Err.contains("--resume"), result.Err.constData());
    QVERIFY2(result.Err.contains("refused 1 question"), result.Err.constData());
    QVERIFY2(!result.Err.contains("Analyze unanswered cells again"), result.Err.constData());
}

// A refused key ends the run at once with the command line's advice and exit 3; the questions not
// reached stay not asked, so --resume with the right key asks exactly those (and the refused one).
void TestCli::refusedKeyEndsTheRunAndResumeGoesOn()
{
    WriteKeyedProfile();
    WriteFile("wrong.key", "wrong-key-7f3a\n");
    WriteFile("right.key", "right-key-9c1d\n");
    FServer->SetHandler([](const Server::RawRequest& Request) {
        return Request.Target.contains("key=right-key-9c1d") ? JsonCount(5) : Server::Response::Error(401);
    });
    const QString output = Path("out.csv");
    const QStringList arguments{
        "analyze", "--engines-dir", Path("engines"), "--engine", "keyed", "--status-columns", "-o", output, "-"};
    const TCliResult refused = Run(arguments + QStringList{"--key-file", Path("wrong.key")}, "one\ntwo\nthree\n");
    QCOMPARE(refused.ExitCode, 3);
    QCOMPARE(FServer->Requests().size(), 1); // never asked again, nothing after it
    QVERIFY2(refused.Err.contains("--key-file"), refused.Err.constData());
    QVERIFY2(!refused.Err.contains("Key..."), refused.Err.constData());
    QVERIFY(!refused.Err.contains("wrong-key-7f3a") && !refused.Out.contains("wrong-key-7f3a"));

    FServer->ClearRequests();
    const TCliResult resumed =
        Run(arguments + QStringList{"--resume", "--key-file", Path("right.key")}, "one\ntwo\nthree\n");
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 6); // two questions for each of the three keywords
}

// A key refused in the middle of a keyword's questions: the count it already got (and paid for)
// is written, its other cells are not asked, and --resume asks only those.
void TestCli::refusedKeyKeepsTheAnswersOfAPartlyAskedKeyword()
{
    WriteProfile("fake", "\"needsKey\": true,", {"total", "inurl", "intitle"});
    FEnvironment.insert("VANTOREL_KEY", "key-4d1e");
    bool refuse = true;
    FServer->SetHandler([&refuse](const Server::RawRequest& Request) {
        return refuse && Request.Path() == "/inurl" ? Server::Response::Error(401) : JsonCount(7);
    });
    const QString output = Path("out.csv");
    const QStringList arguments = ProfileArguments() + QStringList{"--status-columns", "-o", output, "-"};
    const TCliResult refused = Run(QStringList{"analyze"} + arguments, "one\ntwo\n");
    QCOMPARE(refused.ExitCode, 3);
    QCOMPARE(FServer->Requests().size(), 2);
    const QByteArray written = ReadBytes(output);
    QVERIFY2(written.contains("\"one\",\"7\""), written.constData());
    QVERIFY2(written.contains("not-asked"), written.constData());

    refuse = false;
    FServer->ClearRequests();
    const TCliResult resumed = Run(QStringList{"analyze", "--resume"} + arguments, "one\ntwo\n");
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 5); // inurl and intitle of "one", the three of "two"
    for (const auto& request : FServer->Requests())
        QVERIFY(!(request.Path() == "/total" && request.Target.contains("q=one")));
}

// The shipped two-step profile, its addresses at the fake engine and its interval shortened: each
// question posts a task, whose result is not ready at the first ask and is at the second. The
// counts are read from the results into the CSV.
void TestCli::twoStepProfileRuns()
{
    QByteArray profile = ReadBytes(QStringLiteral(VANTOREL_SOURCE_DIR "/engines/dataforseo-google-queue.json"));
    profile.replace("https://api.dataforseo.com", FServer->Url("")).replace("\"interval\": 10,", "\"interval\": 0.02,");
    WriteFile("engines/dataforseo-google-queue.json", profile);
    FEnvironment.insert("VANTOREL_KEY", "login:secret-5e2b");
    std::map<QByteArray, std::pair<QByteArray, int>> tasks; // id: the text searched, the asks about it
    FServer->SetHandler([&tasks](const Server::RawRequest& Request) {
        if (Request.Header("Authorization") != "Basic " + QByteArray("login:secret-5e2b").toBase64())
            return Server::Response::Error(401);
        const QByteArray result = "/v3/serp/google/organic/task_get/advanced/";
        if (Request.Method == "POST" && Request.Path() == "/v3/serp/google/organic/task_post") {
            const QString keyword = QJsonDocument::fromJson(Request.Body)[0]["keyword"].toString();
            const QByteArray id = "0709-" + QByteArray::number(tasks.size());
            tasks[id] = {QUrl::fromPercentEncoding(keyword.toUtf8().replace('+', ' ')).toUtf8(), 0};
            return Server::Response::Ok(R"({"status_code":20000,"tasks":[{"id":")" + id +
                                        R"(","status_code":20100,"status_message":"Task Created.","result":null}]})");
        }
        const auto task = tasks.find(Request.Path().mid(result.size()));
        if (!Request.Path().startsWith(result) || task == tasks.end()) return Server::Response::Error(404);
        if (++task->second.second == 1)
            return Server::Response::Ok(R"({"status_code":20000,"tasks":[{"id":")" + task->first +
                                        R"(","status_code":40602,"status_message":"Task In Queue.","result":null}]})");
        const QByteArray count = QByteArray::number(task->second.first.size() * 1000 + 7);
        return Server::Response::Ok(R"({"status_code":20000,"tasks":[{"id":")" + task->first +
                                    R"(","status_code":20000,"result":[{"se_results_count":)" + count +
                                    R"(,"items":[{"type":"paid"},{"type":"organic"},{"type":"paid"}]}]}]})");
    });
    const TCliResult result = Run({"analyze", "--engines-dir", Path("engines"), "--engine", "dataforseo-google-queue",
                                   "--delay", "0", "--long-delay", "0", "-o", Path("out.csv"), "-"},
                                  "one\ntwo words\n");
    QVERIFY2(result.ExitCode == 0, result.Err.constData());
    QCOMPARE(tasks.size(), size_t(6)); // total and ads: one request
    QCOMPARE(FServer->Requests().size(), 6 + 12);
    const QByteArrayList lines = CsvLines(ReadBytes(Path("out.csv")));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], R"("one","3007","","","11007","14007","2")");
    QCOMPARE(lines[2], R"("two words","9007","","","17007","20007","2")");
    QVERIFY(!result.Err.contains("secret-5e2b") && !result.Out.contains("secret-5e2b"));
}

// A profile that reads the plain question's results: the JSON lines carry both signals and the
// list, counted with the user's weak-site file; the CSV gains the two columns after the score and
// --resume goes on from it; a broken line of the weak-site file is named on standard error.
void TestCli::topResultsReachTheOutput()
{
    WriteProfile("fake", R"("results": {"items": "/r", "url": "/u", "title": "/t"},)", {"total", "allintitle"});
    QVERIFY(QDir().mkpath(Path("data/vantorel")));
    WriteFile("data/vantorel/weak-sites.txt", "forum.example\nnot a host\n");
    FServer->SetHandler([](const Server::RawRequest& Request) {
        if (ColumnOf(Request) != "total") return JsonCount(3);
        return Server::Response::Ok(R"({"n": 120, "r": [{"u": "https://www.forum.example/t/1", "t": "Alpha thread"},)"
                                    R"({"u": "mailto:someone@example.com", "t": "passed over"},)"
                                    R"({"u": "https://shop.example/", "t": "Shop"}]})");
    });
    const TCliResult jsonl = Run(QStringList{"analyze", "--format", "jsonl", "-"} + ProfileArguments(), "alpha\n");
    QVERIFY2(jsonl.ExitCode == 0, jsonl.Err.constData());
    const QJsonObject alpha = QJsonDocument::fromJson(jsonl.Out.trimmed()).object();
    QCOMPARE(alpha.value("total").toString(), QStringLiteral("120"));
    QCOMPARE(alpha.value("weakSpots").toInt(-1), 1);
    QCOMPARE(alpha.value("titleMisses").toInt(-1), 1);
    const QJsonArray top = alpha.value("top").toArray();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0].toObject().value("host").toString(), QStringLiteral("www.forum.example"));
    QCOMPARE(top[1].toObject().value("title").toString(), QStringLiteral("Shop"));
    QVERIFY2(jsonl.Err.contains("weak-sites.txt: line 2: \"not a host\" is not a host name"), jsonl.Err.constData());

    // Recorded with the answer in a project, and back from it.
    const QString project = Path("alpha.vantorel");
    const TCliResult recorded = Run(
        QStringList{"analyze", "--project", project, "-o", Path("recorded.csv"), "-"} + ProfileArguments(), "alpha\n");
    QVERIFY2(recorded.ExitCode == 0, recorded.Err.constData());
    const TCliResult exported = Run({"export", "--project", project, "--format", "jsonl"});
    QVERIFY2(exported.ExitCode == 0, exported.Err.constData());
    const QJsonObject back = QJsonDocument::fromJson(exported.Out.trimmed()).object();
    QCOMPARE(back.value("top").toArray(), top);
    QCOMPARE(back.value("weakSpots").toInt(-1), 1);

    const QString output = Path("out.csv");
    const TCliResult csv =
        Run(QStringList{"analyze", "--status-columns", "-o", output, "-"} + ProfileArguments(), "alpha\nbeta\n");
    QVERIFY2(csv.ExitCode == 0, csv.Err.constData());
    QByteArrayList lines = CsvLines(ReadBytes(output));
    QVERIFY2(lines[0].contains(R"("KGR","Weak Spots","Title Misses","Total Results Status")"), lines[0].constData());
    QVERIFY2(lines[1].startsWith(R"("alpha","120",)") && lines[1].contains(R"(,"","","1","1","counted",)"),
             lines[1].constData());
    WriteFile("keywords.txt", "alpha\nbeta\ngamma\n");
    FServer->ClearRequests();
    const TCliResult resumed =
        Run(QStringList{"analyze", "--resume", "-o", output, Path("keywords.txt")} + ProfileArguments());
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 2); // gamma's two questions only
}

// JSON lines carry a reason for each unanswered cell; the CSV keeps its outcome words and the
// summary gives each distinct reason once, with the number of its cells.
void TestCli::reasonsGoWithUnansweredCells()
{
    WriteProfile("fake", {}, {"total", "inurl", "intitle"});
    FServer->SetHandler([](const Server::RawRequest& Request) {
        if (ColumnOf(Request) == "inurl") return Server::Response::Error(429);
        if (ColumnOf(Request) == "intitle" && KeywordOf(Request) == "beta") return Server::Response::Error(500);
        return JsonCount(9);
    });
    const TCliResult jsonl =
        Run(QStringList{"analyze", "--format", "jsonl", "-"} + ProfileArguments(), "alpha\nbeta\n");
    QCOMPARE(jsonl.ExitCode, 3);
    QByteArrayList objects = jsonl.Out.split('\n');
    QCOMPARE(objects.takeLast(), QByteArray());
    QCOMPARE(objects.size(), 2);
    const QJsonObject beta = QJsonDocument::fromJson(objects[1]).object();
    const QJsonObject reasons = beta.value("reasons").toObject();
    QCOMPARE(reasons.keys(), (QStringList{"ads", "allintitle", "inanchor", "intitle", "inurl"}));
    QVERIFY2(reasons.value("inurl").toString().contains("429"), objects[1].constData());
    QVERIFY2(reasons.value("intitle").toString().contains("500"), objects[1].constData());
    QVERIFY2(reasons.value("ads").toString().contains("no question"), objects[1].constData());
    QCOMPARE(QJsonDocument::fromJson(objects[0]).object().value("reasons").toObject().keys(),
             (QStringList{"ads", "allintitle", "inanchor", "inurl"}));

    const TCliResult csv = Run(QStringList{"analyze", "--status-columns", "-"} + ProfileArguments(), "alpha\nbeta\n");
    QCOMPARE(csv.ExitCode, 3);
    QCOMPARE(CsvFields(CsvLines(csv.Out).value(2)).mid(7),
             (QByteArrayList{"counted", "blocked", "not-asked", "failed", "not-asked", "not-asked"}));
    const QString blocked = reasons.value("inurl").toString();
    const QString failed = reasons.value("intitle").toString();
    QVERIFY2(csv.Err.contains(("2 cells: " + blocked).toUtf8()), csv.Err.constData());
    QVERIFY2(csv.Err.contains(("1 cell: " + failed).toUtf8()), csv.Err.constData());
    QCOMPARE(csv.Err.count(blocked.toUtf8()), 1);
}

void TestCli::ExportFromTheWindow(const QString& Keywords, const QString& Exported,
                                  const std::function<void(TfrmMain&)>& ShapeGrid)
{
    FServer->SetHandler([](const Server::RawRequest& Request) {
        if (Request.Target.contains("inurl%3Abeta")) return Server::Response::Error(429);
        return ClassicPage(Request);
    });
    QTemporaryDir windowFolder;
    SetExecutableFolder(windowFolder.path());
    KeepUpdateChecksLocal();
    TMessageBox::SetScripted(true);
    {
        TfrmMain window;
        if (window.Timer1) window.Timer1->stop();
        window.SearchHost = "127.0.0.1:" + QByteArray::number(FServer->Port());
        window.ImportItems(Keywords);
        window.btnSelectAllClick();
        window.btnSearchClick();
        if (ShapeGrid) ShapeGrid(window);
        TFileDialog::SetNextFileName(Exported, 1);
        window.btnExportAllClick();
        QCOMPARE(window.bsSkinSaveDialog1->Filter,
                 QStringLiteral("Comma Delimited Files(*.csv)|*.csv|CSV with status columns(*.csv)|*.csv"));
    }
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
}

TCliResult TestCli::ResumeWithEveryAnswer(const QString& Exported, const QString& Keywords)
{
    FServer->ClearRequests();
    FServer->SetHandler(ClassicPage);
    FEnvironment.insert("http_proxy", QString::fromLatin1(FServer->Url("")));
    return Run({"analyze", "--delay", "0", "--long-delay", "0", "--resume", "-o", Exported, Keywords});
}

// The window's export "CSV with status columns" is what --resume goes on from: only the cells
// the window left unanswered are asked.
void TestCli::resumeFromTheWindowsExport()
{
    const QString keywords = WriteFile("keywords.txt", "alpha\nbeta\n");
    const QString exported = Path("window.csv");
    ExportFromTheWindow(keywords, exported);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(CsvLines(ReadBytes(exported))
                 .value(2)
                 .endsWith("\"counted\",\"blocked\",\"counted\",\"counted\",\"counted\",\"counted\""),
             ReadBytes(exported).constData());

    const TCliResult resumed = ResumeWithEveryAnswer(exported, keywords);
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 1);
    QVERIFY(FServer->Requests().at(0).Target.contains("inurl%3Abeta"));
    QVERIFY(CsvLines(ReadBytes(exported))
                .value(2)
                .endsWith("\"counted\",\"counted\",\"counted\",\"counted\",\"counted\",\"counted\""));
}

// The same export once the grid has volumes: "Search Volume" and "KGR" sit before the status
// columns, and --resume goes on from it, keeping the volumes.
void TestCli::resumeFromTheWindowsExportWithVolumes()
{
    const QString keywords = WriteFile("keywords.txt", "alpha\nbeta\n");
    const QString exported = Path("window.csv");
    ExportFromTheWindow(keywords, exported, [](TfrmMain& Window) { Window.FKeywords->SetVolume(0, 300); });
    if (QTest::currentTestFailed()) return;
    QVERIFY2(CsvLines(ReadBytes(exported)).value(0).contains("\"Search Volume\",\"KGR\",\"Total Results Status\""),
             ReadBytes(exported).constData());

    const TCliResult resumed = ResumeWithEveryAnswer(exported, keywords);
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 1);
    QVERIFY(FServer->Requests().at(0).Target.contains("inurl%3Abeta"));
    const QByteArrayList lines = CsvLines(ReadBytes(exported));
    QVERIFY2(lines.value(1).contains("\"300\","), lines.value(1).constData());
    QVERIFY(lines.value(2).endsWith("\"counted\",\"counted\",\"counted\",\"counted\",\"counted\",\"counted\""));
}

void TestCli::engineTestAsksOneQuestion_data()
{
    QTest::addColumn<Server::Response>("answer");
    QTest::addColumn<QStringList>("extra");     // further arguments
    QTest::addColumn<bool>("keyInEnvironment"); // else in a key file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shown");        // standard output
    QTest::addColumn<QByteArray>("askedKeyword"); // the keyword the question carried

    const QByteArray key = "sk-test-8d21c0ffee";
    QTest::newRow("counted") << JsonCount(1234) << QStringList{} << true << 0
                             << QByteArray("keyed: counted: 1234; HTTP status 200\n") << QByteArray("test");
    QTest::newRow("no count") << Server::Response::Ok("{}") << QStringList{} << false << 0
                              << QByteArray("keyed: no-count: The page holds no result count; HTTP status 200\n")
                              << QByteArray("test");
    // The server repeats the address, key and all, in its status line.
    QTest::newRow("refused key") << WithReason(Server::Response::Error(401), "Unauthorized: /total?key=" + key)
                                 << QStringList{} << false << 3
                                 << QByteArray("keyed: failed: the engine refused the key; HTTP status 401\n")
                                 << QByteArray("test");
    QTest::newRow("failed, the key echoed")
        << WithReason(Server::Response::Error(500), "Broken at /total?key=" + key) << QStringList{} << true << 3
        << QByteArray("keyed: failed: The server answered 500 Broken at "
                      "/total?key=***; HTTP status 500\n")
        << QByteArray("test");
    QTest::newRow("own keyword") << JsonCount(8) << QStringList{"--keyword", "red shoes"} << false << 0
                                 << QByteArray("keyed: counted: 8; HTTP status 200\n") << QByteArray("red shoes");
}

// engines --test asks the total question once, with the key from --key-file or VANTOREL_KEY, and
// prints the outcome, the count or the reason, and the HTTP status; never the key.
void TestCli::engineTestAsksOneQuestion()
{
    QFETCH(Server::Response, answer);
    QFETCH(QStringList, extra);
    QFETCH(bool, keyInEnvironment);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, askedKeyword);
    const QByteArray key = "sk-test-8d21c0ffee";
    WriteKeyedProfile();
    FServer->SetHandler([&](const Server::RawRequest&) { return answer; });
    QStringList arguments = QStringList{"engines", "--test", "keyed", "--engines-dir", Path("engines")} + extra;
    if (keyInEnvironment) {
        FEnvironment.insert("VANTOREL_KEY", QString::fromLatin1(key));
    } else {
        // --key-file wins over the variable.
        FEnvironment.insert("VANTOREL_KEY", "sk-other-77aa");
        arguments << "--key-file" << WriteFile("api.key", key + "\n");
    }
    const TCliResult result = Run(arguments);
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    QCOMPARE(result.Out, shown);
    QCOMPARE(FServer->Requests().size(), 1);
    const Server::RawRequest& asked = FServer->Requests().at(0);
    QCOMPARE(asked.Path(), QByteArray("/total"));
    QCOMPARE(KeywordOf(asked), askedKeyword);
    QVERIFY(asked.Target.endsWith("&key=" + key));
    for (const QByteArray& text : {result.Out, result.Err}) {
        QVERIFY(!text.contains(key));
        QVERIFY(!text.contains("sk-other-77aa"));
    }
}

void TestCli::engineTestShowsNoPieceOfTheKey_data()
{
    QTest::addColumn<Server::Response>("answer");
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    // The reason quotes 24 characters of a count that is not a number: the key straddles the cut.
    QTest::newRow("in a count") << Server::Response::Ok("{\"n\": \"no number " + key + "\"}");
    QTest::newRow("upper case, in a status line")
        << WithReason(Server::Response::Error(500), "Bad key " + key.toUpper().left(20));
}

// engines --test against a server that echoes the key: no eight characters of it in the output.
void TestCli::engineTestShowsNoPieceOfTheKey()
{
    QFETCH(Server::Response, answer);
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    WriteKeyedProfile();
    FServer->SetHandler([&](const Server::RawRequest&) { return answer; });
    const TCliResult result = Run({"engines", "--test", "keyed", "--engines-dir", Path("engines"), "--key-file",
                                   WriteFile("api.key", key + "\n")});
    QVERIFY2(result.ExitCode == 0 || result.ExitCode == 3, result.Err.constData());
    QVERIFY2(result.Out.startsWith("keyed: ") && result.Out.contains("***"), result.Out.constData());
    for (const QByteArray& text : {result.Out, result.Err})
        for (qsizetype at = 0; at + 8 <= key.size(); ++at)
            QVERIFY2(!text.toLower().contains(key.mid(at, 8)), text.constData());
}

void TestCli::engineTestAndLimitRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("mentions");
    const QStringList analyze = {"analyze", "-o", "out.csv", "keywords.txt", "--engine", "fake"};
    QTest::newRow("no profile name") << QStringList{"engines", "--test"} << 2 << QByteArray("--test needs a value");
    QTest::newRow("empty profile name") << QStringList{"engines", "--test", ""} << 2 << QByteArray("--test needs");
    QTest::newRow("unknown profile") << QStringList{"engines", "--test", "nosuch"} << 2 << QByteArray("nosuch");
    QTest::newRow("unusable profile") << QStringList{"engines", "--test", "broken"} << 3 << QByteArray("broken");
    QTest::newRow("no key for a profile that needs one")
        << QStringList{"engines", "--test", "keyed"} << 2 << QByteArray("VANTOREL_KEY");
    QTest::newRow("key file missing") << QStringList{"engines", "--test", "keyed", "--key-file", "nokey.txt"} << 2
                                      << QByteArray("nokey.txt");
    QTest::newRow("--keyword without --test")
        << QStringList{"engines", "--keyword", "x"} << 2 << QByteArray("--keyword applies");
    QTest::newRow("--key-file without --test")
        << QStringList{"engines", "--key-file", "api.key"} << 2 << QByteArray("--key-file applies");
    QTest::newRow("--test with analyze") << analyze + QStringList{"--test", "fake"} << 2
                                         << QByteArray("--test applies to engines only");
    QTest::newRow("--max-questions with engines")
        << QStringList{"engines", "--max-questions", "3"} << 2 << QByteArray("--max-questions applies to analyze only");
    for (const char* value : {"0", "-1", "1.5", "many", "", "+3"})
        QTest::addRow("--max-questions \"%s\"", value)
            << analyze + QStringList{"--max-questions", value} << 2 << QByteArray("--max-questions");
    QTest::newRow("--max-cost with engines")
        << QStringList{"engines", "--max-cost", "3"} << 2 << QByteArray("--max-cost applies to analyze only");
    for (const char* value : {"0", "-1", "-0.5", "nan", "NaN", "inf", "infinity", "1e308", "1e3", "1000000000001",
                              "abc", "", "\"2\"", "{}", "{\"usd\":2}", "2,50", "0x10", " 2"})
        QTest::addRow("--max-cost \"%s\"", value)
            << analyze + QStringList{"--max-cost", value} << 2 << QByteArray("--max-cost needs an amount");
    QTest::newRow("--max-cost for a profile without a price")
        << analyze + QStringList{"--max-cost", "5"} << 2 << QByteArray("--max-cost needs a profile with a \"price\"");
}

// Nothing is asked and nothing written; the message names what is wrong.
void TestCli::engineTestAndLimitRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, mentions);
    WriteProfile("broken", "\"parallel\": 99,");
    WriteProfile("fake");
    WriteProfile("keyed", "\"needsKey\": true,");
    QVERIFY(QFile::copy(QStringLiteral(VANTOREL_SOURCE_DIR "/engines/dataforseo-google-queue.json"),
                        Path("engines/dataforseo-google-queue.json")));
    WriteFile("keywords.txt", "alpha\n");
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(1); });
    const TCliResult result = Run(QStringList{"--engines-dir", Path("engines")} + arguments);
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    QVERIFY2(result.Err.contains(mentions), result.Err.constData());
    QVERIFY(result.Out.isEmpty());
    QCOMPARE(FServer->Requests().size(), 0);
    QVERIFY(!QFileInfo::exists(Path("out.csv")));
}

void TestCli::maxQuestionsThenResume_data()
{
    QTest::addColumn<bool>("classic"); // the built-in profile through a proxy, else a JSON profile
    QTest::addColumn<int>("parallel");
    QTest::newRow("JSON profile, one at a time") << false << 1;
    QTest::newRow("JSON profile, three in flight") << false << 3;
    QTest::newRow("google-classic, page by page") << true << 1;
}

// --max-questions 7 of 18: seven asked, the rest not asked (not stopped) and exit 3; --resume
// goes on where the limit held the run, asks every question once and ends complete.
void TestCli::maxQuestionsThenResume()
{
    QFETCH(bool, classic);
    QFETCH(int, parallel);
    QStringList engine = {"--delay", "0", "--long-delay", "0"};
    if (classic) {
        FServer->SetHandler(ClassicPage);
        FEnvironment.insert("http_proxy", QString::fromLatin1(FServer->Url("")));
    } else {
        WriteProfile("fake", QStringLiteral("\"parallel\": %1,").arg(parallel).toUtf8());
        FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(4); });
        engine += ProfileArguments();
    }
    const QString keywords = WriteFile("keywords.txt", "alpha\nbeta\ngamma\n");
    const QString output = Path("out.csv");

    const TCliResult first =
        Run(QStringList{"analyze", "--max-questions", "7", "--status-columns", "-o", output, keywords} + engine);
    QVERIFY2(first.ExitCode == 3, first.Err.constData());
    QCOMPARE(FServer->Requests().size(), 7);
    QCOMPARE(CsvLines(ReadBytes(output)).size(), 1 + 3); // every keyword, asked or not
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 7}, {"not-asked", 11}}));
    QVERIFY2(first.Err.contains("--resume"), first.Err.constData());
    QVERIFY2(first.Err.contains("11 cells: Not asked: the run reached --max-questions."), first.Err.constData());

    const QStringList resume = QStringList{"analyze", "--resume", "-o", output, keywords} + engine;
    const TCliResult second = Run(resume + QStringList{"--max-questions", "7"});
    QVERIFY2(second.ExitCode == 3, second.Err.constData());
    QCOMPARE(FServer->Requests().size(), 14);
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 14}, {"not-asked", 4}}));

    const TCliResult last = Run(resume);
    QVERIFY2(last.ExitCode == 0, last.Err.constData());
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 18}}));
    QSet<QByteArray> asked;
    for (const Server::RawRequest& request : FServer->Requests()) asked.insert(request.Target);
    QCOMPARE(FServer->Requests().size(), 18);
    QCOMPARE(asked.size(), 18); // no question asked twice
}

void TestCli::maxCostThenResume_data()
{
    QTest::addColumn<int>("parallel");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three in flight") << 3;
}

// --max-cost 20 with questions at 1.00 and the intitle questions at five times that (14.00 a
// keyword): each run stops before the request that would pass 20.00, leaves the rest not asked
// with exit 3, and --resume goes on; the third run completes, every question asked once.
void TestCli::maxCostThenResume()
{
    QFETCH(int, parallel);
    QByteArrayList queries;
    for (const QByteArray column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
        queries.append("{\"column\": \"" + column + "\", \"url\": \"" + FServer->Url("/" + column + "?q={keyword}") +
                       "\"" + (column.contains("intitle") ? ", \"priceFactor\": 5" : "") + "}");
    WriteFile("engines/fake.json", "{\"name\": \"fake\", \"count\": {\"json\": \"/n\"}, \"price\": 1000, "
                                   "\"currency\": \"USD\", \"parallel\": " +
                                       QByteArray::number(parallel) + ", \"queries\": [" + queries.join(", ") + "]}");
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(4); });
    const QString keywords = WriteFile("keywords.txt", "alpha\nbeta\ngamma\n");
    const QString output = Path("out.csv");
    const QStringList budget =
        QStringList{"--max-cost", "20", "--delay", "0", "--long-delay", "0"} + ProfileArguments();

    // alpha 14.00, then beta's total, inurl and inanchor: 17.00; its intitle would make 22.00.
    const TCliResult first = Run(QStringList{"analyze", "--status-columns", "-o", output, keywords} + budget);
    QVERIFY2(first.ExitCode == 3, first.Err.constData());
    QCOMPARE(FServer->Requests().size(), 9);
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 9}, {"not-asked", 9}}));
    QVERIFY2(first.Err.contains("asked 9 requests, about 17.00 USD, as --max-cost allows; 9 left"),
             first.Err.constData());
    QVERIFY2(first.Err.contains("9 cells: Not asked: the run reached --max-cost."), first.Err.constData());

    // beta's intitle, allintitle and ads, gamma's total to intitle: 19.00; its allintitle would make 24.00.
    const QStringList resume = QStringList{"analyze", "--resume", "-o", output, keywords} + budget;
    const TCliResult second = Run(resume);
    QVERIFY2(second.ExitCode == 3, second.Err.constData());
    QCOMPARE(FServer->Requests().size(), 16);
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 16}, {"not-asked", 2}}));

    const TCliResult last = Run(resume);
    QVERIFY2(last.ExitCode == 0, last.Err.constData());
    QVERIFY2(!last.Err.contains("--max-cost"), last.Err.constData());
    QCOMPARE(OutcomeWords(ReadBytes(output)), (QMap<QByteArray, int>{{"counted", 18}}));
    QSet<QByteArray> asked;
    for (const Server::RawRequest& request : FServer->Requests()) asked.insert(request.Target);
    QCOMPARE(FServer->Requests().size(), 18);
    QCOMPARE(asked.size(), 18); // no question asked twice
}

// Under "retry" a refused question asked again is still one question of the limit.
void TestCli::maxQuestionsCountsARetriedQuestionOnce()
{
    WriteProfile("fake", "\"onBlocked\": \"retry\",");
    FServer->SetHandler([this](const Server::RawRequest&) {
        return FServer->Requests().size() == 1 ? Server::Response::Error(429) : JsonCount(2);
    });
    const TCliResult result = Run(
        QStringList{"analyze", "--max-questions", "2", "--long-delay", "0", "--delay", "0", "--status-columns", "-"} +
            ProfileArguments(),
        "alpha\n");
    QVERIFY2(result.ExitCode == 3, result.Err.constData());
    QStringList asked;
    for (const Server::RawRequest& request : FServer->Requests()) asked.append(QString::fromLatin1(request.Path()));
    QCOMPARE(asked, (QStringList{"/total", "/total", "/inurl"}));
    QCOMPARE(CsvFields(CsvLines(result.Out).value(1)).mid(7),
             (QByteArrayList{"counted", "counted", "not-asked", "not-asked", "not-asked", "not-asked"}));
}

void TestCli::costLineOnATerminal_data()
{
    QTest::addColumn<QByteArray>("profileExtra");
    QTest::addColumn<QByteArrayList>("columns"); // the profile's questions; empty: all six
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("every cell, priced") << QByteArray("\"price\": 5,") << QByteArrayList{} << QStringList{}
                                        << QByteArray(
                                               "vantorel-cli: Asking 12 questions (about 0.06 at 5.00 per 1,000).");
    QTest::newRow("no price") << QByteArray() << QByteArrayList{} << QStringList{}
                              << QByteArray("vantorel-cli: Asking 12 questions.");
    QTest::newRow("held to --max-questions")
        << QByteArray("\"price\": 4,") << QByteArrayList{} << QStringList{"--max-questions", "5"}
        << QByteArray("vantorel-cli: Asking 5 of the 12 questions (about 0.02 at 4.00 per 1,000).");
    // alpha: intitle only (total is answered); beta: both; gamma: nothing. Six columns not asked.
    QTest::newRow("resume: the profile's columns, the cells to ask again")
        << QByteArray("\"price\": 2.5,") << QByteArrayList{"total", "intitle"} << QStringList{"--resume"}
        << QByteArray("vantorel-cli: Asking 3 questions (about 0.01 at 2.50 per 1,000).");
}

// On a terminal the first line says what the run will ask and cost; through a pipe nothing
// changes.
void TestCli::costLineOnATerminal()
{
    QFETCH(QByteArray, profileExtra);
    QFETCH(QByteArrayList, columns);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, firstLine);
    WriteProfile("fake", profileExtra, columns);
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(6); });
    const QString output = Path("out.csv");
    QString keywords = WriteFile("keywords.txt", "alpha\nbeta\n");
    if (extra.contains("--resume")) {
        WriteFile("out.csv",
                  "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                  "\"AllInTitle Results\",\"Google Ads Results\",\"Total Results Status\",\"InUrl Results Status\","
                  "\"InAnchor Results Status\",\"InTitle Results Status\",\"AllInTitle Results Status\","
                  "\"Google Ads Results Status\"\r\n"
                  "\"alpha\",\"6\",\"\",\"\",\"\",\"\",\"\",\"counted\",\"not-asked\",\"not-asked\",\"blocked\","
                  "\"not-asked\",\"not-asked\"\r\n"
                  "\"gamma\",\"6\",\"\",\"\",\"6\",\"\",\"\",\"counted\",\"not-asked\",\"not-asked\",\"counted\","
                  "\"not-asked\",\"not-asked\"\r\n");
        keywords = WriteFile("keywords.txt", "alpha\nbeta\ngamma\n");
    }
    const QStringList arguments =
        QStringList{"analyze", "--status-columns", "-o", output, keywords} + extra + ProfileArguments();
    const QByteArray before = ReadBytes(output);

    TTerminal terminal;
    QVERIFY(terminal.IsOpen());
    FStandardErrorFile = terminal.SlavePath();
    const TCliResult shown = Run(arguments);
    QVERIFY(shown.ExitCode == 0 || shown.ExitCode == 3);
    const QByteArray lines = terminal.Shown();
    QCOMPARE(lines.left(lines.indexOf('\n')), firstLine);
    const QByteArray written = ReadBytes(output);

    // The same run through a pipe: no cost line, and the same output.
    if (before.isEmpty())
        QVERIFY(QFile::remove(output));
    else
        WriteFile("out.csv", before);
    FStandardErrorFile.clear();
    FServer->ClearRequests();
    const TCliResult piped = Run(arguments);
    QCOMPARE(piped.ExitCode, shown.ExitCode);
    QVERIFY2(!piped.Err.contains("Asking"), piped.Err.constData());
    QCOMPARE(ReadBytes(output), written);
}

void TestCli::silentServerFailsTheQuestion_data()
{
    QTest::addColumn<bool>("engineTest"); // engines --test, else analyze
    QTest::newRow("analyze") << false;
    QTest::newRow("engines --test") << true;
}

// A server that takes the question and never answers: with "timeout": 1 each question is failed
// after a second without a byte, and the run ends on its own.
void TestCli::silentServerFailsTheQuestion()
{
    QFETCH(bool, engineTest);
    WriteProfile("fake", "\"timeout\": 1,", {"total", "inurl"});
    FServer->SetHandler([](const Server::RawRequest&) { return Server::Response::Stalled(); });
    const TCliResult result =
        engineTest ? Run({"engines", "--test", "fake", "--engines-dir", Path("engines")})
                   : Run(QStringList{"analyze", "--delay", "0", "--long-delay", "0", "--status-columns", "-"} +
                             ProfileArguments(),
                         "alpha\n");
    QVERIFY2(!result.Crashed && result.ExitCode == 3, result.Err.constData());
    if (engineTest) {
        QCOMPARE(result.Out, QByteArray("fake: failed: No answer within 1 second; no HTTP answer\n"));
        QCOMPARE(FServer->Requests().size(), 1);
        return;
    }
    QCOMPARE(CsvFields(CsvLines(result.Out).value(1)).mid(7, 2), (QByteArrayList{"failed", "failed"}));
    QVERIFY2(result.Err.contains("2 cells: No answer within 1 second."), result.Err.constData());
    QCOMPARE(FServer->Requests().size(), 2);
}

void TestCli::maxQuestionsUpToTheLargestWholeNumber_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("above 2^31") << "2147483648" << 0;
    QTest::newRow("2^63-1") << "9223372036854775807" << 0;
    QTest::newRow("2^63") << "9223372036854775808" << 2;
    QTest::newRow("twenty digits") << "99999999999999999999" << 2;
}

void TestCli::maxQuestionsUpToTheLargestWholeNumber()
{
    QFETCH(QString, limit);
    QFETCH(int, exitCode);
    WriteProfile("fake", {}, {"total", "inurl"});
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(3); });
    const TCliResult result = Run(
        QStringList{"analyze", "--delay", "0", "--long-delay", "0", "--max-questions", limit, "-"} + ProfileArguments(),
        "alpha\n");
    QVERIFY2(result.ExitCode == exitCode, result.Err.constData());
    if (exitCode == 0) {
        QCOMPARE(FServer->Requests().size(), 2); // a limit above the run's questions holds nothing back
        return;
    }
    // The refusal names the largest number taken.
    QVERIFY2(result.Err.contains("from 1 to 9223372036854775807"), result.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
}

void TestCli::countsSayTheirNumber_data()
{
    QTest::addColumn<QByteArray>("keywords");
    QTest::addColumn<QByteArrayList>("columns"); // the profile's questions
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArrayList>("said"); // lines of standard error, each in full or its start
    const QByteArrayList two = {"total", "inurl"};
    QTest::newRow("one keyword, one question")
        << QByteArray("alpha\n") << QByteArrayList{"total"} << QStringList{}
        << QByteArrayList{"vantorel-cli: wrote 1 of 1 keyword to standard output; 1 query (1 counted) in "};
    QTest::newRow("two keywords, four questions")
        << QByteArray("alpha\nbeta\n") << two << QStringList{}
        << QByteArrayList{"vantorel-cli: wrote 2 of 2 keywords to standard output; 4 queries (4 counted) in "};
    QTest::newRow("the limit after one question")
        << QByteArray("alpha\n") << two << QStringList{"--max-questions", "1"}
        << QByteArrayList{"vantorel-cli: asked 1 question, as --max-questions allows; 1 left: ",
                          "vantorel-cli: wrote 1 of 1 keyword to standard output; 1 query (1 counted) in ",
                          "vantorel-cli: 1 cell: Not asked: the run reached --max-questions."};
    QTest::newRow("the limit after two questions")
        << QByteArray("alpha\nbeta\n") << two << QStringList{"--max-questions", "2"}
        << QByteArrayList{"vantorel-cli: asked 2 questions, as --max-questions allows; 2 left: ",
                          "vantorel-cli: 2 cells: Not asked: the run reached --max-questions."};
    QTest::newRow("one keyword with a volume")
        << QByteArray("alpha\n") << QByteArrayList{"total"} << QStringList{"--volumes", "volumes.csv"}
        << QByteArrayList{"vantorel-cli: search volumes for 1 of 1 keyword from "};
}

void TestCli::countsSayTheirNumber()
{
    QFETCH(QByteArray, keywords);
    QFETCH(QByteArrayList, columns);
    QFETCH(QStringList, extra);
    QFETCH(QByteArrayList, said);
    WriteProfile("fake", {}, columns);
    WriteFile("volumes.csv", "Keyword,Volume\nalpha,100\n");
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(3); });
    const TCliResult result =
        Run(QStringList{"analyze", "--delay", "0", "--long-delay", "0", "-"} + extra + ProfileArguments(), keywords);
    QVERIFY2(result.ExitCode == 0 || result.ExitCode == 3, result.Err.constData());
    const QByteArrayList lines = result.Err.split('\n');
    for (const QByteArray& line : said) {
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const QByteArray& Shown) {
            return line.endsWith(' ') ? Shown.startsWith(line) : Shown == line;
        });
        QVERIFY2(found, qPrintable(QStringLiteral("%1 not in:\n%2").arg(line, result.Err)));
    }
}

QTEST_MAIN(TestCli)
void TestCli::countryAndLanguage_data()
{
    QTest::addColumn<QStringList>("market");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("sent");  // the total question's target; empty: nothing is asked
    QTest::addColumn<QByteArray>("shown"); // the cost line, or the message of a refusal
    QTest::addColumn<QString>("recorded"); // the run's country and language in the project
    QTest::newRow("nothing chosen: asked as before")
        << QStringList{} << 0 << QByteArray("/total?q=red+shoes")
        << QByteArray("vantorel-cli: Asking 1 question (about 0.01 at 5.00 per 1,000).") << QString(",");
    QTest::newRow("a British market in English")
        << QStringList{"--country", "GB", "--language", "en"} << 0 << QByteArray("/total?q=red+shoes&gl=gb&hl=en")
        << QByteArray("vantorel-cli: Asking 1 question (about 0.01 at 5.00 per 1,000) for gb, en.") << QString("gb,en");
    QTest::newRow("the language alone") << QStringList{"--language=de"} << 0 << QByteArray("/total?q=red+shoes&hl=de")
                                        << QByteArray("vantorel-cli: Asking 1 question (about 0.01 at 5.00 per "
                                                      "1,000) for de.")
                                        << QString(",de");
    QTest::newRow("three letters") << QStringList{"--country", "gbr"} << 2 << QByteArray()
                                   << QByteArray("vantorel-cli: --country: \"gbr\" is not a country code") << QString();
    QTest::newRow("uk") << QStringList{"--country", "uk"} << 2 << QByteArray()
                        << QByteArray("(the United Kingdom is gb)") << QString();
    QTest::newRow("an address piece") << QStringList{"--country", "gb&gl=us"} << 2 << QByteArray()
                                      << QByteArray("\"gb&gl=us\" is not a country code") << QString();
    QTest::newRow("a locale for a language") << QStringList{"--language", "en-GB"} << 2 << QByteArray()
                                             << QByteArray("\"en-GB\" is not a language code") << QString();
    QTest::newRow("a profile that asks by no country")
        << QStringList{"--country", "de", "--engine", "plain"} << 2 << QByteArray()
        << QByteArray("vantorel-cli: The profile \"plain\" does not ask by country") << QString();
}

// --country and --language: the market on the wire, named by the cost line and kept with the run
// in the project; a text that is no code is refused naming it, before anything is asked.
void TestCli::countryAndLanguage()
{
    QFETCH(QStringList, market);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(QString, recorded);
    WriteFile("engines/market.json",
              "{\"name\": \"market\", \"price\": 5, \"count\": {\"json\": \"/n\"}, "
              "\"keywordEncoding\": \"form\", \"queries\": [{\"column\": \"total\", \"url\": \"" +
                  FServer->Url("/total?q={keyword}{country:param(gl)}{language:param(hl)}") + "\"}]}");
    WriteProfile("plain", {}, {"total"});
    FServer->SetHandler([](const Server::RawRequest&) { return JsonCount(7); });
    const QString project = Path("market.vantorel");
    TTerminal terminal;
    QVERIFY(terminal.IsOpen());
    FStandardErrorFile = terminal.SlavePath();
    QStringList arguments = {"analyze", "--engines-dir", Path("engines"), "--engine", "market", "--project", project};
    arguments << market << WriteFile("keywords.txt", "red shoes\n");
    const TCliResult result = Run(arguments);
    QCOMPARE(result.ExitCode, exitCode);
    const QByteArray lines = terminal.Shown();
    QVERIFY2(lines.startsWith(shown.startsWith("vantorel-cli") ? shown : QByteArray("vantorel-cli: ")) &&
                 lines.contains(shown),
             lines.constData());
    if (sent.isEmpty()) {
        QVERIFY(FServer->Requests().isEmpty());
        return;
    }
    QCOMPARE(FServer->Requests().size(), 1);
    QCOMPARE(FServer->Requests().front().Target, sent);
    TProjectOpening opened = OpenProject(project, TProjectAccess::OpenExisting);
    QVERIFY2(opened, qPrintable(opened.ErrorText));
    QStringList runs;
    QVERIFY(opened->Project->ReadRuns([&runs](qint64, const TStoredRun& Run) {
        runs.append(Run.Country + ',' + Run.Language);
        return true;
    }));
    QCOMPARE(runs, QStringList{recorded});
    // runs --format jsonl lists them with the run.
    const TCliResult listed = Run({"runs", "--project", project, "--format", "jsonl"});
    QCOMPARE(listed.ExitCode, 0);
    const QJsonObject run = QJsonDocument::fromJson(listed.Out.split('\n').first()).object();
    QCOMPARE(run.value("country").toString() + ',' + run.value("language").toString(), recorded);
}

#include "TestCli.moc"
