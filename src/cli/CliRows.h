#pragma once
// The keywords of one command-line run: the results room's table of measurements, and beside it
// what only a run needs: which cells are still to be asked, which rows are ready to be written
// (a row is written once each of its asked cells has an answer), and the reasons counted for the
// summary. The files are written by the results file writer.

#include "analysis/AnalysisRun.h"
#include "analysis/KeyMask.h"
#include "cli/CliResults.h"
#include "results/MeasurementTable.h"
#include "results/ResultsFileWriter.h"
#include "util/TextFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QIODevice;

class TCliRows {
public:
    // Appends a keyword that is asked in full.
    void AddKeyword(const QByteArray& Keyword);
    // Appends a row of an earlier output: its answered cells stay, the others are asked again.
    void AddEarlierRow(const TEarlierRow& Row);
    // Only the cells of Mask (bit n: cell n) can be asked (the profile's questions): the others of
    // the cells to ask become not asked, and only the cells of Mask decide IsComplete.
    void LimitToCells(uint8_t Mask);

    const TMeasurementTable& Table() const { return FTable; }
    int RowCount() const { return FTable.RowCount(); }
    const QByteArray& Keyword(int Row) const { return FTable.Keyword(Row); }
    bool HasCellsToAsk(int Row) const { return FProgress[size_t(Row)].Pending != 0; }
    TCellOutcome Outcome(int Row, int Cell) const { return FTable.CellOutcome(Row, Cell); }

    // A cell's answer; Value is taken for a counted or no-count cell only (with Source, when and
    // by which profile), Reason (already masked) for the others. A stopped cell has no answer: it
    // stays to be asked; rows of an earlier output keep what that run found for it.
    void SetCell(int Row, int Cell, const TCellResult& Result, const QByteArray& Value, const TCellSource& Source = {});
    // Why an unanswered cell has no answer; empty for an answered one.
    QString Reason(int Row, int Cell) const;
    bool IsWritten(int Row) const { return FProgress[size_t(Row)].Written; }
    int WrittenCount() const { return FWrittenCount; }

    // After a run that held questions back (--max-questions) or lost its key: the cells still to
    // ask of the rows not written yet become not asked with Reason, and those rows are written, so
    // that --resume asks only what is left. Rows of an earlier output keep their outcomes. Returns
    // the number of cells still to ask, in every row.
    int LeaveUnasked(const QString& Reason);
    // After an interrupted run: every row not written yet that has an answer is written, its
    // stopped cells stopped and its cells never asked not asked with Reason, so that the answers
    // paid for are kept and --resume asks only the rest.
    void KeepAnsweredRows(const QString& Reason);

    // Search volumes (--volumes): once shown, the CSV has "Search Volume" and "KGR" after the
    // seven fields and before the status columns, and each JSON line "volume" and "kgr".
    void SetVolume(int Row, int64_t Volume, const TVolumeSource& Source);
    void ShowVolumes() { FVolumesShown = true; }
    // The first results of a row's plain question: once a row has them, the CSV has "Weak Spots"
    // and "Title Misses" after the score columns, and each JSON line "weakSpots", "titleMisses"
    // and "top".
    void SetTopResults(int Row, std::shared_ptr<const TTopResults> Top) { FTable.SetTopResults(Row, std::move(Top)); }
    void SetWeakSites(std::shared_ptr<const TWeakSiteList> List) { FTable.SetWeakSites(std::move(List)); }
    const TWeakSiteList& WeakSites() const { return FTable.WeakSites(); }
    // Every row is written and each of its cells that the profile asks is counted or answered
    // without a count.
    bool IsComplete() const;
    // The distinct reasons of this run's unanswered cells among those the profile asks, each with
    // the number of cells, the most frequent first.
    std::vector<std::pair<QString, int>> ReasonCounts() const;

    // The written rows, top to bottom, in the window's export format; StatusColumns adds the six
    // outcome columns. A file is written as the program's own files are: replaced atomically,
    // never through a link, never into a FIFO or device.
    FileResult WriteCsv(const QString& Path, bool StatusColumns) const;
    bool WriteCsv(QIODevice& Device, bool StatusColumns) const;
    // One JSON object per written row.
    FileResult WriteJsonLines(const QString& Path) const;
    bool WriteJsonLines(QIODevice& Device) const;

private:
    struct TRowProgress {
        uint8_t Pending = 0; // bit n: cell n is to be asked and has no final answer yet
        bool Written = false;
    };

    void Append(const QByteArray& Keyword, uint8_t AskMask, bool Written);
    void MarkWritten(int Row);
    void MarkWrittenWhenDone(int Row);
    // Keeps Reason for the cell, one copy of each text shared by its cells.
    void SetResult(int Row, int Cell, TCellOutcome Outcome, const QString& Reason, int HttpStatus = 0);
    TResultsFileLayout Layout(bool StatusColumns) const;

    TMeasurementTable FTable;
    std::vector<TRowProgress> FProgress; // in step with the table's rows
    QSet<QString> FReasonTexts;
    uint8_t FAskedCells = (1u << ResultColumnCount) - 1;
    int FWrittenCount = 0;
    bool FVolumesShown = false;
};

// The rows as the session sees them: rows with cells to ask are the selected ones, each offered
// with its cells' outcomes, so that asking the unanswered cells again asks exactly what this run
// must ask (a new keyword's cells are not asked yet, an earlier output's answered cells stay).
// Every answer's reason is masked with Key; an answered cell gets the time and Profile as its
// source; OnAnswer hears of each answer with its row.
class TCliSessionRows final : public TSessionRows {
public:
    TCliSessionRows(TCliRows& Rows, const QByteArray& Key, QString Profile, std::function<void(int Row)> OnAnswer);
    int RowCount() const override { return FRows.RowCount(); }
    std::vector<int> SelectedPositions() const override;
    bool TakeRow(int Position, TTakenRow& Row) override;
    void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) override;

private:
    TCliRows& FRows;
    const TKeyMask FKeyMask; // built once: every answer's reason goes through it
    QString FProfile;        // one copy, shared by every cell it answers
    std::function<void(int)> FOnAnswer;
};

// Counts Weak Spots with the user's weak-site list (weak-sites.txt in the per-user data folder) or
// the shipped one, and says what of that list was passed over.
void UseWeakSites(TCliRows& Table, const std::function<void(const QString& Line)>& Say);
