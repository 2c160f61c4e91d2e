// Not a test: shows the results grid with a row for every outcome, unselected and selected, with
// search volumes so that the KGR and signal cells carry their bands, and a flagged count; saves it
// in its own place (outcomes-grid.png) and scrolled sideways, the keyword column frozen over the
// others (outcomes-grid-scrolled.png), into the folder given as the first argument, for a check by
// eye; prints every tooltip of the first rows. Run it under Xvfb.
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "results/TopResults.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

constexpr TCellOutcome Outcomes[] = {TCellOutcome::NotAsked, TCellOutcome::Counted, TCellOutcome::NoCount,
                                     TCellOutcome::Blocked,  TCellOutcome::Failed,  TCellOutcome::Stopped};

std::shared_ptr<const TTopResults> TopOf(int Weak)
{
    auto top = std::make_shared<TTopResults>();
    for (int rank = 0; rank < 10; ++rank)
        top->Items.push_back(
            {rank < Weak ? QByteArray("www.reddit.com") : "www.shop" + QByteArray::number(rank) + ".example",
             QByteArray("A page about something")});
    return top;
}

void Fill(TKeywordModel& Model)
{
    QByteArrayList keywords;
    for (const TCellOutcome outcome : Outcomes) keywords.append("unselected " + OutcomeWord(outcome).toLatin1());
    for (const TCellOutcome outcome : Outcomes) keywords.append("selected " + OutcomeWord(outcome).toLatin1());
    Model.AppendKeywords(keywords);
    std::vector<std::pair<int, int64_t>> volumes;
    const int count = int(std::size(Outcomes));
    for (int row = 0; row < 2 * count; ++row) {
        const TCellOutcome outcome = Outcomes[row % count];
        for (int sub = 0; sub < ResultColumnCount; ++sub) {
            Model.SetSubItem(row, sub, QByteArray::number(1000 * (row + 1) + sub));
            const int status = outcome == TCellOutcome::Blocked ? 429 : outcome == TCellOutcome::Failed ? 500 : 0;
            Model.SetCellResult(row, sub, {outcome, status, QString()});
        }
        Model.SetCellSource(row, 0, {1798790400000 + row * 60000, QStringLiteral("serpapi-google")});
        Model.SetTopResults(row, TopOf(row % 8));
        volumes.emplace_back(row, 40 + 90 * row); // KGR bands from easy to competitive
    }
    Model.SetSubItem(0, int(TResultColumnId::Ads), "http://www.example.com/"); // a link cell
    Model.SetVolumes(volumes);
    Model.SetRangeSelected(count, 2 * count - 1, true);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    TKeywordModel model;
    TResultsGrid grid(&model);
    grid.SetCellNotes([](int Row, int Cell, bool) {
        return Row == 1 && Cell == 1 ? TResultsGrid::TCellNotes{QStringLiteral("Looks wrong."), {}}
                                     : TResultsGrid::TCellNotes{};
    });
    grid.resize(1500, 300);
    grid.show();
    Fill(model);
    QTest::qWait(300);
    grid.horizontalScrollBar()->setValue(0);
    QTest::qWait(200);
    bool saved = grid.grab().save(folder + QStringLiteral("/outcomes-grid.png"));
    grid.resize(700, 300);
    QTest::qWait(200);
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum() / 2);
    QTest::qWait(200);
    saved = grid.grab().save(folder + QStringLiteral("/outcomes-grid-scrolled.png")) && saved;
    for (int row = 0; row < int(std::size(Outcomes)); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            std::printf("%d,%d: %s\n", row, column,
                        qPrintable(TResultsGrid::CellToolTip(model.index(row, column)).replace('\n', " | ")));
    return saved ? 0 : 1;
}
