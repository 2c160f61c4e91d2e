// Search volumes, the KGR score and the keyword chart in the main window: the Import Volumes and
// Chart buttons in the selection bar, two entries of the grid's context menu once the list has
// results or volumes, importing a volume file.

#include "app/FMain.h"

#include "chart/FChart.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "keywords/VolumeImport.h"
#include "util/FileDialog.h"
#include "util/UUtils.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

void TfrmMain::CreateScoreControls()
{
    // After the four selection buttons, where the bar is empty.
    const auto makeButton = [this](const char* Name, const char* Caption, int X, const char* Hint) {
        auto* button = new QPushButton(QString::fromLatin1(Caption), bsSkinPanel2);
        button->setObjectName(QString::fromLatin1(Name));
        button->setGeometry(X, 6, 100, 25);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolTip(QString::fromLatin1(Hint));
        return button;
    };
    btnImportVolumes = makeButton("btnImportVolumes", "Import Volumes", 421,
                                  "Search volumes from a keyword planner export or a CSV: adds Search Volume and KGR");
    btnChart =
        makeButton("btnChart", "Chart", 525, "The keywords as a chart: search volume against allintitle results");
    connect(btnImportVolumes, &QPushButton::clicked, this, &TfrmMain::actImportVolumesClick);
    connect(btnChart, &QPushButton::clicked, this, &TfrmMain::btnChartClick);

    // The grid's menu offers them once there is something to score.
    actImportVolumes = new QAction(QStringLiteral("Import search volumes..."), this);
    actImportVolumes->setObjectName(QStringLiteral("actImportVolumes"));
    actShowChart = new QAction(QStringLiteral("Show chart"), this);
    actShowChart->setObjectName(QStringLiteral("actShowChart"));
    connect(actImportVolumes, &QAction::triggered, this, &TfrmMain::actImportVolumesClick);
    connect(actShowChart, &QAction::triggered, this, &TfrmMain::btnChartClick);
    actSelectEasyWithinMethod = new QAction(QStringLiteral("Select easy keywords within the method"), this);
    actSelectEasyWithinMethod->setObjectName(QStringLiteral("actSelectEasyWithinMethod"));
    actSelectEasyWithinMethod->setToolTip(
        QStringLiteral("Rows with KGR below 0.25 and at most %1 searches a month").arg(KgrVolumeLimit));
    connect(actSelectEasyWithinMethod, &QAction::triggered, this, &TfrmMain::actSelectEasyWithinMethodClick);
    connect(mnuResults, &QMenu::aboutToShow, this, &TfrmMain::UpdateScoreMenu);

    dlgOpenVolumes = new TFileDialog(TFileDialog::Mode::Open, this);
    dlgOpenVolumes->StartsInUserFolder = true;
    dlgOpenVolumes->Title = QStringLiteral("Import search volumes");
    dlgOpenVolumes->Filter =
        QStringLiteral("Keyword planner and CSV files(*.csv;*.tsv;*.txt)|*.csv *.tsv *.txt|All files(*.*)|*.*");
}

bool TfrmMain::HasScoreData() const
{
    if (FKeywords->ShowsScoreColumns()) return true;
    for (int row = 0; row < FKeywords->RowCount(); ++row)
        if (!FKeywords->CellText(row, TKeywordModel::colAllInTitle).isEmpty()) return true;
    return false;
}

void TfrmMain::UpdateScoreMenu()
{
    // The selection of easy keywords needs volumes; it stands before the chart.
    const bool selectOffered = mnuResults->actions().contains(actSelectEasyWithinMethod);
    if (selectOffered && !FKeywords->ShowsScoreColumns()) mnuResults->removeAction(actSelectEasyWithinMethod);
    UpdateScoreEntries();
    if (FKeywords->ShowsScoreColumns() && !mnuResults->actions().contains(actSelectEasyWithinMethod))
        mnuResults->insertAction(actShowChart, actSelectEasyWithinMethod);
}

void TfrmMain::UpdateScoreEntries()
{
    const bool offered = mnuResults->actions().contains(actShowChart);
    if (HasScoreData() == offered) return;
    if (offered) {
        for (QAction* action : {FScoreMenuSeparator, actImportVolumes, actShowChart}) mnuResults->removeAction(action);
        return;
    }
    if (!FScoreMenuSeparator) {
        FScoreMenuSeparator = new QAction(this);
        FScoreMenuSeparator->setSeparator(true);
    }
    mnuResults->addActions({FScoreMenuSeparator, actImportVolumes, actShowChart});
}

void TfrmMain::actSelectEasyWithinMethodClick()
{
    const int selected = FKeywords->SelectEasyWithinMethod();
    MainStatusPanel->setText(QStringLiteral("%1 easy within the method (KGR below 0.25, at most %2 searches a month).")
                                 .arg(CountText(selected, "keyword", "keywords"))
                                 .arg(KgrVolumeLimit));
}

void TfrmMain::actImportVolumesClick()
{
    if (dlgOpenVolumes->Execute()) ImportVolumes(dlgOpenVolumes->FileName);
}

QList<QPointer<QWidget>> TfrmMain::HoldCommandsDuringImport()
{
    // The grid stays as it is while the import works: the commands that change or read it wait,
    // Stop ends the import.
    const QList<QWidget*> held = {btnImportVolumes, btnImportItems, btnAddItems, btnSearch,
                                  btnExportAll,     btnDelSel,      btnDelAll,   btnChart};
    QList<QPointer<QWidget>> disabled;
    for (QWidget* widget : held) {
        if (!widget || !widget->isEnabled()) continue;
        widget->setEnabled(false);
        disabled.append(widget);
    }
    return disabled;
}

QList<QPointer<QWidget>> TfrmMain::HoldGridWhileFilling()
{
    QList<QPointer<QWidget>> disabled;
    for (QWidget* widget : {static_cast<QWidget*>(lvwResults), static_cast<QWidget*>(menuBar())}) {
        if (!widget || !widget->isEnabled()) continue;
        widget->setEnabled(false);
        disabled.append(widget);
    }
    return disabled;
}

TReadProgress TfrmMain::ImportProgress(const QString& Phase)
{
    auto sinceShown = std::make_shared<QElapsedTimer>();
    return [this, Phase, sinceShown](qint64 Done, qint64 Total) {
        if (!sinceShown->isValid() || sinceShown->elapsed() >= 50) {
            sinceShown->start();
            const int share = Total > 0 ? int(std::min<qint64>(1000, Done * 1000 / Total)) : 0;
            MainGauge->setValue(share);
            MainStatusPanel->setText(QStringLiteral("%1: %2% (Stop ends the import)").arg(Phase).arg(share / 10));
            QCoreApplication::processEvents();
        }
        return !FImportStopRequested;
    };
}

TFormulaKeywords TfrmMain::AskAboutFormulaKeywords(const QByteArrayList& Keywords)
{
    const QString text =
        QStringLiteral("%1 of the keywords to add begin with =, +, -, @, a tab or a line break (the first: %2). A "
                       "spreadsheet that opens an export of them may run them as formulas.\n\nPress OK to skip "
                       "them, Cancel to add them as they are.")
            .arg(Keywords.size())
            .arg(BytesToDisplay(Keywords.front().left(60)));
    const TModalResult answer = msgMain.MessageDlg(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbOKCancel);
    return answer == TModalResult::mrOk ? TFormulaKeywords::Skip : TFormulaKeywords::Add;
}

void TfrmMain::ImportVolumes(const QString& FileName)
{
    if (FImportingVolumes) return; // one import at a time
    FImportingVolumes = true;
    FImportStopRequested = false;
    const QString statusBefore = MainStatusPanel->text();
    const QList<QPointer<QWidget>> held = HoldCommandsDuringImport();
    MainGauge->setMaximum(1000);
    MainGauge->setValue(0);
    const TVolumeFile file = ReadVolumeFile(FileName, ImportProgress(QStringLiteral("Reading search volumes")));
    TVolumeJoin join;
    if (file) {
        // The join fills the grid in steps and lets the window work between them: nothing may sort,
        // edit or delete the rows meanwhile, so the grid and the menus take no input until it ends.
        const QList<QPointer<QWidget>> heldWhileFilling = HoldGridWhileFilling();
        join = JoinVolumes(
            *FKeywords, file->Entries, TNewKeywords::Add,
            [this](const QByteArrayList& Keywords) { return AskAboutFormulaKeywords(Keywords); },
            ImportProgress(QStringLiteral("Matching search volumes")));
        for (const QPointer<QWidget>& widget : heldWhileFilling)
            if (widget) widget->setEnabled(true);
    }
    FImportingVolumes = false;
    MainGauge->setValue(0);
    MainStatusPanel->setText(statusBefore);
    for (const QPointer<QWidget>& widget : held)
        if (widget) widget->setEnabled(true);
    if (file->Stopped || join.Stopped) {
        const QString stopped = QStringLiteral("Import of search volumes stopped: the grid is unchanged.");
        MainStatusPanel->setText(stopped);
        MainStatusPanel->setToolTip(stopped);
        return;
    }
    if (!file) {
        ShowError(file.ErrorText);
        return;
    }
    if (join.FilledBeforeStop) {
        SetRowCountText(QStringLiteral("Total: "));
        const QString stopped =
            QStringLiteral("Import of search volumes stopped while filling the grid: the rows so far are kept (%1 "
                           "matched, %2 added); the rest of the file was not added.")
                .arg(CountText(join.MatchedRows, "row", "rows"), CountText(join.AddedRows, "keyword", "keywords"));
        MainStatusPanel->setText(stopped);
        MainStatusPanel->setToolTip(stopped);
        return;
    }
    RecordImportedVolumes(file->Entries, FileName);
    SetRowCountText(QStringLiteral("Total: "));
    QString text =
        QStringLiteral("Search volumes imported: %1 matched, %2 added.")
            .arg(CountText(join.MatchedRows, "row", "rows"), CountText(join.AddedRows, "keyword", "keywords"));
    if (file->SkippedCount() > 0) text += QLatin1Char(' ') + file->SkippedText() + QLatin1Char('.');
    if (join.FormulaKeywordsAdded > 0)
        text += QStringLiteral(" %1 of the added keywords begin like a spreadsheet formula (=, +, -, @, a tab or a "
                               "line break).")
                    .arg(join.FormulaKeywordsAdded);
    if (join.FormulaKeywordsSkipped > 0)
        text += QStringLiteral(" %1 keywords that begin like a spreadsheet formula were skipped.")
                    .arg(join.FormulaKeywordsSkipped);
    MainStatusPanel->setText(text);
    MainStatusPanel->setToolTip(text);
}

void TfrmMain::btnChartClick()
{
    if (!frmChart) frmChart = new TfrmChart(FKeywords, lvwResults, this);
    frmChart->Refresh();
    frmChart->show();
    frmChart->raise();
    frmChart->activateWindow();
}
