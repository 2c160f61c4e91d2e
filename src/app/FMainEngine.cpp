// The main window's search engine choice, the engine keys, the grid's menu for unanswered cells
// and the outcome panel of the status bar. The choice lives in engine.ini, the keys in the desktop's
// keyring or in engine.ini (see EngineKeys.h).
#include "app/FMain.h"

#include "analysis/AnalysisSession.h"
#include "analysis/EngineChoice.h"
#include "analysis/EngineProfile.h"
#include "analysis/EngineSettings.h"
#include "analysis/KeyCheck.h"
#include "app/FEngineKey.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <functional>

namespace {

// A combo box that lists its items afresh each time it opens, so that a profile file dropped into
// the engines folder shows without a restart.
class TEngineCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;

protected:
    void showPopup() override
    {
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

} // namespace

void TfrmMain::CreateEngineChoice(QWidget* TopBar)
{
    // Between About and the icon buttons at the right edge, on the bar's button line.
    lblEngine = new QLabel(QStringLiteral("Engine:"), TopBar);
    lblEngine->setObjectName(QStringLiteral("lblEngine"));
    lblEngine->setGeometry(284, 11, 42, 20);
    lblEngine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* combo = new TEngineCombo(TopBar);
    combo->setObjectName(QStringLiteral("cboEngine"));
    combo->setGeometry(330, 11, 150, 20);
    combo->setToolTip(QStringLiteral("The search engine profile that Analyze asks"));
    combo->setFocusPolicy(Qt::TabFocus);
    combo->BeforePopup = [this] { ListEngines(); };
    cboEngine = combo;

    btnEngineKey = new QPushButton(QStringLiteral("Key..."), TopBar);
    btnEngineKey->setObjectName(QStringLiteral("btnEngineKey"));
    CreateMarketChoice(TopBar);
    btnEngineKey->setGeometry(592, 11, 48, 20);
    btnEngineKey->setToolTip(QStringLiteral("Enter the API key of the chosen engine"));
    btnEngineKey->setCursor(Qt::PointingHandCursor);
    btnEngineKey->setFocusPolicy(Qt::TabFocus);

    lblSpendingLimit = new QLabel(QStringLiteral("Ask above:"), TopBar);
    lblSpendingLimit->setObjectName(QStringLiteral("lblSpendingLimit"));
    lblSpendingLimit->setGeometry(643, 11, 63, 20);
    lblSpendingLimit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtSpendingLimit = new QLineEdit(SpendingLimitText(DefaultSpendingLimit), TopBar);
    edtSpendingLimit->setObjectName(QStringLiteral("edtSpendingLimit"));
    edtSpendingLimit->setGeometry(709, 11, 50, 20);
    edtSpendingLimit->setToolTip(
        QStringLiteral("Analyze asks before a run of a priced engine whose estimate is above this amount (in the "
                       "engine's currency); 0 asks before every priced run, empty never asks"));
    lblSpendingLimit->setBuddy(edtSpendingLimit);

    connect(cboEngine, &QComboBox::activated, this, &TfrmMain::cboEngineChange);
    connect(btnEngineKey, &QPushButton::clicked, this, &TfrmMain::btnEngineKeyClick);
    connect(edtSpendingLimit, &QLineEdit::editingFinished, this, &TfrmMain::edtSpendingLimitChange);
}

void TfrmMain::edtSpendingLimitChange()
{
    // A text that is no amount shows the limit in force again.
    if (const auto limit = ReadSpendingLimit(edtSpendingLimit->text());
        limit && *limit != FEngineSettings.SpendingLimit) {
        FEngineSettings.SpendingLimit = *limit;
        SaveEngineSettings();
    }
    edtSpendingLimit->setText(SpendingLimitText(FEngineSettings.SpendingLimit));
}

void TfrmMain::CreateResultsMenu()
{
    mnuResults = new QMenu(lvwResults);
    mnuResults->setObjectName(QStringLiteral("mnuResults"));
    actSelectUnanswered = mnuResults->addAction(QStringLiteral("Select rows with unanswered cells"));
    actSelectUnanswered->setObjectName(QStringLiteral("actSelectUnanswered"));
    actAnalyzeUnanswered = mnuResults->addAction(QStringLiteral("Analyze unanswered cells again"));
    actAnalyzeUnanswered->setObjectName(QStringLiteral("actAnalyzeUnanswered"));
    // Offered while there are duplicates: the menu is put together as it opens.
    actRemoveDuplicates = new QAction(this);
    actRemoveDuplicates->setObjectName(QStringLiteral("actRemoveDuplicates"));
    connect(actSelectUnanswered, &QAction::triggered, this, &TfrmMain::actSelectUnansweredClick);
    connect(actRemoveDuplicates, &QAction::triggered, this, &TfrmMain::actRemoveDuplicatesClick);
    connect(mnuResults, &QMenu::aboutToShow, this, &TfrmMain::UpdateDuplicatesEntry);
    connect(actAnalyzeUnanswered, &QAction::triggered, this, &TfrmMain::actAnalyzeUnansweredClick);
    lvwResults->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvwResults, &QWidget::customContextMenuRequested, this, &TfrmMain::lvwResultsContextPopup);
}

void TfrmMain::lvwResultsContextPopup(const QPoint& Position)
{
    mnuResults->popup(lvwResults->viewport()->mapToGlobal(Position));
}

void TfrmMain::ConnectOutcomePanel()
{
    // A tally emptied for a new run (or a press that is then refused) leaves the last sums alone;
    // the run's first outcome, or its start, replaces them.
    connect(&Session(), &TAnalysisSession::TallyChanged, this, [this](const TOutcomeTally& Tally) {
        QString text = Tally.Text();
        if (text.isEmpty()) return;
        // A priced run says what it has asked so far and about what that cost.
        if (const QString spent = Session().Spending().Text(); !spent.isEmpty()) text += QStringLiteral("; ") + spent;
        FOutcomePanelOfEarlierRun = false;
        OutcomeStatusPanel->setText(text);
        OutcomeStatusPanel->show();
    });
}

void TfrmMain::ClearOutcomePanel()
{
    FOutcomePanelOfEarlierRun = false;
    OutcomeStatusPanel->clear();
    OutcomeStatusPanel->hide();
}

void TfrmMain::OutcomePanelRunStarted()
{
    if (Session().Searching() && FOutcomePanelOfEarlierRun) ClearOutcomePanel();
}

void TfrmMain::LoadEngineSettings()
{
    FEngineKeys.WaitingChanged = [](bool Waiting) {
        if (Waiting)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    const TEngineSettingsRead read = ReadEngineSettings(EngineSettingsReadPath());
    if (!read) ShowError(read.ErrorText);
    FEngineSettings = read.Value;
    edtSpendingLimit->setText(SpendingLimitText(FEngineSettings.SpendingLimit));
    ListEngines();
    ApplyEngineChoice();
}

QString TfrmMain::ChosenEngine() const { return cboEngine->currentData().toString(); }

void TfrmMain::ListEngines()
{
    // The stored choice while the list is first filled: one that is gone or unusable falls back to
    // the built-in profile, which always comes first. Afterwards the shown choice stays chosen even
    // when its file has become unusable or gone, so that the box shows what Analyze would ask (and
    // Analyze says why it cannot).
    const bool firstFill = cboEngine->count() == 0;
    const QString wanted = firstFill ? FEngineSettings.Profile : ChosenEngine();
    const QSignalBlocker blocker(cboEngine);
    cboEngine->clear();
    int usableMatch = -1;
    int anyMatch = -1;
    for (const TEngineProfileInfo& profile : ListEngineProfiles(DefaultEngineFolders())) {
        const QString title = profile.Title.isEmpty() ? profile.Name : profile.Title;
        AddEngineItem(profile.Usable ? title : title + QStringLiteral(" (unusable)"), profile.Name,
                      profile.Usable ? QString() : profile.ShownReason());
        const int index = cboEngine->count() - 1;
        if (profile.Usable && profile.NeedsKey)
            cboEngine->setItemData(index, QStringLiteral("Needs an API key: press Key..."), Qt::ToolTipRole);
        if (profile.Name.compare(wanted, Qt::CaseInsensitive) != 0) continue;
        if (profile.Usable && usableMatch < 0) usableMatch = index;
        if (anyMatch < 0) anyMatch = index;
    }
    int chosen = usableMatch >= 0 ? usableMatch : 0;
    if (!firstFill && usableMatch < 0 && !wanted.isEmpty()) {
        if (anyMatch < 0) {
            AddEngineItem(wanted + QStringLiteral(" (unusable)"), wanted,
                          QStringLiteral("There is no profile file for it any more."));
            anyMatch = cboEngine->count() - 1;
        }
        chosen = anyMatch;
    }
    cboEngine->setCurrentIndex(chosen);
    btnEngineKey->setEnabled(ChosenEngine() != QLatin1String(ClassicProfileName)); // it asks with no key
}

void TfrmMain::AddEngineItem(const QString& Text, const QString& Name, const QString& Unusable)
{
    cboEngine->addItem(Text, Name);
    if (Unusable.isEmpty()) return;
    const int index = cboEngine->count() - 1;
    cboEngine->setItemData(index, Unusable, Qt::ToolTipRole);
    auto* items = qobject_cast<QStandardItemModel*>(cboEngine->model());
    if (QStandardItem* item = items ? items->item(index) : nullptr) item->setEnabled(false);
}

TResult<> TfrmMain::ApplyEngineChoice()
{
    const QString name = ChosenEngine();
    btnEngineKey->setEnabled(name != QLatin1String(ClassicProfileName));
    // The session keeps its profile and key while the new key is looked up, and takes both at once.
    TEngineChoice choice = ChooseEngine(name, DefaultEngineFolders(), SearchHost, [this](const QString& Profile) {
        return FEngineKeys.KnownKeyFor(FEngineSettings, Profile);
    });
    if (!choice) return TResult<>::Failure(choice.ErrorText);
    ApplyMarketChoice(choice->Profile);
    Session().SetProfile(choice->Profile);
    Session().SetKey(choice->Key->Key);
    if (!choice->Key) ShowErrorOverWindow(choice->Key.ErrorText);
    // A key saved before the keyring was there leaves engine.ini the first time the keyring answers.
    FKeyPlace = FEngineKeys.MoveIntoKeyring(FEngineSettings, name, choice->Key);
    if (FKeyPlace != choice->Key->Place) SaveEngineSettings();
    return TResult<>::Success();
}

bool TfrmMain::PrepareEngineForRun()
{
    // A press during a run is refused by the session; the running profile stays as it is.
    if (Session().Searching()) return true;
    // The file is read afresh: an edit since the engine was chosen counts, and the box shows
    // the profile that is asked.
    ListEngines();
    const TResult<> applied = ApplyEngineChoice();
    if (applied && FMarketChoice) return true;
    msgMain.MessageDlg(applied ? FMarketChoice.ErrorText
                               : applied.ErrorText +
                                     QStringLiteral("\n\nCorrect the profile file, or choose another engine."),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return false;
}

bool TfrmMain::RefuseEngineChangeWhileSearching()
{
    if (!Session().Searching()) return false;
    msgMain.MessageDlg(QStringLiteral("You can't change the search engine while you are getting data. Please stop "
                                      "the search or wait until process finish."),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return true;
}

void TfrmMain::SaveEngineSettings()
{
    const FileResult written = WriteEngineSettings(EngineSettingsPath(), FEngineSettings);
    if (!written) ShowError(written.ErrorText);
}

void TfrmMain::cboEngineChange()
{
    if (RefuseEngineChangeWhileSearching()) {
        ListEngines(); // shows the engine of the run again
        const int running = cboEngine->findData(Session().Profile().Name);
        if (running >= 0) cboEngine->setCurrentIndex(running);
        return;
    }
    FEngineSettings.Profile = ChosenEngine();
    SaveEngineSettings();
    ApplyEngineChoice();
}

void TfrmMain::btnEngineKeyClick()
{
    if (RefuseEngineChangeWhileSearching()) return;
    const QString profile = ChosenEngine();
    TfrmEngineKey dialog(cboEngine->currentText(), Session().HasKey(), this);
    // Where the stored key is; without one, where a new key would go.
    const TKeyPlace place = Session().HasKey() ? FKeyPlace : FEngineKeys.PlaceForNewKeys();
    if (place == TKeyPlace::DesktopKeyring)
        dialog.lblNote->setText(QStringLiteral("The key is kept in the desktop's keyring."));
    dialog.SetKeyTest([this, profile](const QByteArray& Typed) { return CheckEngineKey(profile, Typed); });
    if (dialog.exec() != QDialog::Accepted) return;
    const TKeySave saved = FEngineKeys.SetKey(
        FEngineSettings, profile, dialog.Answer() == TfrmEngineKey::TAnswer::NewKey ? dialog.TypedKey() : QByteArray());
    if (!saved) ShowError(saved.ErrorText);
    SaveEngineSettings();
    ApplyEngineChoice();
}

TKeyCheck TfrmMain::CheckEngineKey(const QString& Profile, const QByteArray& TypedKey)
{
    const QByteArray key = TypedKey.isEmpty() ? FEngineKeys.KeyFor(FEngineSettings, Profile)->Key : TypedKey;
    if (key.isEmpty()) return {TCellOutcome::NotAsked, 0, {}, QStringLiteral("no key typed or stored")};
    THttpClient client; // cookies of its own, none left behind for the runs
    return CheckKey(Session().Profile(), key, client);
}

void TfrmMain::actSelectUnansweredClick()
{
    // The same cells "Analyze unanswered cells again" asks: those the chosen profile has questions for.
    unsigned asked = 0;
    for (const TEngineQuery& query : Session().Profile().Queries) asked |= 1u << query.Column;
    FKeywords->SelectRowsWithCellsToAskAgain(asked);
}

void TfrmMain::UpdateDuplicatesEntry()
{
    const int duplicates = FKeywords->DuplicateRowCount();
    mnuResults->removeAction(actRemoveDuplicates);
    if (duplicates == 0) return;
    actRemoveDuplicates->setText(QStringLiteral("Remove duplicate rows (%1)").arg(duplicates));
    // A running analysis follows its rows: none is removed under it.
    actRemoveDuplicates->setEnabled(!Session().Searching());
    // Right after the entries about unanswered cells.
    const QList<QAction*> actions = mnuResults->actions();
    const qsizetype after = actions.indexOf(actAnalyzeUnanswered) + 1;
    mnuResults->insertAction(after < actions.size() ? actions[after] : nullptr, actRemoveDuplicates);
}

void TfrmMain::actRemoveDuplicatesClick()
{
    if (Session().Searching()) return;
    FKeywords->RemoveDuplicateRows();
    SetRowCountText(QString());
}

void TfrmMain::actAnalyzeUnansweredClick() { AnalyzeCellsAgain(); }
