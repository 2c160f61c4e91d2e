// Search volumes, the KGR score and the keyword chart in the main window: the Chart button in the
// selection bar, two entries of the grid's context menu, importing a volume file.

#include "app/FMain.h"

#include "chart/FChart.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "keywords/VolumeImport.h"
#include "util/FileDialog.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

void TfrmMain::CreateScoreControls()
{
    // After the four selection buttons, where the bar is empty.
    btnChart = new QPushButton(QStringLiteral("Chart"), bsSkinPanel2);
    btnChart->setObjectName(QStringLiteral("btnChart"));
    btnChart->setGeometry(421, 6, 100, 25);
    btnChart->setCursor(Qt::PointingHandCursor);
    btnChart->setFocusPolicy(Qt::TabFocus);
    btnChart->setToolTip(QStringLiteral("Show the keywords as a chart: search volume against allintitle results"));
    connect(btnChart, &QPushButton::clicked, this, &TfrmMain::btnChartClick);

    mnuResults->addSeparator();
    actImportVolumes = mnuResults->addAction(QStringLiteral("Import search volumes..."));
    actShowChart = mnuResults->addAction(QStringLiteral("Show chart"));
    connect(actImportVolumes, &QAction::triggered, this, &TfrmMain::actImportVolumesClick);
    connect(actShowChart, &QAction::triggered, this, &TfrmMain::btnChartClick);

    dlgOpenVolumes = new TFileDialog(TFileDialog::Mode::Open, this);
    dlgOpenVolumes->Title = QStringLiteral("Import search volumes");
    dlgOpenVolumes->Filter =
        QStringLiteral("Keyword planner and CSV files(*.csv;*.tsv;*.txt)|*.csv *.tsv *.txt|All files(*.*)|*.*");
}

void TfrmMain::actImportVolumesClick()
{
    if (dlgOpenVolumes->Execute()) ImportVolumes(dlgOpenVolumes->FileName);
}

void TfrmMain::ImportVolumes(const QString& FileName)
{
    const TVolumeFile file = ReadVolumeFile(FileName);
    if (!file) {
        ShowError(file.ErrorText);
        return;
    }
    const TVolumeJoin join = JoinVolumes(*FKeywords, file.Entries, TNewKeywords::Add);
    SetRowCountText(QStringLiteral("Total: "));
    QString text = QStringLiteral("Search volumes imported: %1 rows matched, %2 keywords added.")
                       .arg(join.MatchedRows)
                       .arg(join.AddedRows);
    if (file.SkippedCount() > 0) text += QLatin1Char(' ') + file.SkippedText() + QLatin1Char('.');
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
