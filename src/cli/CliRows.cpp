#include "cli/CliRows.h"

#include "analysis/EngineProfile.h"
#include "util/UUtils.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>

#include <algorithm>
#include <bit>

namespace {

constexpr uint8_t AllCells = (1u << ResultColumnCount) - 1;

// For an unanswered cell that has no reason of this run.
QString ReasonWithoutAnswer(TCellOutcome Outcome)
{
    if (Outcome == TCellOutcome::NotAsked) return QStringLiteral("The engine profile has no question for this column.");
    return QStringLiteral("Not asked again in this run; the outcome is the earlier output's.");
}

bool InMask(uint8_t Mask, int Cell) { return (Mask >> Cell) & 1u; }

} // namespace

void TCliRows::Append(const QByteArray& Keyword, uint8_t AskMask, bool Written)
{
    FTable.AppendRow(Keyword);
    FProgress.push_back({AskMask, false});
    if (Written) MarkWritten(RowCount() - 1);
}

void TCliRows::MarkWritten(int Row)
{
    TRowProgress& progress = FProgress[size_t(Row)];
    if (progress.Written) return;
    progress.Written = true;
    ++FWrittenCount;
}

void TCliRows::MarkWrittenWhenDone(int Row)
{
    if (FProgress[size_t(Row)].Pending == 0) MarkWritten(Row);
}

void TCliRows::SetResult(int Row, int Cell, TCellOutcome Outcome, const QString& Reason, int HttpStatus)
{
    const QString shared = Reason.isEmpty() ? QString() : *FReasonTexts.insert(Reason);
    FTable.SetCellResult(Row, Cell, {Outcome, HttpStatus, shared});
}

void TCliRows::AddKeyword(const QByteArray& Keyword) { Append(Keyword, AllCells, false); }

void TCliRows::AddEarlierRow(const TEarlierRow& Row)
{
    if (IsBlank(Row.Keyword)) return; // no keyword to ask about
    uint8_t ask = 0;
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        if (!IsAnswered(Row.Outcomes[size_t(cell)])) ask |= uint8_t(1u << cell);
    Append(Row.Keyword, ask, true);
    const int row = RowCount() - 1;
    for (int cell = 0; cell < ResultColumnCount; ++cell) {
        FTable.SetCellResult(row, cell, {Row.Outcomes[size_t(cell)], 0, {}});
        FTable.SetCellText(row, cell, Row.Values[size_t(cell)]);
    }
}

void TCliRows::LimitToCells(uint8_t Mask)
{
    FAskedCells = Mask;
    for (int row = 0; row < RowCount(); ++row) {
        TRowProgress& progress = FProgress[size_t(row)];
        for (int cell = 0; cell < ResultColumnCount; ++cell)
            if (InMask(progress.Pending, cell) && !InMask(Mask, cell))
                FTable.SetCellResult(row, cell, {TCellOutcome::NotAsked, 0, FTable.CellResult(row, cell).Reason});
        progress.Pending &= Mask;
        MarkWrittenWhenDone(row);
    }
}

void TCliRows::SetVolume(int Row, int64_t Volume, const TVolumeSource& Source)
{
    FTable.SetVolume(Row, Volume);
    FTable.SetVolumeSource(Row, Source);
}

void TCliRows::SetCell(int Row, int Cell, const TCellResult& Result, const QByteArray& Value, const TCellSource& Source)
{
    TRowProgress& progress = FProgress[size_t(Row)];
    if (Result.Outcome == TCellOutcome::Stopped) {
        // The cell stays to be asked; a row of an earlier output keeps what that run found.
        if (!progress.Written) SetResult(Row, Cell, Result.Outcome, Result.Reason, Result.HttpStatus);
        return;
    }
    // A refused or failed question keeps the text the cell had, as in the window.
    if (IsAnswered(Result.Outcome)) {
        FTable.SetCellText(Row, Cell, Value);
        FTable.SetCellSource(Row, Cell, Source);
    }
    SetResult(Row, Cell, Result.Outcome, Result.Reason, Result.HttpStatus);
    progress.Pending &= uint8_t(~(1u << Cell));
    MarkWrittenWhenDone(Row);
}

int TCliRows::LeaveUnasked(const QString& Reason)
{
    int left = 0;
    for (int row = 0; row < RowCount(); ++row) {
        const uint8_t pending = FProgress[size_t(row)].Pending;
        left += std::popcount(pending);
        if (IsWritten(row)) continue;
        for (int cell = 0; cell < ResultColumnCount; ++cell)
            if (InMask(pending, cell)) SetCell(row, cell, {TCellOutcome::NotAsked, 0, Reason}, {});
    }
    return left;
}

void TCliRows::KeepAnsweredRows(const QString& Reason)
{
    for (int row = 0; row < RowCount(); ++row) {
        if (IsWritten(row)) continue;
        const auto& outcomes = FTable.CellOutcomes(row);
        if (std::none_of(outcomes.begin(), outcomes.end(), IsAnswered)) continue;
        const uint8_t pending = FProgress[size_t(row)].Pending;
        for (int cell = 0; cell < ResultColumnCount; ++cell)
            if (InMask(pending, cell) && outcomes[size_t(cell)] != TCellOutcome::Stopped)
                SetResult(row, cell, TCellOutcome::NotAsked, Reason);
        MarkWritten(row);
    }
}

QString TCliRows::Reason(int Row, int Cell) const
{
    const TCellResult result = FTable.CellResult(Row, Cell);
    if (IsAnswered(result.Outcome)) return {};
    if (!result.Reason.isEmpty()) return result.Reason;
    return ReasonWithoutAnswer(result.Outcome);
}

bool TCliRows::IsComplete() const
{
    for (int row = 0; row < RowCount(); ++row) {
        if (!IsWritten(row)) return false;
        for (int cell = 0; cell < ResultColumnCount; ++cell)
            if (InMask(FAskedCells, cell) && !IsAnswered(FTable.CellOutcome(row, cell))) return false;
    }
    return true;
}

std::vector<std::pair<QString, int>> TCliRows::ReasonCounts() const
{
    QHash<QString, int> counts;
    for (int row = 0; row < RowCount(); ++row) {
        for (int cell = 0; cell < ResultColumnCount; ++cell) {
            if (!InMask(FAskedCells, cell) || IsAnswered(FTable.CellOutcome(row, cell))) continue;
            const QString reason = FTable.CellResult(row, cell).Reason;
            if (!reason.isEmpty()) ++counts[reason];
        }
    }
    std::vector<std::pair<QString, int>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) sorted.emplace_back(it.key(), it.value());
    std::sort(sorted.begin(), sorted.end(), [](const auto& A, const auto& B) {
        return A.second != B.second ? A.second > B.second : A.first < B.first;
    });
    return sorted;
}

TResultsFileLayout TCliRows::Layout(bool StatusColumns) const
{
    TResultsFileLayout layout;
    layout.Captions = CsvCaptions();
    layout.ScoreColumns = FVolumesShown;
    layout.SignalColumns = FTable.TopRowCount() > 0;
    layout.StatusColumns = StatusColumns;
    layout.Takes = [this](int Row) { return IsWritten(Row); };
    layout.ReasonOf = [this](int Row, int Cell) { return Reason(Row, Cell); };
    return layout;
}

bool TCliRows::WriteCsv(QIODevice& Device, bool StatusColumns) const
{
    return WriteResultsCsv(Device, FTable, Layout(StatusColumns));
}

FileResult TCliRows::WriteCsv(const QString& Path, bool StatusColumns) const
{
    return WriteProgramFile(Path, [&](QIODevice& Device) { return WriteCsv(Device, StatusColumns); });
}

bool TCliRows::WriteJsonLines(QIODevice& Device) const { return WriteResultsJsonLines(Device, FTable, Layout(false)); }

FileResult TCliRows::WriteJsonLines(const QString& Path) const
{
    return WriteProgramFile(Path, [&](QIODevice& Device) { return WriteJsonLines(Device); });
}

TCliSessionRows::TCliSessionRows(TCliRows& Rows, const QByteArray& Key, QString Profile,
                                 std::function<void(int Row)> OnAnswer)
    : FRows(Rows), FKeyMask(Key), FProfile(std::move(Profile)), FOnAnswer(std::move(OnAnswer))
{
}

std::vector<int> TCliSessionRows::SelectedPositions() const
{
    std::vector<int> positions;
    for (int row = 0; row < FRows.RowCount(); ++row)
        if (FRows.HasCellsToAsk(row)) positions.push_back(row);
    return positions;
}

bool TCliSessionRows::TakeRow(int Position, TTakenRow& Row)
{
    Row.Handle = Position;
    Row.Caption = FRows.Keyword(Position);
    for (int cell = 0; cell < ResultColumnCount; ++cell) Row.Outcomes[size_t(cell)] = FRows.Outcome(Position, cell);
    return true;
}

void TCliSessionRows::SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer)
{
    TCellResult result = Answer.Result;
    result.Reason = FKeyMask.Hide(result.Reason);
    FRows.SetCell(Row, Answer.SubItem, result, Answer.Text.value_or(QByteArray()),
                  {QDateTime::currentMSecsSinceEpoch(), FProfile});
    if (Answer.Top && Answer.SubItem == int(TResultColumnId::Total)) FRows.SetTopResults(Row, Answer.Top);
    if (FOnAnswer) FOnAnswer(Row);
}

void UseWeakSites(TCliRows& Table, const std::function<void(const QString& Line)>& Say)
{
    Table.SetWeakSites(LoadWeakSites(PerUserDataFolder()));
    for (const QString& skipped : Table.WeakSites().Skipped)
        Say(QStringLiteral("weak-site list %1: %2").arg(Table.WeakSites().Source, skipped));
}
