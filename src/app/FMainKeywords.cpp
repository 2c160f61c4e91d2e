#include "app/FMain.h"

#include "keywords/CsvExport.h"
#include "keywords/DelaySettings.h"
#include "keywords/FAddKeywords.h"
#include "keywords/KeywordImport.h"
#include "keywords/KeywordModel.h"
#include "util/FileDialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

const QString NoItemsToDeleteText = QStringLiteral("There are no items to delete.");

} // namespace

void TfrmMain::SetRowCountText(const QString& Prefix)
{
    SecondStatusPanel->setText(Prefix + QString::number(FKeywords->RowCount()) + QStringLiteral(" items listed"));
}

// ---- adding and importing ---------------------------------------------------------------------

void TfrmMain::btnAddItemsClick()
{
    TfrmAddKeywords dialog(this);
    const int result = dialog.exec();
    if (result == TfrmAddKeywords::FindKeywordsResult) {
        FindKeywords(dialog.TypedLines());
        return;
    }
    if (result != QDialog::Accepted || dialog.memAddKeyword->toPlainText().isEmpty()) return;
    FKeywords->AppendKeywords(dialog.TypedLines());
    SetRowCountText(QString());
}

void TfrmMain::btnImportItemsClick()
{
    if (bsSkinOpenDialog1->Execute()) ImportItems(bsSkinOpenDialog1->FileName);
}

void TfrmMain::ImportItems(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) return;
    MainStatusPanel->setText(QStringLiteral("Importing items..."));
    KeywordImportResult file = ReadKeywordImportFile(FileName);
    switch (file.Kind) {
    case TKeywordFileOutcome::NoFile: return; // vanished after it was chosen
    case TKeywordFileOutcome::ReadFailed:
        // The status keeps "Importing items..." and no row is added.
        ShowError(file.ErrorText);
        return;
    case TKeywordFileOutcome::Read: break;
    }
    FKeywords->AppendKeywords(std::move(file.Value));
    SetRowCountText(QStringLiteral("Total: "));
    MainStatusPanel->setText(QStringLiteral("Items imported successfully!"));
}

// ---- selecting and deleting -------------------------------------------------------------------

void TfrmMain::btnSelectAllClick() { FKeywords->SelectAll(); }

void TfrmMain::btnClearSellClick() { FKeywords->ClearSelection(); }

// The two delete commands first make sure there is something to delete, then ask.
bool TfrmMain::ConfirmDeletion(const QString& Question)
{
    if (FKeywords->RowCount() == 0) {
        msgMain.MessageDlg(NoItemsToDeleteText, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel);
        return false;
    }
    return msgMain.MessageDlg(Question, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel) == TModalResult::mrOk;
}

void TfrmMain::btnDelSelClick()
{
    if (!ConfirmDeletion(QStringLiteral("Are you sure to delete the selected item(s)?"))) return;
    FKeywords->DeleteSelected();
    SetRowCountText(QString());
}

void TfrmMain::btnDelAllClick()
{
    if (!ConfirmDeletion(QStringLiteral("Are you sure to delete all?"))) return;
    FKeywords->DeleteAll();
    ClearOutcomePanel(); // the sums were about the rows just deleted
    SetRowCountText(QString());
}

// ---- export -----------------------------------------------------------------------------------

void TfrmMain::btnExportAllClick()
{
    bsSkinSaveDialog1->Title = QStringLiteral("Export selected data");
    // The second type adds the cells' outcomes: vantorel-cli --resume goes on from such a file.
    bsSkinSaveDialog1->Filter =
        QStringLiteral("Comma Delimited Files(*.csv)|*.csv|CSV with status columns(*.csv)|*.csv");
    bsSkinSaveDialog1->FileName.clear();
    bsSkinSaveDialog1->FilterIndex = 0;
    ExportSelected();
}

void TfrmMain::ExportSelected()
{
    if (FKeywords->RowCount() == 0) {
        msgMain.MessageDlg(QStringLiteral("You don't have any data to save."), TMsgDlgType::mtInformation,
                           TMsgDlgButtons::mbOK);
        return;
    }
    if (FKeywords->SelectedCount() == 0) {
        msgMain.MessageDlg(QStringLiteral("You need to select the items that you want export."),
                           TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        return;
    }
    if (!bsSkinSaveDialog1->Execute()) return;

    // The header holds the grid's captions in column order, whatever order they are shown in.
    QStringList captions;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        captions.append(FKeywords->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    // The score columns while a volume is present, then the status columns for that file type.
    TCsvExtraColumns extra = ScoreColumnsForExport(*FKeywords);
    if (bsSkinSaveDialog1->FilterIndex == 1) extra = ExtraColumnsAfter(std::move(extra), StatusColumnsOf(*FKeywords));
    const FileResult written = WriteCsvExport(bsSkinSaveDialog1->FileName, *FKeywords, captions, extra);
    if (!written) ShowError(written.ErrorText);
}

// ---- delay settings ---------------------------------------------------------------------------

void TfrmMain::LoadDelaySettings()
{
    const DelayReadResult file = ReadDelaySettings();
    switch (file.Kind) {
    case TDelayFileOutcome::NoFile: return; // both delays stay 0 and no file is made
    case TDelayFileOutcome::ReadFailed: ShowError(file.ErrorText); return;
    case TDelayFileOutcome::Read: break;
    }
    // Setting the spin edits is a change like any other and rewrites the file, once both hold
    // their values. When the file cannot be written the values read are kept, silently: the
    // next change by the user reports the failure.
    {
        const QSignalBlocker delayBlocker(speDelays);
        const QSignalBlocker delay100Blocker(spe100Delays);
        speDelays->setValue(file.Value.Delay);
        spe100Delays->setValue(file.Value.Delay100);
    }
    WriteDelaySettings(file.Value);
}

void TfrmMain::SaveDelaySettings()
{
    const FileResult written = WriteDelaySettings({speDelays->value(), spe100Delays->value()});
    if (!written) ShowError(written.ErrorText);
}

void TfrmMain::speDelaysChange() { SaveDelaySettings(); }
