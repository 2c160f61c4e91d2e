#include "cli/CliRun.h"

#include "BuildConfig.h"
#include "analysis/AnalysisSession.h"
#include "analysis/EngineChoice.h"
#include "analysis/EngineProfile.h"
#include "analysis/KeyCheck.h"
#include "analysis/VolumeProfile.h"
#include "cli/CliHistory.h"
#include "cli/CliInput.h"
#include "cli/CliOptions.h"
#include "cli/CliProject.h"
#include "cli/CliResults.h"
#include "cli/CliRows.h"
#include "cli/CliSignals.h"
#include "cli/CliSuggest.h"
#include "cli/CliVolumes.h"
#include "keywords/DelaySettings.h"
#include "keywords/KeywordScore.h"
#include "util/DelimitedReader.h"
#include "util/HttpClient.h"
#include "util/OutputTarget.h"
#include "util/RegularFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

constexpr char ProgramVersion[] = "2.0";
// How often a long run replaces its output file with the keywords finished so far.
constexpr qint64 CheckpointIntervalMs = 2000;
// What to do after the "stop" policy ended a run, in the command line's terms.
const QString CliBlockedAdvice =
    QStringLiteral("You can set longer delays (--delay, --long-delay), use a proxy (http_proxy, https_proxy) or "
                   "choose another profile (--engine); then run again with --resume to ask what is left (it "
                   "goes on from an -o FILE written with --status-columns).");

void Say(const QString& Line)
{
    const QByteArray text = "vantorel-cli: " + Line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

void Print(FILE* Stream, const QString& Text)
{
    const QByteArray bytes = Text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

QString Duration(qint64 Milliseconds)
{
    const qint64 seconds = Milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// --- preparing ---------------------------------------------------------------------------------

enum class TKeywordInputFailure {
    Unreadable,
    Interrupted, // a signal came while the keywords were read
};
using TKeywordInput = TResult<QByteArrayList, TKeywordInputFailure>;

TKeywordInput Unreadable(const QString& Text) { return TKeywordInput::Failure(TKeywordInputFailure::Unreadable, Text); }
TKeywordInput Interrupted(const QString& Text)
{
    return TKeywordInput::Failure(TKeywordInputFailure::Interrupted, Text);
}

// The keyword file as Import Items reads it, or standard input for "-".
TKeywordInput ReadKeywordInput(const QString& Path)
{
    if (Path == QLatin1String("-")) {
        const TStandardInputRead read = ReadStandardInput();
        if (!read && read.Kind == TStandardInputFailure::Interrupted)
            return Interrupted(QStringLiteral("interrupted while reading standard input; nothing written"));
        if (!read) return Unreadable(read.ErrorText);
        return TKeywordInput::Success(SplitTextLines(read.Value));
    }
    const QFileInfo info(Path);
    if (info.isDir()) return Unreadable(QStringLiteral("cannot read the keyword file %1: it is a folder").arg(Path));
    if (!info.exists() && !info.isSymLink())
        return Unreadable(QStringLiteral("cannot read the keyword file %1: no such file").arg(Path));
    // Read as Import Items reads it, but never waiting on a FIFO or reading a device.
    const FileReadResult read = ReadRegularFile(Path, MaxTableFileBytes);
    if (!read) return Unreadable(read.ErrorText);
    if (TInterruptSignals::Arrived())
        return Interrupted(QStringLiteral("interrupted while reading the keyword file; nothing written"));
    return TKeywordInput::Success(SplitTextLines(read.Value));
}

// A row of an earlier output with its volume, if it had one. The row's texts are let go once the
// table holds its own copy, so that a big earlier output is not held twice.
void AddEarlierRow(TCliRows& Table, TEarlierRow& Row, const TVolumeSource& Source)
{
    const int before = Table.RowCount();
    Table.AddEarlierRow(Row);
    if (Table.RowCount() > before && Row.Volume != NoVolume) Table.SetVolume(before, Row.Volume, Source);
    Row = TEarlierRow{};
}

QStringList EngineFolders(const TCliOptions& Options) { return DefaultEngineFolders(Options.EnginesDir); }

// The cells the profile has a question for (bit n: cell n).
uint8_t AskedCells(const TEngineProfile& Profile)
{
    uint8_t asked = 0;
    for (const TEngineQuery& query : Profile.Queries) asked |= uint8_t(1u << query.Column);
    return asked;
}

// Where a name that no search engine profile has belongs to a profile of another kind, what to do
// with it instead (empty otherwise): a user who took the name from the listing of engines is told
// which command takes it.
QString OtherKindAdvice(const QString& Name, const QString& EnginesDir)
{
    for (const TEngineProfileInfo& info : ListProfilesOfEveryKind(VolumeProfileFolders(EnginesDir))) {
        if (info.Name != Name) continue;
        switch (info.Kind) {
        case TProfileKind::Count: return {};
        case TProfileKind::Suggest:
            return QStringLiteral(" \"%1\" is a suggestion profile: use it with vantorel-cli suggest --engine %1.")
                .arg(Name);
        case TProfileKind::Volume:
            return QStringLiteral(" \"%1\" is a volume profile: use it with analyze --volumes-from %1.").arg(Name);
        }
    }
    return {};
}

// The profile called Name and the key of --key-file or VANTOREL_KEY for it.
TEngineChoice ChooseCliEngine(const QString& Name, const TCliOptions& Options)
{
    TEngineChoice choice =
        ChooseEngine(Name, EngineFolders(Options), BuildConfig::SearchHost, [&Options](const QString&) {
            TCliKey read = ReadCliKey(Options.KeyFile);
            TFoundKey found{std::move(read.Value)};
            return read ? TKeyLookup::Success(std::move(found)) : TKeyLookup::Failure(read.ErrorText, std::move(found));
        });
    if (!choice) choice.ErrorText += OtherKindAdvice(Name, Options.EnginesDir);
    return choice;
}

// Whether the chosen profile has the key it needs; says why not: the key file cannot be read, or
// the profile needs a key and none is given.
bool HasUsableKey(const TEngineChoice& Choice)
{
    if (!Choice->Key) {
        Say(Choice->Key.ErrorText);
        return false;
    }
    if (Choice->KeyMissing()) {
        Say(QStringLiteral("the engine profile %1 needs an API key: give it with --key-file FILE or in %2")
                .arg(Choice->Profile.Name, QLatin1String(KeyEnvironmentVariable)));
        return false;
    }
    return true;
}

// Whether the output can be written, checked before the run so that no work is lost; the failure
// says why not.
TResult<> CheckOutputWritable(const QString& Path)
{
    const QFileInfo info(Path);
    if (info.isDir()) return TResult<>::Failure(QStringLiteral("cannot write %1: it is a folder").arg(Path));
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return TResult<>::Failure(QStringLiteral("cannot write %1: the folder %2 does not exist").arg(Path, folder));
    // A file made and removed again: the one test that no permission, mount or user can fool.
    QTemporaryFile probe(folder + QStringLiteral("/.vantorel-cli-XXXXXX"));
    if (!probe.open()) return TResult<>::Failure(QStringLiteral("cannot write %1: %2").arg(Path, probe.errorString()));
    return TResult<>::Success();
}

// --- running -----------------------------------------------------------------------------------

class TCliView final : public TAnalysisView {
public:
    TCliView(int ShortDelay, int LongDelay) : FShort(ShortDelay), FLong(LongDelay) {}
    void SetStatusText(const QString&) override {}
    void SetGaugeMax(qint64 Max) override { FGaugeMax = Max; }
    qint64 GaugeMax() const override { return FGaugeMax; }
    void SetGaugeValue(qint64) override {}
    // Nothing to do in place: the run waits in an event loop, which takes the signals' notifier
    // and the network's events; a nested pass after every answer doubled that loop's work.
    void ProcessMessages() override {}
    int ShortDelay() const override { return FShort; }
    int LongDelay() const override { return FLong; }

private:
    int FShort;
    int FLong;
    qint64 FGaugeMax = 0;
};

// The system's pacing, but a signal cuts the wait before a request short.
class TCliPacing final : public TPacingServices {
public:
    explicit TCliPacing(TInterruptSignals& Signals) : FSignals(Signals) {}
    void Reseed() override { FSystem.Reseed(); }
    qint64 RandomBelow(qint64 Bound) override { return FSystem.RandomBelow(Bound); }
    void SleepMs(qint64 Milliseconds) override
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < Milliseconds) {
            if (TInterruptSignals::Arrived()) {
                FSignals.Deliver();
                return;
            }
            QThread::msleep(quint64(qMin<qint64>(50, Milliseconds - waited.elapsed())));
        }
    }

private:
    TSystemPacing FSystem;
    TInterruptSignals& FSignals;
};

// The questions answered so far (stopped ones are not answered).
int AnsweredQuestions(const TOutcomeTally& Tally)
{
    return Tally.Of(TCellOutcome::Counted) + Tally.Of(TCellOutcome::NoCount) + Tally.Of(TCellOutcome::Blocked) +
           Tally.Of(TCellOutcome::Failed);
}

// Progress on standard error from the session's tally: an updating line on a terminal, nothing
// otherwise.
class TProgress {
public:
    TProgress(const TOutcomeTally& Tally, int Total, bool Terminal) : FTally(Tally), FTotal(Total), FTerminal(Terminal)
    {
        FClock.start();
    }

    void Answered()
    {
        if (FTerminal && (AnsweredQuestions(FTally) == FTotal || FClock.elapsed() - FLastDrawn >= 200)) Draw();
    }

    void Finish()
    {
        if (!FTerminal || FLastDrawn < 0) return;
        Draw();
        Print(stderr, QStringLiteral("\n"));
    }

    qint64 Elapsed() const { return FClock.elapsed(); }

private:
    void Draw()
    {
        FLastDrawn = FClock.elapsed();
        const int done = AnsweredQuestions(FTally);
        const double share = FTotal > 0 ? double(done) / FTotal : 1.0;
        const QString left =
            done > 0 ? Duration(qint64(FLastDrawn * (FTotal - done) / double(done))) : QStringLiteral("?");
        Print(stderr, QStringLiteral("\r%1/%2 %3 (%4%)  elapsed %5  left %6  blocked %7  failed %8\x1b[K")
                          .arg(done)
                          .arg(FTotal)
                          .arg(CountNoun(FTotal, "query", "queries"))
                          .arg(share * 100, 0, 'f', 1)
                          .arg(Duration(FLastDrawn), left)
                          .arg(FTally.Of(TCellOutcome::Blocked))
                          .arg(FTally.Of(TCellOutcome::Failed)));
    }

    const TOutcomeTally& FTally;
    int FTotal;
    bool FTerminal;
    QElapsedTimer FClock;
    qint64 FLastDrawn = -1;
};

class TCliAnalysis {
public:
    explicit TCliAnalysis(const TCliOptions& Options) : FOptions(Options) {}
    int Run();

private:
    int Prepare(TEngineProfile& Profile, QByteArray& Key, TCliRows& Table, DelayValues& Delays);
    FileResult WriteOutput(const TCliRows& Table) const;
    bool WriteToStandardOutput(const TCliRows& Table) const;

    const TCliOptions& FOptions;
    QString FVolumeReport;           // what --volumes matched and skipped
    QStringList FVolumeReasons;      // --volumes-from: why keywords have no volume
    bool FVolumesIncomplete = false; // --volumes-from: a request of it was not answered
};

int TCliAnalysis::Prepare(TEngineProfile& Profile, QByteArray& Key, TCliRows& Table, DelayValues& Delays)
{
    TKeywordInput input = ReadKeywordInput(FOptions.KeywordsPath);
    if (!input) {
        Say(input.ErrorText);
        return input.Kind == TKeywordInputFailure::Interrupted ? ExitInterrupted : ExitUsage;
    }

    TEngineChoice choice = ChooseCliEngine(FOptions.Engine, FOptions);
    if (!choice) {
        Say(choice.ErrorText);
        return ExitUsage;
    }
    if (const TResult<> market = ChooseMarket(choice->Profile, FOptions.Country, FOptions.Language); !market) {
        Say(market.ErrorText);
        return ExitUsage;
    }
    if (!HasUsableKey(choice)) return ExitUsage;
    Profile = std::move(choice->Profile);
    Key = std::move(choice->Key->Key);
    if (!FOptions.Delay || !FOptions.LongDelay) {
        // The window's delays, unless both are given. A sett.dat that cannot be read is reported
        // as the window reports it, rather than asking without the user's delays.
        const DelayReadResult saved = ReadDelaySettings();
        if (saved.Kind == TDelayFileOutcome::ReadFailed) {
            Say(QStringLiteral("%1 (the delays; or give --delay and --long-delay)").arg(saved.ErrorText));
            return ExitUsage;
        }
        Delays = saved.Value;
    }
    if (FOptions.Parallel) {
        if (*FOptions.Parallel > Profile.Parallel) {
            Say(QStringLiteral("--parallel %1 is more than the engine profile %2 allows (%3)")
                    .arg(*FOptions.Parallel)
                    .arg(Profile.Name)
                    .arg(Profile.Parallel));
            return ExitUsage;
        }
        Profile.Parallel = *FOptions.Parallel;
    }

    if (!FOptions.OutputPath.isEmpty()) {
        // Checked before --resume reads the output, so that a FIFO there cannot hold the run.
        std::vector<TRunInput> inputs = {{QStringLiteral("the keyword file"), FOptions.KeywordsPath}};
        if (FOptions.KeywordsPath == QLatin1String("-")) inputs[0].Role = QStringLiteral("the file on standard input");
        if (!FOptions.KeyFile.isEmpty()) inputs.push_back({QStringLiteral("the key file"), FOptions.KeyFile});
        if (!FOptions.VolumesKeyFile.isEmpty())
            inputs.push_back({QStringLiteral("the volumes key file"), FOptions.VolumesKeyFile});
        if (const TOutputTargetCheck target = CheckOutputTarget(FOptions.OutputPath, inputs); !target) {
            Say(target.ErrorText);
            return target.Kind == TOutputRefusal::IsAnInput ? ExitUsage : ExitOutputFailed;
        }
    }
    std::vector<TEarlierRow> earlier;
    bool earlierHasVolumes = false;
    if (FOptions.Resume) {
        TEarlierRead read =
            ReadEarlierOutput(FOptions.OutputPath, [](qint64, qint64) { return !TInterruptSignals::Arrived(); });
        if (!read.Ok) {
            Say(QStringLiteral("cannot resume: %1").arg(read.ErrorText));
            return ExitUsage;
        }
        if (read->Interrupted) {
            Say(QStringLiteral("interrupted while reading %1; nothing written").arg(FOptions.OutputPath));
            return ExitInterrupted;
        }
        earlier = std::move(read->Rows);
        earlierHasVolumes = read->HasVolumes;
    }
    if (!FOptions.OutputPath.isEmpty()) {
        if (const TResult<> writable = CheckOutputWritable(FOptions.OutputPath); !writable) {
            Say(writable.ErrorText);
            return ExitOutputFailed;
        }
    }

    // The input's keywords in their order, each taking its row of the earlier output (the first
    // one not taken yet with that keyword); earlier rows that no input line takes come last.
    QMultiHash<QByteArray, size_t> earlierByKeyword;
    for (size_t i = earlier.size(); i-- > 0;) earlierByKeyword.insert(earlier[i].Keyword, i);
    std::vector<bool> taken(earlier.size(), false);
    const TVolumeSource earlierSource{QFileInfo(FOptions.OutputPath).fileName(), 0};
    const TShard shard = FOptions.Shard.value_or(TShard{});
    for (qsizetype line = 0; line < input->size(); ++line) {
        const QByteArray& keyword = input->at(line);
        if (!shard.Takes(line) || IsBlank(keyword)) continue;
        auto found = earlierByKeyword.find(keyword);
        if (found == earlierByKeyword.end()) {
            Table.AddKeyword(keyword);
            continue;
        }
        taken[found.value()] = true;
        AddEarlierRow(Table, earlier[found.value()], earlierSource);
        earlierByKeyword.erase(found);
    }
    for (size_t i = 0; i < earlier.size(); ++i)
        if (!taken[i]) AddEarlierRow(Table, earlier[i], earlierSource);
    // An earlier output with volumes keeps its columns, even when this run reads no volume file.
    if (earlierHasVolumes && Table.RowCount() > 0) Table.ShowVolumes();

    if (!FOptions.VolumesPath.isEmpty()) {
        const TVolumeApply applied = ApplyVolumeFile(FOptions.VolumesPath, Table);
        if (!applied) {
            Say(applied.ErrorText);
            return applied->Interrupted ? ExitInterrupted : ExitUsage;
        }
        FVolumeReport = applied->Report; // said once the cost line has been
        if (!applied->FormulaNotice.isEmpty()) Say(applied->FormulaNotice);
    }
    if (!FOptions.VolumesFrom.isEmpty()) {
        const TVolumeServiceApply applied =
            ApplyVolumeService(FOptions.VolumesFrom, FOptions.VolumesKeyFile, FOptions.EnginesDir, Table);
        if (!applied) {
            Say(applied.ErrorText);
            return ExitUsage;
        }
        FVolumeReport = applied->Report;
        FVolumeReasons = applied->Reasons;
        FVolumesIncomplete = applied->Incomplete;
    }

    Table.LimitToCells(AskedCells(Profile));
    return ExitAllAnswered;
}

FileResult TCliAnalysis::WriteOutput(const TCliRows& Table) const
{
    if (FOptions.Format == TOutputFormat::Jsonl) return Table.WriteJsonLines(FOptions.OutputPath);
    return Table.WriteCsv(FOptions.OutputPath, FOptions.StatusColumns);
}

bool TCliAnalysis::WriteToStandardOutput(const TCliRows& Table) const
{
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly)) return false;
    const bool written = FOptions.Format == TOutputFormat::Jsonl ? Table.WriteJsonLines(output)
                                                                 : Table.WriteCsv(output, FOptions.StatusColumns);
    return written && output.flush();
}

int TCliAnalysis::Run()
{
    bool interrupted = false;
    TAnalysisSession* running = nullptr;
    TInterruptSignals interrupts([&] {
        interrupted = true;
        if (running) running->Stop();
    });

    TEngineProfile profile;
    QByteArray key;
    TCliRows table;
    DelayValues delays;
    if (const int status = Prepare(profile, key, table, delays); status != ExitAllAnswered) return status;
    if (profile.Results) UseWeakSites(table, Say);
    // Refused before the project records anything.
    if (FOptions.MaxCost && !profile.PricePer1000) {
        Say(QStringLiteral("--max-cost needs a profile with a \"price\"; %1 has none").arg(profile.Name));
        return ExitUsage;
    }
    TRunProject project;
    if (!FOptions.ProjectPath.isEmpty()) {
        project = PrepareRunProject(FOptions, table, AskedCells(profile), profile.Name);
        if (!project) {
            Say(project.ErrorText);
            return project->UsageError ? ExitUsage : ExitOutputFailed;
        }
        if (!project->Notice.isEmpty()) Say(project->Notice);
    }

    TCliView view(FOptions.Delay.value_or(delays.Delay), FOptions.LongDelay.value_or(delays.Delay100));
    TAnalysisSession session(view);
    session.SetPacing(std::make_shared<TCliPacing>(interrupts));
    session.SetProfile(profile);
    session.SetKey(key);
    session.SetQuestionLimit(FOptions.MaxQuestions);
    if (project->Project) session.SetStore(project->Project.get(), QStringLiteral("command line"));
    session.SetCostLimit(FOptions.MaxCost);

    const bool terminal = isatty(STDERR_FILENO) == 1;
    QElapsedTimer sinceCheckpoint;
    sinceCheckpoint.start();
    TCliSessionRows rows(table, key, profile.Name, [&](int Row) {
        // A long run keeps its file current, so that even a killed run leaves its finished keywords.
        if (!FOptions.OutputPath.isEmpty() && table.IsWritten(Row) &&
            sinceCheckpoint.elapsed() >= CheckpointIntervalMs) {
            WriteOutput(table);
            sinceCheckpoint.restart();
        }
    });
    const std::optional<TRunCost> cost = session.CostOf(rows, TRunScope::CellsToAskAgain);
    // What the run costs, first on a terminal; scripts reading standard error get what they always did.
    if (terminal && cost) Say(cost->Text());
    if (!FVolumeReport.isEmpty()) Say(FVolumeReport);
    for (const QString& reason : FVolumeReasons) Say(reason);

    TProgress progress(session.Tally(), cost ? int(cost->Questions) : 0, terminal);
    QObject::connect(&session, &TAnalysisSession::TallyChanged, [&] { progress.Answered(); });

    // No run (an interrupt while preparing, no keyword left to ask) ends as if it had asked all.
    TRunResult result = TRunResult::Success({});
    QCoreApplication::processEvents(); // a signal that came while preparing
    if (!interrupted && !rows.SelectedPositions().empty()) {
        running = &session;
        result = session.AnalyzeSelected(rows, TRunScope::CellsToAskAgain);
        running = nullptr;
    }
    QCoreApplication::processEvents(); // a signal that came at the very end
    progress.Finish();
    const auto failed = [&result](TRunFailure Kind) { return !result && result.Kind == Kind; };
    if (failed(TRunFailure::KeyRefused))
        Say(KeyRefusedCliText(profile.Title)); // the window's text names its Key... button
    else if (failed(TRunFailure::Failed))
        Say(HideKey(result.ErrorText, key));
    if (result->Ending == TRunEnding::StoppedOnBlocked)
        Say(BlockedStopText(session.Tally().Of(TCellOutcome::Blocked), profile.Title, CliBlockedAdvice).simplified());
    else if (failed(TRunFailure::RefusedAtPress))
        Say(HideKey(result.ErrorText, key).simplified());
    // The keywords a refused key left partly asked keep the answers they got (and paid for); the
    // rest of their cells are asked by --resume once the key is right.
    if (failed(TRunFailure::KeyRefused) && !interrupted)
        table.LeaveUnasked(QStringLiteral("Not asked: the engine refused the key."));
    // An interrupted run keeps every keyword with an answer (paid for): its other cells are stopped
    // or not asked, and --resume asks them.
    if (interrupted) table.KeepAnsweredRows(QStringLiteral("Not asked: the run was interrupted."));
    // A run the project stopped (a full disk, a database server gone) keeps them too: they are not
    // in the project, so -o is where they are kept.
    else if (project->Project && !project->Project->Recorded())
        table.KeepAnsweredRows(QStringLiteral("Not asked: the project could not record more answers."));
    if (result->LimitReached && !interrupted) {
        // The budget that ended the run: the question limit when it was used up, else the money.
        const TRunSpending spent = session.Spending();
        if (FOptions.MaxQuestions && spent.Requests >= *FOptions.MaxQuestions) {
            const int left = table.LeaveUnasked(QStringLiteral("Not asked: the run reached --max-questions."));
            Say(QStringLiteral("asked %1, as --max-questions allows; %2 left: run again with --resume to ask "
                               "them (it goes on from an -o FILE written with --status-columns)")
                    .arg(CountText(*FOptions.MaxQuestions, "question", "questions"))
                    .arg(left));
        } else {
            const int left = table.LeaveUnasked(QStringLiteral("Not asked: the run reached --max-cost."));
            Say(QStringLiteral("asked %1, as --max-cost allows; %2 left: run again with --resume to ask "
                               "them (it goes on from an -o FILE written with --status-columns)")
                    .arg(spent.Text())
                    .arg(left));
        }
    }

    const QString where = FOptions.OutputPath.isEmpty() ? QStringLiteral("standard output") : FOptions.OutputPath;
    if (FOptions.OutputPath.isEmpty()) {
        if (!WriteToStandardOutput(table)) {
            Say(QStringLiteral("cannot write the results to standard output"));
            return ExitOutputFailed;
        }
    } else if (const FileResult written = WriteOutput(table); !written) {
        Say(written.ErrorText);
        return ExitOutputFailed;
    }

    const QString tally = session.Tally().Text();
    Say(QStringLiteral("%1 %2 of %3 %4 to %5; %6%7 in %8")
            .arg(interrupted ? QStringLiteral("interrupted: wrote") : QStringLiteral("wrote"))
            .arg(table.WrittenCount())
            .arg(table.RowCount())
            .arg(CountNoun(table.RowCount(), "keyword", "keywords"), where)
            .arg(CountText(AnsweredQuestions(session.Tally()), "query", "queries"))
            .arg(tally.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(tally))
            .arg(Duration(progress.Elapsed())));
    // Why cells stayed unanswered, each reason once (the status columns hold only the words).
    for (const auto& [reason, cells] : table.ReasonCounts())
        Say(QStringLiteral("%1: %2").arg(CountText(cells, "cell", "cells"), reason.simplified()));
    if (interrupted) return ExitInterrupted;
    if (project->Project && !project->Project->Recorded()) return ExitOutputFailed;
    return table.IsComplete() && !FVolumesIncomplete ? ExitAllAnswered : ExitUnanswered;
}

// engines --test NAME: one question of the profile, its outcome on standard output.
int TestEngine(const TCliOptions& Options)
{
    const QStringList folders = EngineFolders(Options);
    for (const TEngineProfileInfo& info : ListProfilesOfEveryKind(folders))
        if (info.Name == Options.TestEngine && info.Kind == TProfileKind::Suggest)
            return TestSuggestProfile(Options, Say);
    TEngineChoice choice = ChooseCliEngine(Options.TestEngine, Options);
    if (!choice) {
        Say(choice.ErrorText);
        // A name no profile has is a usage error; a profile that is there but cannot be used fails the test.
        const std::vector<TEngineProfileInfo> listed = ListEngineProfiles(folders);
        const bool named = std::any_of(listed.begin(), listed.end(),
                                       [&](const TEngineProfileInfo& Info) { return Info.Name == Options.TestEngine; });
        return named ? ExitUnanswered : ExitUsage;
    }
    if (const TResult<> market = ChooseMarket(choice->Profile, Options.Country, Options.Language); !market) {
        Say(market.ErrorText);
        return ExitUsage;
    }
    if (!HasUsableKey(choice)) return ExitUsage;
    const TEngineProfile& profile = choice->Profile;
    THttpClient client;
    const TKeyCheck check = CheckKey(profile, choice->Key->Key, client, Options.TestKeyword.toUtf8());
    Print(stdout, QStringLiteral("%1: %2\n").arg(profile.Name, check.Text()));
    return IsAnswered(check.Outcome) ? ExitAllAnswered : ExitUnanswered;
}

int ListEngines(const TCliOptions& Options)
{
    for (const TEngineProfileInfo& info : ListProfilesOfEveryKind(VolumeProfileFolders(Options.EnginesDir))) {
        QString line = QStringLiteral("%1  ").arg(info.Name, -24);
        // A count profile's line is as it always was; the other kinds say theirs where it says parallel.
        if (info.Kind != TProfileKind::Count) {
            line += info.Usable
                        ? QStringLiteral("usable    %1%2  %3")
                              .arg(ProfileKindWord(info.Kind), -11)
                              .arg(info.NeedsKey ? QStringLiteral("  needs a key") : QStringLiteral("             "))
                              .arg(info.Title)
                        : QStringLiteral("unusable  %1: %2").arg(ProfileKindWord(info.Kind), info.ShownReason());
        } else if (info.Usable) {
            line += QStringLiteral("usable    parallel %1%2  %3")
                        .arg(info.Parallel, -2)
                        .arg(info.NeedsKey ? QStringLiteral("  needs a key") : QStringLiteral("             "))
                        .arg(info.Title);
        } else {
            line += QStringLiteral("unusable  %1").arg(info.ShownReason());
        }
        Print(stdout, line + QLatin1Char('\n'));
    }
    return ExitAllAnswered;
}

} // namespace

int RunCli(const QStringList& Arguments)
{
    if (!Arguments.isEmpty() && Arguments.front() == QLatin1String("chart")) return RunChartProgram(Arguments.mid(1));
    const TCliParseResult parsed = ParseCliArguments(Arguments);
    if (!parsed) {
        Say(parsed.ErrorText);
        if (parsed.Kind == TCliParseFailure::Usage) Print(stderr, CliUsageText());
        return ExitUsage;
    }
    const TCliOptions& options = *parsed;
    switch (options.Command) {
    case TCliCommand::Help: Print(stdout, CliUsageText()); return ExitAllAnswered;
    case TCliCommand::Version:
        Print(stdout, QStringLiteral("vantorel-cli %1\n").arg(QLatin1String(ProgramVersion)));
        return ExitAllAnswered;
    case TCliCommand::Engines: return options.TestEngine.isEmpty() ? ListEngines(options) : TestEngine(options);
    case TCliCommand::Analyze: return TCliAnalysis(options).Run();
    case TCliCommand::Export: return options.History ? WriteProjectHistory(options, Say) : ExportProject(options, Say);
    case TCliCommand::History: return WriteProjectHistory(options, Say);
    case TCliCommand::Runs: return WriteProjectRuns(options, Say);
    case TCliCommand::Suggest: return RunSuggest(options, Say);
    }
    return ExitUsage;
}
