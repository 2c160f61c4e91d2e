#include "cli/CliHistory.h"

#include "cli/CliOptions.h"
#include "results/AnswerHistory.h"
#include "results/Project.h"
#include "util/OutputTarget.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Why a listing was not written. A project that cannot be read is a usage error and says why; a
// write that failed is worded by WriteOutput, which knows where the listing went.
enum class TListingFailure { NotWritten, ProjectNotRead };
using TListingWrite = TResult<void, TListingFailure>;

TListingWrite ListingWritten(bool Written)
{
    return Written ? TListingWrite::Success() : TListingWrite::Failure(TListingFailure::NotWritten, {});
}

bool ProjectNotRead(const TListingWrite& Listing)
{
    return !Listing && Listing.Kind == TListingFailure::ProjectNotRead;
}

// Writes what Write produces to -o (atomically) or to standard output; the exit status.
int WriteOutput(const TCliOptions& Options, const std::function<TListingWrite(QIODevice& Device)>& Write,
                const std::function<void(const QString& Line)>& Say)
{
    if (Options.OutputPath.isEmpty()) {
        QFile output;
        if (!output.open(stdout, QIODevice::WriteOnly)) {
            Say(QStringLiteral("cannot write to standard output"));
            return ExitOutputFailed;
        }
        const TListingWrite listed = Write(output);
        if (ProjectNotRead(listed)) {
            Say(listed.ErrorText);
            return ExitUsage;
        }
        if (!listed || !output.flush()) {
            Say(QStringLiteral("cannot write to standard output"));
            return ExitOutputFailed;
        }
        return ExitAllAnswered;
    }
    TListingWrite listed = TListingWrite::Success(); // stays so when the file cannot even be made
    const FileResult written = WriteFileAtomically(Options.OutputPath, [&](QIODevice& Device) {
        listed = Write(Device);
        return bool(listed);
    });
    if (ProjectNotRead(listed)) {
        Say(listed.ErrorText);
        return ExitUsage;
    }
    if (!written) {
        Say(written.ErrorText);
        return ExitOutputFailed;
    }
    return ExitAllAnswered;
}

// The project to read, with -o checked not to be it; the exit status when it cannot be read.
struct TReadOpening {
    TProjectOpening Opened;
    int Refused = -1;
};

TReadOpening OpenForReading(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    TReadOpening reading;
    if (!Options.OutputPath.isEmpty()) {
        const TOutputTargetCheck target =
            CheckOutputTarget(Options.OutputPath, {{QStringLiteral("the project"), Options.ProjectPath}});
        if (!target) {
            Say(target.ErrorText);
            reading.Refused = target.Kind == TOutputRefusal::IsAnInput ? ExitUsage : ExitOutputFailed;
            return reading;
        }
    }
    reading.Opened = OpenProject(Options.ProjectPath, TProjectAccess::OpenExisting);
    if (!reading.Opened) {
        Say(reading.Opened.ErrorText);
        reading.Refused = ExitUsage;
    }
    return reading;
}

QString Destination(const TCliOptions& Options)
{
    return Options.OutputPath.isEmpty() ? QStringLiteral("standard output") : Options.OutputPath;
}

QByteArray CsvLine(const QByteArrayList& Fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        QByteArray field = Fields[i];
        field.replace('"', "\"\"");
        line += (i ? ",\"" : "\"") + field + '"';
    }
    return line + "\r\n";
}

QByteArray JsonText(const QString& Text)
{
    const QByteArray array = QJsonDocument(QJsonArray{Text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

int WriteProjectHistory(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    TReadOpening reading = OpenForReading(Options, Say);
    if (reading.Refused >= 0) return reading.Refused;
    THistoryQuery query;
    query.Keyword = Options.HistoryKeyword;
    if (Options.SinceMs) query.SinceMs = *Options.SinceMs;
    qint64 records = 0;
    const int status = WriteOutput(
        Options,
        [&](QIODevice& Device) {
            THistoryWriter writer(Device,
                                  Options.Format == TOutputFormat::Jsonl ? THistoryFormat::Jsonl : THistoryFormat::Csv);
            if (!writer.Begin()) return ListingWritten(false);
            bool written = true;
            const TResult<> read = reading.Opened->Project->ReadHistory(query, [&](const TStoredAnswer& Answer) {
                ++records;
                return written = writer.Write(Answer);
            });
            if (!read) return TListingWrite::Failure(TListingFailure::ProjectNotRead, read.ErrorText);
            return ListingWritten(written);
        },
        Say);
    if (status == ExitAllAnswered)
        Say(QStringLiteral("wrote %1 of the project %2 to %3")
                .arg(CountText(records, "answer", "answers"), Options.ProjectPath, Destination(Options)));
    return status;
}

int WriteProjectRuns(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    TReadOpening reading = OpenForReading(Options, Say);
    if (reading.Refused >= 0) return reading.Refused;
    const TProject& project = *reading.Opened->Project;
    QHash<qint64, qint64> answered;
    if (const TResult<> tallied = project.ReadRunAnswers([&](qint64 Run, qint64, qint64 Answered) {
            answered.insert(Run, Answered);
            return true;
        });
        !tallied) {
        Say(tallied.ErrorText);
        return ExitUsage;
    }
    qint64 runs = 0;
    const bool jsonLines = Options.Format == TOutputFormat::Jsonl;
    const int status = WriteOutput(
        Options,
        [&](QIODevice& Device) {
            bool written = !jsonLines ? Device.write(CsvLine({"Run", "Start", "End", "Where", "Host", "Profile",
                                                              "Asked", "Answered", "Cost", "Currency"})) > 0
                                      : true;
            const TResult<> read = project.ReadRuns([&](qint64 Id, const TStoredRun& Run) {
                ++runs;
                const QByteArray start = HistoryTimeText(Run.StartedAtMs).toLatin1();
                const QByteArray end = Run.EndedAtMs ? HistoryTimeText(Run.EndedAtMs).toLatin1() : QByteArray();
                const QByteArray cost = Run.CostEstimate ? QByteArray::number(*Run.CostEstimate, 'f', 4) : QByteArray();
                const qint64 answers = answered.value(Id);
                QByteArray line;
                if (!jsonLines) {
                    line = CsvLine({QByteArray::number(Id), start, end, Run.Where.toUtf8(), Run.Host.toUtf8(),
                                    Run.Profile.toUtf8(), QByteArray::number(Run.QuestionsAsked),
                                    QByteArray::number(answers), cost, Run.Currency.toUtf8()});
                } else {
                    line = "{\"run\":" + QByteArray::number(Id) + ",\"start\":\"" + start +
                           "\",\"end\":" + (end.isEmpty() ? QByteArray("null") : '"' + end + '"') +
                           ",\"where\":" + JsonText(Run.Where) + ",\"host\":" + JsonText(Run.Host) +
                           ",\"profile\":" + JsonText(Run.Profile) +
                           ",\"asked\":" + QByteArray::number(Run.QuestionsAsked) +
                           ",\"answered\":" + QByteArray::number(answers) +
                           ",\"cost\":" + (cost.isEmpty() ? QByteArray("null") : cost) +
                           ",\"currency\":" + JsonText(Run.Currency) + ",\"country\":" + JsonText(Run.Country) +
                           ",\"language\":" + JsonText(Run.Language) + "}\n";
                }
                return written = written && Device.write(line) == line.size();
            });
            if (!read) return TListingWrite::Failure(TListingFailure::ProjectNotRead, read.ErrorText);
            return ListingWritten(written);
        },
        Say);
    if (status == ExitAllAnswered)
        Say(QStringLiteral("listed %1 of the project %2").arg(CountText(runs, "run", "runs"), Options.ProjectPath));
    return status;
}
