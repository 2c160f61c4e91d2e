// The main window's side of the analysis: it hands the grid, the status bar, the gauge and the
// two delays to the run and the page fetcher, and shows what they report.
#include "FMain.h"

#include "AnalysisRun.h"
#include "BuildConfig.h"
#include "HttpClient.h"
#include "KeywordModel.h"
#include "PageFetcher.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>
#include <limits>

// The window's controls as the fetcher sees them.
class TWindowAnalysisView final : public TAnalysisView {
public:
    explicit TWindowAnalysisView(TfrmMain& Window) : FWindow(Window) {}

    void SetStatusText(const QString& Text) override
    {
        FWindow.MainStatusPanel->setText(Text);
    }
    void SetGaugeMax(qint64 Max) override
    {
        // An unknown size (a chunked or compressed page) gets the range 0..1: the gauge then
        // stands at 0% while the page arrives and at 100% when it is complete. A range of 0..0
        // would make the bar an endless busy animation.
        FWindow.MainGauge->setMaximum(Max > 0 ? ClampToInt(Max) : 1);
    }
    qint64 GaugeMax() const override { return FWindow.MainGauge->maximum(); }
    void SetGaugeValue(qint64 Value) override
    {
        FWindow.MainGauge->setValue(ClampToInt(Value));
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    int ShortDelay() const override { return FWindow.speDelays->value(); }
    int LongDelay() const override { return FWindow.spe100Delays->value(); }

private:
    static int ClampToInt(qint64 Value)
    {
        return int(std::clamp<qint64>(Value, 0, std::numeric_limits<int>::max()));
    }

    TfrmMain& FWindow;
};

namespace {

// The grid's rows for one run. A row taken for its queries is followed by a persistent index, so
// its results still reach it when the grid is re-sorted meanwhile, and are dropped once it is
// deleted.
class TModelRows final : public TKeywordRows {
public:
    explicit TModelRows(TKeywordModel& Model) : FModel(Model) {}

    int RowCount() const override { return FModel.RowCount(); }
    std::vector<int> SelectedPositions() const override { return FModel.SelectedPositions(); }
    bool TakeRow(int Position, QByteArray& Caption) override
    {
        FRow = QPersistentModelIndex();
        if (Position < 0 || Position >= FModel.RowCount()) return false;
        FRow = QPersistentModelIndex(FModel.index(Position, 0));
        Caption = FModel.Row(Position).Caption;
        return true;
    }
    void SetResult(int SubItem, const QByteArray& Value) override
    {
        if (FRow.isValid() && FRow.row() < FModel.RowCount()) FModel.SetSubItem(FRow.row(), SubItem, Value);
    }

private:
    TKeywordModel& FModel;
    QPersistentModelIndex FRow;
};

} // namespace

void TfrmMain::CreateSearchClient()
{
    if (SearchHost.isEmpty()) SearchHost = BuildConfig::SearchHost;
    if (IdHTTP2) return;
    IdHTTP2 = new THttpClient(this);
    connect(IdHTTP2, &THttpClient::WorkBegin, this, &TfrmMain::IdHTTP2WorkBegin);
    connect(IdHTTP2, &THttpClient::Work, this, &TfrmMain::IdHTTP2Work);
    connect(IdHTTP2, &THttpClient::WorkEnd, this, &TfrmMain::IdHTTP2WorkEnd);
}

TPageFetcher& TfrmMain::PageFetcher()
{
    if (!FPageFetcher) {
        CreateSearchClient();
        if (!FPacing) FPacing = std::make_shared<TSystemPacing>();
        if (!FAnalysisView) FAnalysisView = std::make_shared<TWindowAnalysisView>(*this);
        FPageFetcher = std::make_shared<TPageFetcher>(*IdHTTP2, *FAnalysisView,
                                                      TRunState{FAbortRequested, FSearching, FFetchCount}, *FPacing);
    }
    return *FPageFetcher;
}

void TfrmMain::SetPacing(std::shared_ptr<TPacingServices> Pacing)
{
    FPacing = std::move(Pacing);
    FPageFetcher.reset();
}

void TfrmMain::btnSearchClick()
{
    TModelRows rows(*FKeywords);
    TAnalysisRun run(PageFetcher(), rows, SearchHost);
    const TRunResult result = run.Run();
    if (!result.WarningText.isEmpty())
        msgMain.MessageDlg(result.WarningText, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    if (!result.ErrorText.isEmpty())
        ShowError(result.ErrorText);
}

void TfrmMain::btnStopClick()
{
    PageFetcher().Stop();
}

bool TfrmMain::FetchPage(const QByteArray& Url, QByteArray& PageText)
{
    const TFetchResult fetched = PageFetcher().FetchPage(Url, PageText);
    if (fetched.FileFailed())
        ShowError(fetched.FileErrorText);
    return fetched.Ok;
}

void TfrmMain::IdHTTP2WorkBegin(qint64 ExpectedTotal) { PageFetcher().WorkBegin(ExpectedTotal); }
void TfrmMain::IdHTTP2Work(qint64 Transferred) { PageFetcher().Work(Transferred); }
void TfrmMain::IdHTTP2WorkEnd() { PageFetcher().WorkEnd(); }
