#pragma once
// The main window: the welcome page and the working page with the results grid.
//
// The window's handlers are spread over several files by feature:
//   FMain.cpp          layout, lifecycle (create, show, resize, close), About box, startup timer
//   FMainKeywords.cpp  keyword list commands, import, CSV export, delay settings
//   FMainAnalysis.cpp  the analysis run, the page fetcher, Stop, the search client's progress
//   FMainBranding.cpp  brand settings, banner, links, Make Money and Help
//   FMainPublisher.cpp news, new-message balloon, update check
//   FMainProject.cpp   the Project menu and recording keywords, volumes and answers in a project
//   FMainSuggest.cpp   the Find keywords dialog's entry

#include "analysis/DesktopKeyring.h"
#include "analysis/EngineKeys.h"
#include "analysis/EngineSettings.h"
#include "analysis/KeyCheck.h"
#include "branding/BrandSettings.h"
#include "keywords/VolumeImport.h"
#include "publisher/UpdateCheck.h"
#include "results/Project.h"
#include "util/MessageBox.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTextBrowser;
class QTimer;
class QToolButton;
class TAnalysisSession;
class TFileDialog;
class THttpClient;
class TKeywordModel;
class TLinkLabel;
class TMessageHint;
class TPacingServices;
class TProject;
class TPageFetcher;
class TResultsGrid;
class TSessionRows;
struct TRunEnd;
enum class TRunFailure;
using TRunResult = TResult<TRunEnd, TRunFailure>;
enum class TRunScope;
class TVolumeEntries;

extern const char AppVersion[]; // "2.0"

class TfrmChart;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* Parent = nullptr); // FormCreate
    ~TfrmMain() override;                         // FormDestroy

    // The one main window of the program.
    static TfrmMain* frmMain;

    TBrandSettings BrandSettings;
    QByteArrayList NewsList;

    TKeywordModel* FKeywords = nullptr;
    QTimer* Timer1 = nullptr;
    THttpClient* IdHTTP1 = nullptr; // publisher services
    TFileDialog* bsSkinOpenDialog1 = nullptr;
    TFileDialog* bsSkinSaveDialog1 = nullptr;

    // Shows Text in the window's error box (OK only).
    void ShowError(const QString& Text);
    // The same, but while the window is being made, once the event loop runs (after show()), so
    // that a box at start-up stands over the window rather than before it.
    void ShowErrorOverWindow(const QString& Text);

    // ---- look -------------------------------------------------------------------------------
    // The built-in style sheet that dresses the widgets; a brand's skin replaces it.
    static QString BuiltInStyleSheet();
    void ApplyStyleSheet(const QString& StyleSheet);

    // ---- lifecycle (FMain.cpp) ---------------------------------------------------------------
    void FormShow();
    void FormResize();
    void FormClose();
    void CentreBanner();
    // Offset that centres a control in a panel: each size halved (toward zero) before subtracting.
    static int CentredOffset(int PanelSize, int ControlSize) { return PanelSize / 2 - ControlSize / 2; }
    void bsSkinButton1Click();
    void Timer1Timer();
    void btnAboutClick();

    // ---- keyword list, export, delays (FMainKeywords.cpp) ------------------------------------
    void btnAddItemsClick();
    void btnImportItemsClick();
    void ImportItems(const QString& FileName);
    void btnSelectAllClick();
    void btnClearSellClick();
    void btnDelSelClick();
    void btnDelAllClick();
    void btnExportAllClick();
    void ExportSelected();
    void LoadDelaySettings();
    void SaveDelaySettings();
    void speDelaysChange();

    // ---- analysis (FMainAnalysis.cpp) --------------------------------------------------------
    void CreateSearchClient();
    void btnSearchClick();
    void btnStopClick();
    // Asks the selected rows' blocked, failed and stopped cells again.
    void AnalyzeCellsAgain();

    // ---- search engine choice, keys, outcomes, the grid's menu (FMainEngine.cpp) --------------
    TEngineSettings FEngineSettings; // as read from and written to engine.ini
    // Where the keys are: the desktop keyring, else engine.ini.
    TEngineKeys FEngineKeys{std::make_unique<TDesktopKeyring>()};

    void LoadEngineSettings();
    // Fills the Engine choice from the built-in and the user's profiles, keeping the choice.
    void ListEngines();
    void cboEngineChange();
    void btnEngineKeyClick();
    // The Key dialog's Test: one question of the chosen profile with the typed key, else the stored one.
    TKeyCheck CheckEngineKey(const QString& Profile, const QByteArray& TypedKey);
    void lvwResultsContextPopup(const QPoint& Position);
    void actSelectUnansweredClick();
    void UpdateDuplicatesEntry();
    void actRemoveDuplicatesClick();
    void actAnalyzeUnansweredClick();
    // The name of the profile the Engine choice shows.
    QString ChosenEngine() const;
    // Reads the chosen profile's file afresh and hands the profile and its key to the analysis
    // session; a failure says why it cannot be used (the session keeps its profile then).
    TResult<> ApplyEngineChoice();
    // Before a press of Analyze: the chosen profile as its file reads now; false when it cannot
    // be used, after saying why.
    bool PrepareEngineForRun();
    // The outcome panel keeps the last run's sums until the next run has started (a refused press
    // of Analyze leaves them) or Delete All removes the rows they were about.
    void ClearOutcomePanel();
    // A run is under way: the sums of the run before it go.
    void OutcomePanelRunStarted();

    // ---- search volumes, score and chart (FMainScore.cpp) -------------------------------------

    void btnChartClick();
    // The grid's menu holds the two entries while a row has an allintitle count or a volume.
    void UpdateScoreMenu();
    void UpdateScoreEntries(); // import and chart
    bool HasScoreData() const;
    void actImportVolumesClick();
    // Selects the rows with KGR below 0.25 and a volume of at most 250; the status bar says how many.
    void actSelectEasyWithinMethodClick();
    // Gives the grid's rows the volumes of a keyword planner export or a CSV; keywords of the file
    // that are not listed are added. The status bar says how many matched, were added, skipped.
    // While the file is read the gauge shows how far, window messages are processed and Stop ends
    // the import with the grid unchanged. New keywords that begin like a spreadsheet formula are
    // pointed out, with the choice to skip them.
    void ImportVolumes(const QString& FileName);
    QList<QPointer<QWidget>> HoldCommandsDuringImport();
    QList<QPointer<QWidget>> HoldGridWhileFilling(); // the grid and the menus, while the join fills the grid
    // Shows how far a phase of the import has come, processes window messages, says whether to go on.
    TReadProgress ImportProgress(const QString& Phase);
    TFormulaKeywords AskAboutFormulaKeywords(const QByteArrayList& Keywords);

    // ---- search volumes from a volume service (FMainVolumes.cpp) ------------------------------
    void actGetVolumesClick();
    // Asks the volume profile ProfileName for the selected rows' keywords (its stored key).
    void GetVolumes(const QString& ProfileName);

    // ---- projects (FMainProject.cpp) ---------------------------------------------------------

    void actNewProjectClick();
    void actOpenProjectClick();
    void actSaveProjectAsClick();
    // Opens a project, or a results CSV the program wrote as a new unnamed project with its counts.
    // FileName may also be a database server's address (postgresql://...).
    void OpenProjectFile(const QString& FileName);
    void actOpenServerProjectClick();
    // Opens the project at a file already known to be a project, or at a server's address.
    void OpenProjectAt(const QString& Location);
    TProjectOpening OpenWithDatabasePassword(const QString& Location, TProjectOpening Refused);
    void SaveProjectAs(const QString& FileName);
    // The recent projects whose files are there, the latest first.
    QStringList RecentProjects() const;
    // The project keywords and answers go to; none until the first keyword.
    TProject* OpenedProject() const;

    // ---- finding keywords (FMainSuggest.cpp) ---------------------------------------------------
    void actFindKeywordsClick();
    // The Find keywords dialog with Seeds typed in (Add Items' "Find keywords..." brings its lines).
    void FindKeywords(const QByteArrayList& Seeds);

    // ---- history, suspicious counts and runs (FMainHistory.cpp) -------------------------------

    // The History view of the keyword at Row (the grid's position).
    void ShowKeywordHistory(int Row);
    void actShowHistoryClick();
    // Selects exactly the rows with a flagged cell; returns how many.
    int actSelectSuspiciousClick();
    void actShowRunsClick();
    // Reads which latest counts of the open project look wrong, for the grid's marks.
    void RefreshCountFlags();
    // A result cell's last answers (up to five, newest first), for its tooltip.
    QString CellHistoryText(int Row, int Cell);

    // ---- branding (FMainBranding.cpp) --------------------------------------------------------
    void LoadBrandSettings();
    QByteArray ReadLastNewsId();
    void SaveLastNewsId(const QByteArray& Id);
    void imgBannerClick();
    void gifBannerClick();
    void btnMakeMoneyClick();
    void btnHelpClick();

    // ---- publisher services (FMainPublisher.cpp) ---------------------------------------------
    void CreatePublisherClient();
    // Ends whatever the publisher client is doing; closing the window calls it.
    void DisconnectPublisherClient();
    void btnNewsClick();
    void btnUpdateClick();
    void CheckForNewMessage();
    void CheckForUpdates(bool Silent);
    TDownloadResult DownloadToFile(const QByteArray& Url, const QString& FileName);
    bool FetchNewsList(const QByteArray& PublisherId, const QByteArray& ProductCode, const QByteArray& ProductType,
                       const QByteArray& Target, QByteArrayList& List);
    bool FetchLastNewsCode(const QByteArray& PublisherId, const QByteArray& ProductCode, const QByteArray& ProductType,
                           const QByteArray& Target, QByteArray& Code, QByteArray& Title);
    void ShowMessageHint(const QString& Text);

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override; // FormClose

private:
    // ---- the window's parts: its handlers work them; tests find them by their object names ----
    QStackedWidget* pgcPrinc = nullptr;
    QWidget* stsWelcome = nullptr;
    QTextBrowser* prfWelcome = nullptr;
    QPushButton* bsSkinButton1 = nullptr;
    QWidget* stsMain = nullptr;
    QWidget* bsSkinPanel1 = nullptr;
    QPushButton* btnMakeMoney = nullptr;
    QPushButton* btnAbout = nullptr;
    QToolButton* btnNews = nullptr;
    QToolButton* btnUpdate = nullptr;
    QToolButton* btnHelp = nullptr;
    QFrame* panBanner = nullptr;
    QLabel* imgBanner = nullptr;
    QLabel* gifBanner = nullptr;
    QWidget* bsSkinPanel4 = nullptr;
    QPushButton* btnAddItems = nullptr;
    QPushButton* btnImportItems = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnExportAll = nullptr;
    QSpinBox* speDelays = nullptr;
    QSpinBox* spe100Delays = nullptr;
    TResultsGrid* lvwResults = nullptr;
    QWidget* bsSkinPanel2 = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnClearSell = nullptr;
    QPushButton* btnDelSel = nullptr;
    QPushButton* btnDelAll = nullptr;
    QWidget* panLinks = nullptr;
    TLinkLabel* lblLink1URL = nullptr;
    TLinkLabel* lblLink2URL = nullptr;
    QLabel* MainStatusPanel = nullptr;
    QLabel* OutcomeStatusPanel = nullptr; // the outcomes of the last run: "18 counted, 5 blocked"
    QLabel* SecondStatusPanel = nullptr;
    QProgressBar* MainGauge = nullptr;
    QLabel* lblEngine = nullptr;
    QComboBox* cboEngine = nullptr; // item data: the profile's name
    QPushButton* btnEngineKey = nullptr;
    // Where the chosen profile asks from (FMainMarket.cpp); item data: the two-letter code, empty
    // for the profile's default.
    QComboBox* cboCountry = nullptr;
    QComboBox* cboLanguage = nullptr;
    // Whether the stored country and language can be asked; a failure says why not.
    TResult<> FMarketChoice = TResult<>::Success();
    // The spending limit: a priced run estimated above it asks before its first request.
    QLabel* lblSpendingLimit = nullptr;
    QLineEdit* edtSpendingLimit = nullptr;
    QMenu* mnuResults = nullptr;
    QPushButton* btnImportVolumes = nullptr; // in the selection bar
    QPushButton* btnChart = nullptr;
    QPushButton* btnProject = nullptr; // opens mnuProject; on the top bar after Key...
    QMenu* mnuProject = nullptr;
    QMenu* mnuRecentProjects = nullptr; // listed afresh each time mnuProject opens
    QLabel* lblProject = nullptr;       // which project is open, in the selection bar
    TMessageHint* LMDMessageHint1 = nullptr;
    QPointer<TfrmChart> frmChart;           // made on first use
    QPointer<class TfrmHistory> frmHistory; // the last History view opened
    QPointer<class TfrmRuns> frmRuns;
    QAction* actSelectUnanswered = nullptr;
    QAction* actRemoveDuplicates = nullptr; // "Remove duplicate rows (N)", N counted as the menu opens
    QAction* actAnalyzeUnanswered = nullptr;
    QAction* actImportVolumes = nullptr;
    QAction* actShowChart = nullptr;
    QAction* actSelectEasyWithinMethod = nullptr; // offered while the score columns are shown
    QAction* actOpenServerProject = nullptr;      // asks for a PostgreSQL address
    QAction* actShowHistory = nullptr;            // the grid's menu: the History view of the keyword
    QAction* actSelectSuspicious = nullptr;       // the grid's menu: rows with a suspicious latest count
    QAction* actShowRuns = nullptr;               // the Project menu
    QAction* actGetVolumes = nullptr;             // the grid's menu: "Get search volumes..."
    QAction* actFindKeywords = nullptr;           // Ctrl+Shift+F on the main page: the Find keywords dialog
    QString FLastVolumeProfile;                   // chosen first the next time the volume dialog opens
    bool FGettingVolumes = false;
    // Used by the handlers alone.
    THttpClient* IdHTTP2 = nullptr; // search
    TMessageBox msgMain;
    TKeyPlace FKeyPlace = TKeyPlace::EngineIni; // where the chosen profile's key was found
    bool FConstructed = false;                  // the constructor has finished
    TFileDialog* dlgOpenVolumes = nullptr;
    QAction* FScoreMenuSeparator = nullptr;
    bool FImportingVolumes = false;
    bool FImportStopRequested = false; // Stop was pressed or the window closes during an import
    QAction* actNewProject = nullptr;
    QAction* actOpenProject = nullptr;
    QAction* actSaveProjectAs = nullptr;
    TFileDialog* dlgOpenProject = nullptr;
    TFileDialog* dlgSaveProject = nullptr;
    // The view the analysis session shows its progress through works the status bar and reads the delays.
    friend class TWindowAnalysisView;

    void CreateComponents();
    QWidget* CreateWelcomePage();
    QWidget* CreateMainPage();
    QWidget* CreateTopBar();
    QWidget* CreateCommandBar();
    QWidget* CreateSelectionBar();
    QWidget* CreateLinkBar();
    QWidget* CreateStatusBar();
    void CreateEngineChoice(QWidget* TopBar);
    void CreateResultsMenu();
    void CreateScoreControls();
    void CreateProjectControls();
    void CreateVolumeControls();
    void CreateSuggestControls();
    void ConnectOutcomePanel();
    bool FOutcomePanelOfEarlierRun = false; // the panel shows the sums of a run that has ended
    bool RefuseEngineChangeWhileSearching();
    // An Engine item: Text shown, Name as data; a non-empty Unusable greys it out with that tooltip.
    void AddEngineItem(const QString& Text, const QString& Name, const QString& Unusable);
    void SaveEngineSettings();
    void edtSpendingLimitChange();
    void CreateMarketChoice(QWidget* TopBar);
    // Lists the countries and languages Profile can ask for, showing the stored choice, and
    // chooses it for the profile; FMarketChoice says why when it cannot be.
    void ApplyMarketChoice(TEngineProfile& Profile);
    void cboMarketChange();
    // Asks before a run estimated above the spending limit; true when the run may go on.
    bool ConfirmSpending(TSessionRows& Rows, TRunScope Scope);
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    bool FShown = false;

    // ---- keyword list members ----
    void SetRowCountText(const QString& Prefix);
    bool ConfirmDeletion(const QString& Question);

    // ---- analysis members ----
    // Shared pointers, since the window's destructor does not see these types.
    std::shared_ptr<class TWindowAnalysisView> FAnalysisView;
    std::shared_ptr<class TAnalysisSession> FSession;
    void ShowRunResult(const TRunResult& Result);
    // The status text before a run: how many questions it will ask, and about what they cost.
    void ShowRunCost(TSessionRows& Rows, TRunScope Scope);
    // Runs the session's analysis of the selected rows in Scope and shows what it reports.
    void RunAnalysis(TRunScope Scope);

    // ---- history members ----
    void CreateHistoryControls();
    // The grid shows an answer of the open project: its menu offers the history entries.
    bool HasAnswers() const;
    QAction* FHistorySeparator = nullptr;
    int FHistoryRow = -1;                                  // the row the grid's menu was opened on
    QHash<QByteArray, std::array<QString, 6>> FCountFlags; // by keyword: why each cell's count looks wrong
    struct THistoryTip {
        QByteArray Keyword;
        int Cell = -1;
        QString Text;
    } FHistoryTip; // the last tooltip's answers, read once while it shows

    // ---- project members ----
    std::shared_ptr<class TWindowProject> FProjectState;
    // The open project can record: makes the unnamed one when none is open yet.
    bool EnsureProject();
    void UseProject(std::unique_ptr<TProject> Project);
    TResult<> ShowProjectRows();
    void ShowOpenedProject();
    void ListRecentProjects();
    void RememberProject(const QString& Path);
    void RecordNewKeywords(int First, int Last);
    void RecordImportedVolumes(const TVolumeEntries& Entries, const QString& FileName);
    void PrepareProjectForRun();
    void ReportRecordingFailure(const QString& Text);
    bool RefuseProjectChangeWhileSearching();
    void OpenResultsFile(const QString& FileName);
    // Empties the grid and opens a new unnamed project for a file brought in; on failure says why.
    TProjectOpening StartUnnamedProjectFromFile();
    void OpenHistoryFile(const QString& FileName, const QByteArray& Bytes);
    static TResult<> CopyResultsInto(TProject& Project, const TKeywordModel& Results, const QString& Source);

public:
    // ---- analysis: test seams ----
    QByteArray SearchHost; // host of the web search server; the build's setting unless set first
    // Replaces the random source and the sleep of the page fetcher (not during a run).
    void SetPacing(std::shared_ptr<TPacingServices> Pacing);
    TPageFetcher& PageFetcher();
    // The window's analysis: its profile, key and outcome tally (created on first use).
    TAnalysisSession& Session();

private:
    // ---- branding members ----
    void ApplyBrandSettings();
    void ShowBannerPicture(int BannerIndex);
    bool ShowAnimatedBanner(const QString& Source);
    bool ShowStaticBanner(const QString& Source, const QByteArray& Format);
    void OpenBannerLink(); // either banner control was clicked
    void ApplySkinFile();
    void ApplyIconFile();
    // The stored last news id; nothing when dbsettings.dat could not be read (the error box has
    // been shown then), so callers can tell a failure from an empty id.
    std::optional<QByteArray> ReadStoredNewsId();

    // ---- publisher members ----
    bool FListingNews = false;     // the News button's list request is running
    bool FCheckingUpdates = false; // an update check is running
    void OfferUpdate(const QByteArray& VersionText);
};
