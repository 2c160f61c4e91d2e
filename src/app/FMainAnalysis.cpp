// The main window's side of the analysis: it hands the grid, the status bar, the gauge and the
// two delays to the analysis session, and shows what it reports.
#include "app/FMain.h"

#include "BuildConfig.h"
#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSession.h"
#include "analysis/PageFetcher.h"
#include "keywords/KeywordModel.h"
#include "util/HttpClient.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>
#include <limits>
#include <utility>

// The window's controls as the fetcher sees them.
class TWindowAnalysisView final : public TAnalysisView {
public:
    explicit TWindowAnalysisView(TfrmMain& Window) : FWindow(Window) {}

    // Every run sets the status text and the gauge as it starts asking.
    void SetStatusText(const QString& Text) override
    {
        FWindow.OutcomePanelRunStarted();
        FWindow.MainStatusPanel->setText(Text);
    }
    void SetGaugeMax(qint64 Max) override
    {
        FWindow.OutcomePanelRunStarted();
        // An unknown size (a chunked or compressed page) gets the range 0..1: the gauge then
        // stands at 0% while the page arrives and at 100% when it is complete. A range of 0..0
        // would make the bar an endless busy animation.
        FWindow.MainGauge->setMaximum(Max > 0 ? ClampToInt(Max) : 1);
    }
    qint64 GaugeMax() const override { return FWindow.MainGauge->maximum(); }
    void SetGaugeValue(qint64 Value) override
    {
        FWindow.OutcomePanelRunStarted();
        FWindow.MainGauge->setValue(ClampToInt(Value));
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    int ShortDelay() const override { return FWindow.speDelays->value(); }
    int LongDelay() const override { return FWindow.spe100Delays->value(); }

private:
    static int ClampToInt(qint64 Value) { return int(std::clamp<qint64>(Value, 0, std::numeric_limits<int>::max())); }

    TfrmMain& FWindow;
};

void TfrmMain::CreateSearchClient()
{
    if (SearchHost.isEmpty()) SearchHost = BuildConfig::SearchHost;
    if (FSession) return;
    FAnalysisView = std::make_shared<TWindowAnalysisView>(*this);
    FSession = std::make_shared<TAnalysisSession>(*FAnalysisView);
    IdHTTP2 = &FSession->SearchClient();
}

TAnalysisSession& TfrmMain::Session()
{
    CreateSearchClient();
    return *FSession;
}

TPageFetcher& TfrmMain::PageFetcher() { return Session().Fetcher(); }

void TfrmMain::SetPacing(std::shared_ptr<TPacingServices> Pacing) { Session().SetPacing(std::move(Pacing)); }

void TfrmMain::ShowRunResult(const TRunResult& Result)
{
    RefreshCountFlags(); // the run's answers may be suspicious, or set a flagged count right
    const bool refused = !Result && Result.Kind == TRunFailure::RefusedAtPress;
    // The "stop" policy's warning comes also when the project failed as the run ended: its advice
    // is how to go on with the refused cells.
    const QString warning = refused ? Result.ErrorText : Result->BlockedWarning;
    if (!warning.isEmpty()) msgMain.MessageDlg(warning, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    if (!Result && !refused) ShowError(Result.ErrorText);
}

void TfrmMain::ShowRunCost(TSessionRows& Rows, TRunScope Scope)
{
    // Only for a press that starts a run: a refused one leaves the status text to the run in
    // progress, or to the message that says why. The run's own texts replace it as it asks.
    const std::optional<TRunCost> cost = Session().CostOf(Rows, Scope);
    if (!cost) return;
    MainStatusPanel->setText(cost->Text());
    // Drawn now: the wait before the first question blocks, and it is what the text is read in.
    MainStatusPanel->repaint();
}

bool TfrmMain::ConfirmSpending(TSessionRows& Rows, TRunScope Scope)
{
    const std::optional<TRunCost> cost = Session().CostOf(Rows, Scope);
    if (!cost || !cost->NeedsConfirmation(FEngineSettings.SpendingLimit)) return true;
    return msgMain.MessageDlg(cost->ConfirmationText(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) ==
           TModalResult::mrYes;
}

void TfrmMain::RunAnalysis(TRunScope Scope)
{
    if (!PrepareEngineForRun()) return;
    PrepareProjectForRun();
    TKeywordRunRows rows(*FKeywords, Session().Profile().Name);
    Session().SetSearchHost(SearchHost);
    if (!ConfirmSpending(rows, Scope)) return;
    ShowRunCost(rows, Scope);
    const TRunResult result = Session().AnalyzeSelected(rows, Scope);
    // A press refused during a run leaves that run's panel to it.
    if (!Session().Searching() && !OutcomeStatusPanel->text().isEmpty()) FOutcomePanelOfEarlierRun = true;
    ShowRunResult(result);
}

void TfrmMain::btnSearchClick() { RunAnalysis(TRunScope::AllCells); }

void TfrmMain::AnalyzeCellsAgain() { RunAnalysis(TRunScope::CellsToAskAgain); }

void TfrmMain::btnStopClick()
{
    FImportStopRequested = true;                   // an import of volumes in progress ends too
    if (FGettingVolumes) Session().RequestAbort(); // a run of a volume service ends too
    Session().Stop();
}
