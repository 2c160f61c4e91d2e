// TfrmMain: a keyword's history from the open project: the last answers in a result cell's
// tooltip, the History view, the marks of suspicious counts with the entry that selects their
// rows, and the Runs view of the Project menu.

#include "app/FMain.h"

#include "app/FHistory.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "results/AnswerHistory.h"
#include "results/Project.h"
#include "util/UUtils.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTimeZone>

namespace {

constexpr int AnswersInToolTip = 5;

QString AnswerLine(const TStoredAnswer& Answer)
{
    const QString when = QDateTime::fromMSecsSinceEpoch(Answer.AnsweredAtMs, QTimeZone::utc())
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QString what = IsAnswered(Answer.Result.Outcome) && !Answer.Text.isEmpty() ? BytesToDisplay(Answer.Text)
                                                                               : OutcomeWord(Answer.Result.Outcome);
    if (!IsAnswered(Answer.Result.Outcome) && !Answer.Result.Reason.isEmpty())
        what += QStringLiteral(" (%1)").arg(Answer.Result.Reason.left(60));
    return QStringLiteral("%1  %2  %3").arg(when, Answer.Profile, what);
}

} // namespace

void TfrmMain::CreateHistoryControls()
{
    // Offered only where there is something to show, as the score entries are: the grid's menu of
    // a grid without answers, and the Project menu without a project, stay as they were.
    FHistorySeparator = new QAction(this);
    FHistorySeparator->setSeparator(true);
    actShowHistory = new QAction(QStringLiteral("History of this keyword..."), this);
    actShowHistory->setObjectName(QStringLiteral("actShowHistory"));
    actSelectSuspicious = new QAction(QStringLiteral("Select rows with suspicious counts"), this);
    actSelectSuspicious->setObjectName(QStringLiteral("actSelectSuspicious"));
    connect(mnuResults, &QMenu::aboutToShow, this, [this] {
        const bool offered = mnuResults->actions().contains(actShowHistory);
        if (HasAnswers() == offered) return;
        if (offered)
            for (QAction* action : {FHistorySeparator, actShowHistory, actSelectSuspicious})
                mnuResults->removeAction(action);
        else
            mnuResults->addActions({FHistorySeparator, actShowHistory, actSelectSuspicious});
    });
    connect(actShowHistory, &QAction::triggered, this, &TfrmMain::actShowHistoryClick);
    connect(actSelectSuspicious, &QAction::triggered, this, &TfrmMain::actSelectSuspiciousClick);
    // Beside the menu's own handler: which row the History entry is about.
    connect(lvwResults, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Position) { FHistoryRow = lvwResults->indexAt(Position).row(); });

    actShowRuns = new QAction(QStringLiteral("Runs..."), this);
    actShowRuns->setObjectName(QStringLiteral("actShowRuns"));
    connect(mnuProject, &QMenu::aboutToShow, this, [this] {
        const bool offered = mnuProject->actions().contains(actShowRuns);
        if ((OpenedProject() != nullptr) == offered) return;
        if (offered)
            mnuProject->removeAction(actShowRuns);
        else
            mnuProject->addAction(actShowRuns);
    });
    connect(actShowRuns, &QAction::triggered, this, &TfrmMain::actShowRunsClick);

    lvwResults->SetCellNotes([this](int Row, int Cell, bool WithHistory) {
        TResultsGrid::TCellNotes notes;
        if (!FCountFlags.isEmpty()) {
            const auto flags = FCountFlags.constFind(FKeywords->CellText(Row, TKeywordModel::colKeyword));
            if (flags != FCountFlags.constEnd() && !(*flags)[size_t(Cell)].isEmpty())
                notes.Flag = QStringLiteral("Suspicious count: %1.").arg((*flags)[size_t(Cell)]);
        }
        if (WithHistory) notes.History = CellHistoryText(Row, Cell);
        return notes;
    });
    // A new answer or another grid: what the tooltip read before is stale.
    connect(FKeywords, &QAbstractItemModel::dataChanged, this, [this] { FHistoryTip = {}; });
    connect(FKeywords, &QAbstractItemModel::modelReset, this, [this] { FHistoryTip = {}; });
}

bool TfrmMain::HasAnswers() const
{
    if (!OpenedProject()) return false;
    for (int row = 0; row < FKeywords->RowCount(); ++row)
        for (int cell = 0; cell < CellOutcomeCount; ++cell)
            if (FKeywords->CellOutcome(row, cell) != TCellOutcome::NotAsked) return true;
    return false;
}

QString TfrmMain::CellHistoryText(int Row, int Cell)
{
    const TProject* project = OpenedProject();
    if (!project || Row < 0 || Row >= FKeywords->RowCount()) return {};
    const QByteArray keyword = FKeywords->CellText(Row, TKeywordModel::colKeyword);
    if (FHistoryTip.Cell == Cell && FHistoryTip.Keyword == keyword) return FHistoryTip.Text;
    THistoryQuery query;
    query.Keyword = keyword;
    query.Cell = Cell;
    query.Newest = AnswersInToolTip;
    QStringList lines;
    const TResult<> read = project->ReadHistory(query, [&](const TStoredAnswer& Answer) {
        lines << AnswerLine(Answer);
        return true;
    });
    if (!read) return read.ErrorText;
    FHistoryTip = {keyword, Cell, lines.isEmpty() ? QString() : QStringLiteral("Last answers:\n") + lines.join('\n')};
    return FHistoryTip.Text;
}

void TfrmMain::RefreshCountFlags()
{
    FCountFlags.clear();
    FHistoryTip = {};
    if (const TProject* project = OpenedProject()) {
        const TResult<> read =
            ReadFlags(*project, [&](const QByteArray& Keyword, const std::array<TCountFlag, CellOutcomeCount>& Flags) {
                std::array<QString, 6>& why = FCountFlags[Keyword];
                for (int cell = 0; cell < CellOutcomeCount; ++cell) why[size_t(cell)] = Flags[size_t(cell)].Why;
            });
        if (!read) FCountFlags.clear(); // the marks are a help: without them the grid is still right
    }
    lvwResults->viewport()->update();
}

int TfrmMain::actSelectSuspiciousClick()
{
    FKeywords->ClearSelection();
    int selected = 0;
    for (int row = 0; row < FKeywords->RowCount() && !FCountFlags.isEmpty(); ++row) {
        if (!FCountFlags.contains(FKeywords->CellText(row, TKeywordModel::colKeyword))) continue;
        FKeywords->SetSelected(row, true);
        ++selected;
    }
    MainStatusPanel->setText(
        selected ? QStringLiteral("%1 with a suspicious count selected.").arg(CountText(selected, "row", "rows"))
                 : QStringLiteral("No row has a suspicious count."));
    return selected;
}

void TfrmMain::actShowHistoryClick()
{
    int row = FHistoryRow;
    if (row < 0 || row >= FKeywords->RowCount())
        for (row = 0; row < FKeywords->RowCount() && !FKeywords->IsSelected(row); ++row) {}
    ShowKeywordHistory(row);
}

void TfrmMain::ShowKeywordHistory(int Row)
{
    const TProject* project = OpenedProject();
    if (!project || Row < 0 || Row >= FKeywords->RowCount()) {
        MainStatusPanel->setText(
            QStringLiteral("No history: the keyword's answers are kept once a project records them."));
        return;
    }
    const QByteArray keyword = FKeywords->CellText(Row, TKeywordModel::colKeyword);
    THistoryQuery query;
    query.Keyword = keyword;
    std::vector<TStoredAnswer> answers;
    const TResult<> read = project->ReadHistory(query, [&](const TStoredAnswer& Answer) {
        answers.push_back(Answer);
        return true;
    });
    if (!read) {
        ShowError(read.ErrorText);
        return;
    }
    if (frmHistory) frmHistory->close();
    frmHistory = new TfrmHistory(keyword, std::move(answers), this);
    frmHistory->setAttribute(Qt::WA_DeleteOnClose);
    frmHistory->show();
}

void TfrmMain::actShowRunsClick()
{
    const TProject* project = OpenedProject();
    if (!project) {
        MainStatusPanel->setText(QStringLiteral("No runs yet: the first keyword starts a project."));
        return;
    }
    QHash<qint64, qint64> answered;
    std::vector<TRunListing> runs;
    TResult<> read = project->ReadRunAnswers([&](qint64 Run, qint64, qint64 Answered) {
        answered.insert(Run, Answered);
        return true;
    });
    if (read)
        read = project->ReadRuns([&](qint64 Id, const TStoredRun& Run) {
            runs.push_back({Id, Run, answered.value(Id)});
            return true;
        });
    if (!read) {
        ShowError(read.ErrorText);
        return;
    }
    if (frmRuns) frmRuns->close();
    frmRuns = new TfrmRuns(QFileInfo(project->Location()).fileName(), std::move(runs), this);
    frmRuns->setAttribute(Qt::WA_DeleteOnClose);
    frmRuns->show();
}
