#include "CliResults.h"

#include "CsvExport.h"
#include "UUtils.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <bit>
#include <optional>

namespace {

constexpr uint8_t AllCells = (1u << ResultCellCount) - 1;

// The keys of the six values in a JSON line, in column order.
constexpr const char* JsonKeys[ResultCellCount] = {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"};

std::optional<TCellOutcome> OutcomeFromWord(const QByteArray& Word)
{
    for (TCellOutcome outcome : {TCellOutcome::NotAsked, TCellOutcome::Counted, TCellOutcome::NoCount,
                                 TCellOutcome::Blocked, TCellOutcome::Failed, TCellOutcome::Stopped})
        if (Word == OutcomeWord(outcome).toLatin1()) return outcome;
    return std::nullopt;
}

// Splits one line of our CSV: every field in double quotes, a quote inside doubled, fields
// separated by single commas. Nothing when the line is not of that form.
std::optional<QByteArrayList> SplitCsvLine(const QByteArray& Line)
{
    QByteArrayList fields;
    qsizetype i = 0;
    const qsizetype n = Line.size();
    for (;;) {
        if (i >= n || Line[i] != '"') return std::nullopt;
        QByteArray field;
        ++i;
        for (;;) {
            if (i >= n) return std::nullopt;
            if (Line[i] == '"') {
                if (i + 1 < n && Line[i + 1] == '"') {
                    field.append('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            field.append(Line[i++]);
        }
        fields.append(field);
        if (i == n) return fields;
        if (Line[i] != ',') return std::nullopt;
        ++i;
    }
}

QByteArray JsonString(const QByteArray& Bytes)
{
    const QByteArray array = QJsonDocument(QJsonArray{BytesToDisplay(Bytes)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // without the brackets
}

} // namespace

QStringList CsvCaptions()
{
    QStringList captions;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        captions.append(TKeywordModel::ColumnCaption(column));
    return captions;
}

QByteArrayList StatusCaptions()
{
    QByteArrayList captions;
    for (int cell = 0; cell < ResultCellCount; ++cell)
        captions.append(DisplayToBytes(TKeywordModel::ColumnCaption(cell + 1)) + " Status");
    return captions;
}

TEarlierRead ReadEarlierOutput(const QString& Path)
{
    auto failure = [&](const QString& Reason) {
        return TEarlierRead{false, {}, QStringLiteral("%1: %2").arg(Path, Reason)};
    };
    LinesReadResult read = ReadTextFileLines(Path);
    if (!read) return {false, {}, read.ErrorText};
    const QString notOurs = QStringLiteral("not a CSV written with --status-columns (line %1)");
    QByteArrayList expectedHeader;
    for (const QString& caption : CsvCaptions()) expectedHeader.append(DisplayToBytes(caption));
    expectedHeader += StatusCaptions();
    if (read.Lines.isEmpty() || SplitCsvLine(read.Lines.first()) != expectedHeader) return failure(notOurs.arg(1));

    TEarlierRead result;
    result.Rows.reserve(size_t(read.Lines.size() - 1));
    for (qsizetype line = 1; line < read.Lines.size(); ++line) {
        const std::optional<QByteArrayList> fields = SplitCsvLine(read.Lines[line]);
        if (!fields || fields->size() != expectedHeader.size()) return failure(notOurs.arg(line + 1));
        TEarlierRow row;
        row.Keyword = fields->at(0);
        for (int cell = 0; cell < ResultCellCount; ++cell) {
            row.Values[size_t(cell)] = fields->at(1 + cell);
            const std::optional<TCellOutcome> outcome = OutcomeFromWord(fields->at(1 + ResultCellCount + cell));
            if (!outcome) return failure(notOurs.arg(line + 1));
            row.Outcomes[size_t(cell)] = *outcome;
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

TResultTable::TResultTable() = default;

void TResultTable::Append(const QByteArray& Keyword, uint8_t AskMask, bool Written)
{
    FModel.AppendKeywords(QByteArrayList{Keyword});
    const int row = FModel.RowCount() - 1;
    FOutcomes.push_back({});
    FPendingMask.push_back(AskMask);
    FCellsToAsk += std::popcount(AskMask);
    if (Written) FModel.SetSelected(row, true);
}

void TResultTable::MarkWrittenWhenDone(int Row)
{
    if (FPendingMask[size_t(Row)] == 0 && !FModel.IsSelected(Row)) FModel.SetSelected(Row, true);
}

void TResultTable::LimitToCells(uint8_t Mask)
{
    FCellsToAsk = 0;
    for (int row = 0; row < RowCount(); ++row) {
        uint8_t& pending = FPendingMask[size_t(row)];
        for (int cell = 0; cell < ResultCellCount; ++cell)
            if ((pending >> cell) & 1u && !((Mask >> cell) & 1u)) FOutcomes[size_t(row)][size_t(cell)] = TCellOutcome::NotAsked;
        pending &= Mask;
        FCellsToAsk += std::popcount(pending);
        MarkWrittenWhenDone(row);
    }
}

void TResultTable::AddKeyword(const QByteArray& Keyword) { Append(Keyword, AllCells, false); }

void TResultTable::AddEarlierRow(const TEarlierRow& Row)
{
    if (IsBlank(Row.Keyword)) return; // no keyword to ask about
    uint8_t ask = 0;
    for (int cell = 0; cell < ResultCellCount; ++cell)
        if (!IsAnswered(Row.Outcomes[size_t(cell)])) ask |= uint8_t(1u << cell);
    Append(Row.Keyword, ask, true);
    const int row = FModel.RowCount() - 1;
    FOutcomes.back() = Row.Outcomes;
    for (int cell = 0; cell < ResultCellCount; ++cell)
        if (!Row.Values[size_t(cell)].isEmpty()) FModel.SetSubItem(row, cell, Row.Values[size_t(cell)]);
}

void TResultTable::SetCell(int Row, int Cell, TCellOutcome Outcome, const QByteArray& Value)
{
    TRowOutcomes& outcomes = FOutcomes[size_t(Row)];
    if (Outcome == TCellOutcome::Stopped) {
        // The cell stays to be asked; a row of an earlier output keeps what that run found.
        if (!FModel.IsSelected(Row)) outcomes[size_t(Cell)] = Outcome;
        return;
    }
    // A refused or failed question keeps the text the cell had, as in the window.
    if (IsAnswered(Outcome)) FModel.SetSubItem(Row, Cell, Value);
    outcomes[size_t(Cell)] = Outcome;
    FPendingMask[size_t(Row)] &= uint8_t(~(1u << Cell));
    MarkWrittenWhenDone(Row);
}

bool TResultTable::IsComplete() const
{
    for (int row = 0; row < RowCount(); ++row) {
        if (!IsWritten(row)) return false;
        for (TCellOutcome outcome : FOutcomes[size_t(row)])
            if (!IsAnswered(outcome)) return false;
    }
    return true;
}

bool TResultTable::WriteCsv(QIODevice& Device, bool StatusColumns) const
{
    TCsvExtraColumns extra;
    if (StatusColumns) {
        extra.Header = StatusCaptions();
        extra.RowFields = [this](int Row, QByteArrayList& Fields) {
            Fields.clear();
            for (TCellOutcome outcome : FOutcomes[size_t(Row)]) Fields.append(OutcomeWord(outcome).toLatin1());
        };
    }
    return WriteCsvExport(Device, FModel, CsvCaptions(), extra);
}

FileResult TResultTable::WriteCsv(const QString& Path, bool StatusColumns) const
{
    return WriteFileAtomically(Path, [&](QIODevice& Device) { return WriteCsv(Device, StatusColumns); });
}

bool TResultTable::WriteJsonLines(QIODevice& Device) const
{
    QByteArray line;
    for (int row = 0; row < RowCount(); ++row) {
        if (!IsWritten(row)) continue;
        line = "{\"keyword\":" + JsonString(Keyword(row));
        for (int cell = 0; cell < ResultCellCount; ++cell)
            line += ",\"" + QByteArray(JsonKeys[cell]) + "\":" + JsonString(Value(row, cell));
        line += ",\"outcomes\":{";
        for (int cell = 0; cell < ResultCellCount; ++cell)
            line += (cell ? ",\"" : "\"") + QByteArray(JsonKeys[cell]) + "\":\"" + OutcomeWord(Outcome(row, cell)).toLatin1() + '"';
        line += "}}\n";
        if (Device.write(line) != line.size()) return false;
    }
    return true;
}

FileResult TResultTable::WriteJsonLines(const QString& Path) const
{
    return WriteFileAtomically(Path, [&](QIODevice& Device) { return WriteJsonLines(Device); });
}
