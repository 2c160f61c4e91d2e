#pragma once
// The rows a run works on, for callers with or without a window. The run (src/analysis) asks the
// questions; whoever shows the rows (the window's keyword model, the command line's table)
// implements them. The interface lives here, below both, so that the keyword model can take the
// answers itself without its library building on the analysis.

#include "results/CellOutcome.h"
#include "results/ResultColumns.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <vector>

// A row handle: names a row the run has taken, whatever position it holds now. Results of
// parallel requests come back in any order and find their row through it.
using TRowHandle = int;

struct TTakenRow {
    TRowHandle Handle = -1;
    QByteArray Caption;
    std::array<TCellOutcome, ResultColumnCount> Outcomes{}; // the cells' outcomes when taken
};

// Rows are taken one by one when their turn comes; their results arrive through the handle in any
// order.
class TSessionRows {
public:
    virtual ~TSessionRows() = default;
    virtual int RowCount() const = 0;
    // Positions of the selected rows, top to bottom.
    virtual std::vector<int> SelectedPositions() const = 0;
    // Takes the row that now holds Position; false when no row holds it any more.
    virtual bool TakeRow(int Position, TTakenRow& Row) = 0;
    // Writes one cell's result; does nothing once the row is gone.
    virtual void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) = 0;
    // The run needs the row no more (every question of it has been answered).
    virtual void ReleaseRow(TRowHandle Row) { Q_UNUSED(Row); }
    // The run starts with these rows (their positions now): the rows it never reaches, because it
    // ends early, are still the run's, and their cells unanswered (see IsUnanswered).
    virtual void GivenToRun(const std::vector<int>& Positions) { Q_UNUSED(Positions); }
};
