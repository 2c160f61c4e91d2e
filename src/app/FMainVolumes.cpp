// Search volumes from a volume service in the main window: "Get search volumes..." in the grid's
// menu asks the chosen volume profile for the selected rows' keywords, after the spending
// confirmation of a priced run, with the gauge and Stop as a run of counts has them.
#include "app/FMain.h"

#include "analysis/AnalysisSession.h"
#include "analysis/VolumeRun.h"
#include "app/FGetVolumes.h"
#include "keywords/KeywordModel.h"
#include "results/ResultStore.h"
#include "util/FlagScope.h"
#include "util/UUtils.h"

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// What the run asks, as the confirmation of a priced analysis says it.
TRunCost VolumeRunCost(const TVolumeProfile& Profile, qint64 Keywords)
{
    TRunCost cost;
    cost.Questions = cost.InScope = Profile.RequestsFor(Keywords);
    cost.PricePer1000 = Profile.PricePer1000;
    cost.Amount = Profile.CostFor(Keywords).value_or(0);
    cost.Currency = Profile.Currency;
    cost.PriceAsOf = Profile.PriceAsOf;
    cost.ProfileTitle = Profile.Title;
    return cost;
}

} // namespace

void TfrmMain::CreateVolumeControls()
{
    actGetVolumes = new QAction(QStringLiteral("Get search volumes..."), this);
    actGetVolumes->setObjectName(QStringLiteral("actGetVolumes"));
    actGetVolumes->setToolTip(QStringLiteral("Ask a volume service for the search volumes of the selected rows"));
    connect(actGetVolumes, &QAction::triggered, this, &TfrmMain::actGetVolumesClick);
    // Offered while rows are selected: it asks about them.
    connect(mnuResults, &QMenu::aboutToShow, this, [this] {
        mnuResults->removeAction(actGetVolumes);
        if (FKeywords->SelectedCount() > 0) mnuResults->addAction(actGetVolumes);
    });
}

void TfrmMain::actGetVolumesClick()
{
    if (Session().Searching() || FImportingVolumes) {
        msgMain.MessageDlg(QStringLiteral("Please stop the search or wait until it finishes."), TMsgDlgType::mtWarning,
                           TMsgDlgButtons::mbOK);
        return;
    }
    if (FKeywords->SelectedCount() == 0) {
        msgMain.MessageDlg(QStringLiteral("Select the rows whose search volumes you want."), TMsgDlgType::mtWarning,
                           TMsgDlgButtons::mbOK);
        return;
    }
    TfrmGetVolumes dialog(
        ListVolumeProfiles(VolumeProfileFolders()), FLastVolumeProfile, FKeywords->SelectedCount(),
        [this](const QString& Name) { return !FEngineKeys.KeyFor(FEngineSettings, Name)->Key.isEmpty(); }, this);
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenProfile().isEmpty()) return;
    FLastVolumeProfile = dialog.ChosenProfile();
    if (!dialog.TypedKey().isEmpty()) {
        if (const TKeySave saved = FEngineKeys.SetKey(FEngineSettings, dialog.ChosenProfile(), dialog.TypedKey());
            !saved)
            ShowError(saved.ErrorText);
        SaveEngineSettings();
    }
    GetVolumes(dialog.ChosenProfile());
}

void TfrmMain::GetVolumes(const QString& ProfileName)
{
    const TVolumeProfileLoad load = LoadVolumeProfile(ProfileName, VolumeProfileFolders());
    if (!load) {
        ShowError(load.ErrorText);
        return;
    }
    const TVolumeProfile& profile = *load;
    const TKeyLookup key = FEngineKeys.KeyFor(FEngineSettings, ProfileName);
    if (!key) ShowError(key.ErrorText);
    if (profile.NeedsKey && key->Key.isEmpty()) {
        ShowError(QStringLiteral("%1 needs an API key: type it in the Get Search Volumes dialog.").arg(profile.Title));
        return;
    }

    // Each keyword once, with every selected row that lists it.
    QHash<QByteArray, std::vector<int>> rowsOf;
    QByteArrayList keywords;
    for (const int position : FKeywords->SelectedPositions()) {
        const QByteArray& keyword = FKeywords->CellText(position, TKeywordModel::colKeyword);
        std::vector<int>& rows = rowsOf[keyword];
        if (rows.empty()) keywords.append(keyword);
        rows.push_back(position);
    }
    const TRunCost cost = VolumeRunCost(profile, keywords.size());
    if (cost.NeedsConfirmation(FEngineSettings.SpendingLimit) &&
        msgMain.MessageDlg(cost.ConfirmationText(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) !=
            TModalResult::mrYes)
        return;
    PrepareProjectForRun();

    // The rows stay where they are while the answers come: the grid and the commands wait, Stop ends the run.
    // The session's run state: Analyze is refused meanwhile, and Stop reaches this run too.
    const TFlagScope searching(Session().State().FSearching);
    const TFlagScope gettingVolumes(FGettingVolumes);
    Session().State().FAbortRequested = false;
    const QList<QPointer<QWidget>> held = HoldCommandsDuringImport() + HoldGridWhileFilling();
    MainGauge->setMaximum(int(std::max<qint64>(cost.Questions, 1)));
    MainGauge->setValue(0);
    MainStatusPanel->setText(QStringLiteral("Asking %1 for search volumes: %2...")
                                 .arg(profile.Title, CountText(cost.Questions, "request", "requests")));
    const TVolumeSource source{profile.Name, QDateTime::currentMSecsSinceEpoch()};
    std::vector<TStoredVolume> recorded;
    QString firstReason;
    const TVolumeRunSetup setup{
        profile,
        key->Key,
        Session().SearchClient(),
        [this] { return Session().State().FAbortRequested; },
        [&](const TKeywordVolume& Answer) {
            if (!Answer.Volume && firstReason.isEmpty()) firstReason = Answer.Reason;
            // Without an answer about it, a volume the row has stays.
            if (!Answer.Volume && !Answer.FromAnswer &&
                FKeywords->Volume(rowsOf.value(Answer.Keyword).front()) != NoVolume)
                return;
            FKeywords->SetServiceVolume(rowsOf.value(Answer.Keyword), Answer.Volume, source, Answer.Reason);
            if (Answer.Volume) recorded.push_back({Answer.Keyword, *Answer.Volume, source.Source, source.AtMs});
        },
        [this](qint64 Done, qint64 Total) {
            MainGauge->setValue(int(Done));
            MainStatusPanel->setText(QStringLiteral("Search volumes: %1 of %2 asked...").arg(Done).arg(Total));
        },
        {}};
    const TVolumeRunResult run = RunVolumes(setup, keywords);
    for (const QPointer<QWidget>& widget : held)
        if (widget) widget->setEnabled(true);
    MainGauge->setValue(0);
    if (TProject* project = OpenedProject(); project && !recorded.empty())
        if (const TResult<> stored = project->RecordVolumes(recorded); !stored)
            ReportRecordingFailure(stored.ErrorText);

    QString text = QStringLiteral("Search volumes from %1: %2 of %3 (%4).")
                       .arg(profile.Title)
                       .arg(run->WithVolume)
                       .arg(CountText(int(keywords.size()), "keyword", "keywords"),
                            CountText(run->Requests, "request", "requests"));
    if (run->Stopped) text += QStringLiteral(" Stopped: the keywords not answered keep what they had.");
    const int without = int(keywords.size()) - run->WithVolume;
    if (without > 0 && !firstReason.isEmpty())
        text += QStringLiteral(" %1 without a volume (the first: %2); the Search Volume cell's tooltip says why.")
                    .arg(without)
                    .arg(firstReason);
    MainStatusPanel->setText(text);
    MainStatusPanel->setToolTip(text);
    if (run->KeyRefused) ShowError(run.ErrorText);
}
