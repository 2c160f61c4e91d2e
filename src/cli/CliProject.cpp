#include "cli/CliProject.h"

#include "cli/CliOptions.h"
#include "cli/CliRows.h"
#include "results/KeywordScore.h"
#include "util/OutputTarget.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

#include <optional>

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

} // namespace

TCliProject::TOpening TCliProject::Open(const QString& Path)
{
    TOpening opening;
    TProjectOpening opened = OpenProject(Path, TProjectAccess::CreateOrOpen);
    if (!opened) {
        opening.ErrorText = opened.ErrorText;
        return opening;
    }
    if (opened->Project->IsReadOnly()) {
        opening.ErrorText = opened->ReadOnlyText + QStringLiteral(" Nothing was asked.");
        return opening;
    }
    opening->Project.reset(new TCliProject(std::move(opened->Project)));
    opening.Ok = true;
    return opening;
}

TResult<> TCliProject::Noted(TResult<> Result)
{
    if (!Result && FRecorded) FRecorded = Result;
    return Result;
}

TRunStart TCliProject::BeginRun(const TStoredRun& Run)
{
    const TRunStart started = FProject->BeginRun(Run);
    if (!started) Noted(TResult<>::Failure(started.ErrorText));
    return started;
}

TResult<> TCliProject::AddTable(const TCliRows& Table, const QString& VolumeSource, const std::vector<bool>& InProject)
{
    QByteArrayList keywords;
    keywords.reserve(Table.RowCount());
    std::vector<TStoredVolume> volumes;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int row = 0; row < Table.RowCount(); ++row) {
        if (size_t(row) >= InProject.size() || !InProject[size_t(row)]) keywords.append(Table.Keyword(row));
        if (const int64_t volume = Table.Table().Volume(row); volume != NoVolume)
            volumes.push_back({Table.Keyword(row), volume, VolumeSource, now});
    }
    if (keywords.isEmpty() && volumes.empty()) return TResult<>::Success();
    if (const TResult<> added = AddKeywords(keywords); !added) return added;
    if (volumes.empty()) return TResult<>::Success();
    return RecordVolumes(volumes);
}

TCliProject::TFreshFill TCliProject::FillFresh(TCliRows& Table, uint8_t AskedCells, const QString& Profile,
                                               int Days) const
{
    QMultiHash<QByteArray, int> rowsOf;
    for (int row = 0; row < Table.RowCount(); ++row)
        if (Table.HasCellsToAsk(row)) rowsOf.insert(Table.Keyword(row), row);
    TFreshFill fill;
    fill->FilledRows.assign(size_t(Table.RowCount()), false);
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - qint64(Days) * DayMs;
    // The answers come keyword by keyword: the rows of each are looked up once.
    std::optional<QByteArray> keyword;
    std::vector<int> rows;
    const TResult<> read = FProject->ReadFresh(Profile, since, [&](const TStoredAnswer& Answer) {
        if (!((AskedCells >> Answer.Column) & 1u)) return true;
        if (keyword != Answer.Keyword) {
            keyword = Answer.Keyword;
            rows.clear();
            for (auto row = rowsOf.constFind(Answer.Keyword); row != rowsOf.constEnd() && row.key() == Answer.Keyword;
                 ++row)
                rows.push_back(*row);
        }
        for (const int row : rows) {
            if (IsAnswered(Table.Outcome(row, Answer.Column))) continue;
            Table.SetCell(row, Answer.Column, Answer.Result, Answer.Text, {Answer.AnsweredAtMs, Answer.Profile});
            fill->FilledRows[size_t(row)] = true;
            ++fill->Cells;
        }
        return true;
    });
    fill.Ok = read.Ok;
    fill.ErrorText = read.ErrorText;
    return fill;
}

TRunProject PrepareRunProject(const TCliOptions& Options, TCliRows& Table, uint8_t AskedCells, const QString& Profile)
{
    TRunProject prepared;
    if (!Options.OutputPath.isEmpty()) {
        const TOutputTargetCheck target =
            CheckOutputTarget(Options.OutputPath, {{QStringLiteral("the project"), Options.ProjectPath}});
        if (target.Kind == TOutputRefusal::IsAnInput) {
            prepared.ErrorText = target.ErrorText;
            prepared->UsageError = true;
            return prepared;
        }
    }
    TCliProject::TOpening opening = TCliProject::Open(Options.ProjectPath);
    if (!opening) {
        prepared.ErrorText = opening.ErrorText;
        return prepared;
    }
    // The fresh cells first: a keyword with a cell filled from the project is in it already, so a
    // daily run over a long list that is all fresh writes nothing.
    std::vector<bool> inProject;
    if (Options.FreshDays) {
        const TCliProject::TFreshFill fill =
            opening->Project->FillFresh(Table, AskedCells, Profile, *Options.FreshDays);
        if (!fill) {
            prepared.ErrorText = fill.ErrorText + QStringLiteral(" Nothing was asked.");
            return prepared;
        }
        prepared->Notice = QStringLiteral("%1 cells filled from the project %2 (answers of %3 at most %4 days old)")
                               .arg(fill->Cells)
                               .arg(Options.ProjectPath, Profile)
                               .arg(*Options.FreshDays);
        inProject = fill->FilledRows;
    }
    const QString volumeSource =
        Options.VolumesFrom.isEmpty() ? QFileInfo(Options.VolumesPath).fileName() : Options.VolumesFrom;
    if (const TResult<> added = opening->Project->AddTable(Table, volumeSource, inProject); !added) {
        prepared.ErrorText = added.ErrorText + QStringLiteral(" Nothing was asked.");
        return prepared;
    }
    prepared->Project = std::move(opening->Project);
    prepared.Ok = true;
    return prepared;
}

namespace {

// The project's latest answers as the rows of a table that analyze would write.
TResult<> ReadIntoTable(const TProject& Project, TCliRows& Table)
{
    return Project.ReadLatest([&](TProjectRow&& Row) {
        TEarlierRow earlier;
        earlier.Keyword = std::move(Row.Keyword);
        for (int cell = 0; cell < ResultCellCount; ++cell) {
            const std::optional<TStoredAnswer>& answer = Row.Latest[size_t(cell)];
            if (!answer) continue;
            earlier.Outcomes[size_t(cell)] = answer->Result.Outcome;
            if (IsAnswered(answer->Result.Outcome)) earlier.Values[size_t(cell)] = answer->Text;
        }
        const int before = Table.RowCount();
        Table.AddEarlierRow(earlier);
        if (Table.RowCount() == before) return true; // a blank keyword: no row
        const int row = before;
        // The reasons of the unanswered cells, for the JSON lines and the summary.
        for (int cell = 0; cell < ResultCellCount; ++cell) {
            const std::optional<TStoredAnswer>& answer = Row.Latest[size_t(cell)];
            if (answer && !IsAnswered(answer->Result.Outcome) && !answer->Result.Reason.isEmpty() &&
                answer->Result.Outcome != TCellOutcome::Stopped)
                Table.SetCell(row, cell, answer->Result, QByteArray());
        }
        if (const std::optional<TStoredAnswer>& total = Row.Latest[0]; total && total->Top)
            Table.SetTopResults(row, total->Top);
        if (Row.Volume) {
            Table.SetVolume(row, Row.Volume->Volume, {Row.Volume->Source, Row.Volume->AtMs});
            Table.ShowVolumes();
        }
        return true;
    });
}

} // namespace

int ExportProject(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    if (!Options.OutputPath.isEmpty()) {
        const TOutputTargetCheck target =
            CheckOutputTarget(Options.OutputPath, {{QStringLiteral("the project"), Options.ProjectPath}});
        if (!target) {
            Say(target.ErrorText);
            return target.Kind == TOutputRefusal::IsAnInput ? ExitUsage : ExitOutputFailed;
        }
    }
    const TProjectOpening opened = OpenProject(Options.ProjectPath, TProjectAccess::OpenExisting);
    if (!opened) {
        Say(opened.ErrorText);
        return ExitUsage;
    }
    TCliRows table;
    UseWeakSites(table, Say);
    if (const TResult<> read = ReadIntoTable(*opened->Project, table); !read) {
        Say(read.ErrorText);
        return ExitUsage;
    }
    const bool jsonLines = Options.Format == TOutputFormat::Jsonl;
    if (Options.OutputPath.isEmpty()) {
        QFile output;
        const bool written =
            output.open(stdout, QIODevice::WriteOnly) &&
            (jsonLines ? table.WriteJsonLines(output) : table.WriteCsv(output, Options.StatusColumns)) &&
            output.flush();
        if (!written) {
            Say(QStringLiteral("cannot write the results to standard output"));
            return ExitOutputFailed;
        }
    } else {
        const FileResult written = jsonLines ? table.WriteJsonLines(Options.OutputPath)
                                             : table.WriteCsv(Options.OutputPath, Options.StatusColumns);
        if (!written) {
            Say(written.ErrorText);
            return ExitOutputFailed;
        }
    }
    Say(QStringLiteral("exported %1 keywords of the project %2 to %3")
            .arg(table.RowCount())
            .arg(Options.ProjectPath,
                 Options.OutputPath.isEmpty() ? QStringLiteral("standard output") : Options.OutputPath));
    return ExitAllAnswered;
}
