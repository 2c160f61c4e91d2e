#include "app/FMain.h"

#include "analysis/AnalysisSession.h"
#include "app/FAbout.h"
#include "app/LinkLabel.h"
#include "app/StatusLabel.h"
#include "branding/BrandSettingsFile.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/FileDialog.h"
#include "util/Platform.h"
#include "util/SafeHtmlView.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <utility>
#include <vector>

const char AppVersion[] = "2.0";

TfrmMain* TfrmMain::frmMain = nullptr;

namespace {

const QByteArray DesignLinkUrl = "http://www.google.com/";

// A bar of fixed height whose children sit at fixed places; some keep their distance to the
// right edge when the bar is resized.
class TFixedBar : public QWidget {
public:
    TFixedBar(const QString& Name, int Height, QWidget* Parent) : QWidget(Parent)
    {
        setObjectName(Name);
        setAttribute(Qt::WA_StyledBackground);
        setFixedHeight(Height);
    }

    // Keeps Child's right edge RightMargin pixels from the bar's right edge.
    void AnchorRight(QWidget* Child, int RightMargin)
    {
        FRightAnchored.emplace_back(Child, RightMargin);
        PlaceRightAnchored();
    }

protected:
    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        PlaceRightAnchored();
    }

private:
    void PlaceRightAnchored()
    {
        for (const auto& [child, margin] : FRightAnchored)
            if (child) child->move(width() - margin - child->width(), child->y());
    }

    std::vector<std::pair<QWidget*, int>> FRightAnchored;
};

QPushButton* MakeButton(const QString& Name, const QString& Caption, QRect Geometry, QWidget* Parent)
{
    auto* button = new QPushButton(Parent);
    button->setObjectName(Name);
    button->setText(Caption);
    button->setGeometry(Geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QToolButton* MakeIconButton(const QString& Name, const QString& Hint, QStyle::StandardPixmap Icon, QWidget* Parent)
{
    auto* button = new QToolButton(Parent);
    button->setObjectName(Name);
    button->setToolTip(Hint);
    button->setIcon(Parent->style()->standardIcon(Icon));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->resize(41, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A caption left of a spin edit. The caption starts at X; a font wider than the design is made
// smaller so that the caption still ends before the spin edit.
QLabel* MakeSpinCaption(const QString& Caption, int X, int SpinX, QWidget* Parent)
{
    auto* label = new QLabel(Caption, Parent);
    const int room = SpinX - X - 3;
    QFont font = label->font();
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    while (QFontMetrics(font).horizontalAdvance(Caption) > room && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    label->setGeometry(X, 8, room, 20);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QSpinBox* MakeSpinEdit(const QString& Name, int X, QWidget* Parent)
{
    auto* spin = new QSpinBox(Parent);
    spin->setObjectName(Name);
    spin->setRange(INT_MIN, INT_MAX); // no limits
    spin->setSingleStep(1);
    spin->setValue(0);
    spin->setGeometry(X, 8, 49, 20);
    return spin;
}

QLabel* MakeStatusPanel(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* panel = new TStatusLabel(Text, Parent);
    panel->setObjectName(Name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return panel;
}

} // namespace

// ---- FormCreate -------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent), msgMain(this)
{
    frmMain = this;
    RemoveStaleBrandCopies(ExecutableFolder()); // a crash may have left brand values in the clear
    CreateSearchClient();
    CreatePublisherClient();

    setWindowTitle(QStringLiteral("Vantorel"));
    // The built-in skin: a compact 11-pixel font, as the fixed layout of the bars expects.
    QFont compact = QApplication::font();
    compact.setPixelSize(11);
    QApplication::setFont(compact);
    ApplyStyleSheet(BuiltInStyleSheet());
    CreateComponents();
    CreateProjectControls();
    CreateVolumeControls();
    CreateHistoryControls();
    resize(890, 591);
    CentreOnScreen(*this);

    gifBanner->setGeometry(imgBanner->geometry());
    LoadBrandSettings();
    if (BrandSettings.WelcomePage.isEmpty()) Timer1->start();
    LoadDelaySettings();
    LoadEngineSettings();
    FConstructed = true;
}

TfrmMain::~TfrmMain() // FormDestroy
{
    delete bsSkinOpenDialog1;
    delete bsSkinSaveDialog1;
    delete dlgOpenVolumes;
    delete dlgOpenProject;
    delete dlgSaveProject;
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::CreateComponents()
{
    pgcPrinc = new QStackedWidget(this);
    pgcPrinc->setObjectName(QStringLiteral("pgcPrinc"));
    setCentralWidget(pgcPrinc);
    pgcPrinc->addWidget(CreateWelcomePage());
    pgcPrinc->addWidget(CreateMainPage());

    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);

    const QString textFilter = QStringLiteral("Text files(*.txt)|*.txt|All files(*.*)|*.*");
    bsSkinOpenDialog1 = new TFileDialog(TFileDialog::Mode::Open, this);
    bsSkinOpenDialog1->Title = QStringLiteral("Open file");
    bsSkinOpenDialog1->Filter = textFilter;
    bsSkinOpenDialog1->InitialDir = ExecutableFolder();
    bsSkinOpenDialog1->StartsInUserFolder = true;
    bsSkinSaveDialog1 = new TFileDialog(TFileDialog::Mode::Save, this);
    bsSkinSaveDialog1->Title = QStringLiteral("Save file");
    bsSkinSaveDialog1->Filter = textFilter;
    bsSkinSaveDialog1->InitialDir = ProgramDataFolder();
    bsSkinSaveDialog1->StartsInUserFolder = true;
    bsSkinSaveDialog1->AcceptFileName = IsAcceptableSaveName;
    bsSkinSaveDialog1->AdjustFileName = [](const QString& Name) {
        return ApplyDefaultExtension(Name, QStringLiteral("csv"));
    };
}

QWidget* TfrmMain::CreateWelcomePage()
{
    stsWelcome = new QWidget;
    stsWelcome->setObjectName(QStringLiteral("stsWelcome"));
    stsWelcome->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(stsWelcome);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    prfWelcome = new TSafeHtmlView(stsWelcome);
    prfWelcome->setObjectName(QStringLiteral("prfWelcome"));
    layout->addWidget(prfWelcome, 1);

    auto* bottom = new TFixedBar(QStringLiteral("panWelcomeBar"), 39, stsWelcome);
    bsSkinButton1 =
        MakeButton(QStringLiteral("bsSkinButton1"), QStringLiteral("Thanks, just show me the main application"),
                   QRect(256, 9, 265, 20), bottom);
    bsSkinButton1->setDefault(true);
    bsSkinButton1->setFocusPolicy(Qt::StrongFocus);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TfrmMain::bsSkinButton1Click);
    // A main window has no default button of its own: Enter on the welcome page presses it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), stsWelcome);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, bsSkinButton1, &QPushButton::click);
    }
    layout->addWidget(bottom);
    return stsWelcome;
}

QWidget* TfrmMain::CreateMainPage()
{
    stsMain = new QWidget;
    stsMain->setObjectName(QStringLiteral("stsMain"));
    stsMain->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(stsMain);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(CreateTopBar());

    panBanner = new QFrame(stsMain);
    panBanner->setObjectName(QStringLiteral("panBanner"));
    panBanner->setFixedHeight(65);
    imgBanner = new QLabel(panBanner);
    imgBanner->setObjectName(QStringLiteral("imgBanner"));
    imgBanner->setGeometry(0, 0, 468, 60);
    gifBanner = new QLabel(panBanner);
    gifBanner->setObjectName(QStringLiteral("gifBanner"));
    // The bar gets its size also while the welcome page is shown and when the main page comes up,
    // without a resize of the window; its own resize re-centres the banner.
    panBanner->installEventFilter(this);
    imgBanner->installEventFilter(this);
    gifBanner->installEventFilter(this);
    layout->addWidget(panBanner);

    layout->addWidget(CreateCommandBar());

    FKeywords = new TKeywordModel(this);
    FKeywords->SetWeakSites(LoadWeakSites(PerUserDataFolder()));
    lvwResults = new TResultsGrid(FKeywords, stsMain);
    lvwResults->setObjectName(QStringLiteral("lvwResults"));
    layout->addWidget(lvwResults, 1);
    CreateResultsMenu();

    layout->addWidget(CreateSelectionBar());
    layout->addWidget(CreateLinkBar());
    layout->addWidget(CreateStatusBar());
    CreateScoreControls();
    CreateSuggestControls();
    return stsMain;
}

QWidget* TfrmMain::CreateTopBar()
{
    auto* bar = new TFixedBar(QStringLiteral("bsSkinPanel1"), 43, stsMain);
    bsSkinPanel1 = bar;
    btnMakeMoney = MakeButton(QStringLiteral("btnMakeMoney"), QStringLiteral("Make Money"), QRect(8, 11, 125, 20), bar);
    btnAbout = MakeButton(QStringLiteral("btnAbout"), QStringLiteral("About"), QRect(140, 11, 125, 20), bar);
    btnNews =
        MakeIconButton(QStringLiteral("btnNews"), QStringLiteral("Check News"), QStyle::SP_FileDialogInfoView, bar);
    btnUpdate =
        MakeIconButton(QStringLiteral("btnUpdate"), QStringLiteral("Check Updates"), QStyle::SP_BrowserReload, bar);
    btnHelp = MakeIconButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), QStyle::SP_MessageBoxQuestion, bar);
    const int top = (43 - 34) / 2;
    for (QToolButton* button : {btnNews, btnUpdate, btnHelp}) button->move(0, top);
    bar->AnchorRight(btnHelp, 4);
    bar->AnchorRight(btnUpdate, 4 + 41);
    bar->AnchorRight(btnNews, 4 + 2 * 41);

    CreateEngineChoice(bar);

    connect(btnMakeMoney, &QPushButton::clicked, this, &TfrmMain::btnMakeMoneyClick);
    connect(btnAbout, &QPushButton::clicked, this, &TfrmMain::btnAboutClick);
    connect(btnNews, &QToolButton::clicked, this, &TfrmMain::btnNewsClick);
    connect(btnUpdate, &QToolButton::clicked, this, &TfrmMain::btnUpdateClick);
    connect(btnHelp, &QToolButton::clicked, this, &TfrmMain::btnHelpClick);
    return bar;
}

QWidget* TfrmMain::CreateCommandBar()
{
    auto* bar = new TFixedBar(QStringLiteral("bsSkinPanel4"), 37, stsMain);
    bsSkinPanel4 = bar;
    const auto commandButton = [bar](const char* Name, const char* Caption, int X) {
        return MakeButton(QString::fromLatin1(Name), QString::fromLatin1(Caption), QRect(X, 5, 96, 25), bar);
    };
    btnAddItems = commandButton("btnAddItems", "Add Items", 9);
    btnImportItems = commandButton("btnImportItems", "Import Items", 109);
    btnSearch = commandButton("btnSearch", "Analyze", 209);
    btnStop = commandButton("btnStop", "Stop", 309);
    btnExportAll = commandButton("btnExportAll", "Export", 409);
    MakeSpinCaption(QStringLiteral("Delay Interval:"), 528, 608, bar);
    speDelays = MakeSpinEdit(QStringLiteral("speDelays"), 608, bar);
    MakeSpinCaption(QStringLiteral("100 Searches Delay Interval:"), 680, 824, bar);
    spe100Delays = MakeSpinEdit(QStringLiteral("spe100Delays"), 824, bar);

    connect(btnAddItems, &QPushButton::clicked, this, &TfrmMain::btnAddItemsClick);
    connect(btnImportItems, &QPushButton::clicked, this, &TfrmMain::btnImportItemsClick);
    connect(btnSearch, &QPushButton::clicked, this, &TfrmMain::btnSearchClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    connect(btnExportAll, &QPushButton::clicked, this, &TfrmMain::btnExportAllClick);
    connect(speDelays, &QSpinBox::valueChanged, this, &TfrmMain::speDelaysChange);
    connect(spe100Delays, &QSpinBox::valueChanged, this, &TfrmMain::speDelaysChange);
    return bar;
}

QWidget* TfrmMain::CreateSelectionBar()
{
    auto* bar = new TFixedBar(QStringLiteral("bsSkinPanel2"), 37, stsMain);
    bsSkinPanel2 = bar;
    const auto selectionButton = [bar](const char* Name, const char* Caption, int X) {
        return MakeButton(QString::fromLatin1(Name), QString::fromLatin1(Caption), QRect(X, 6, 100, 25), bar);
    };
    btnSelectAll = selectionButton("btnSelectAll", "Select All", 5);
    btnClearSell = selectionButton("btnClearSell", "Clear Selection", 109);
    btnDelSel = selectionButton("btnDelSel", "Delete Selected", 213);
    btnDelAll = selectionButton("btnDelAll", "Delete All", 317);
    connect(btnSelectAll, &QPushButton::clicked, this, &TfrmMain::btnSelectAllClick);
    connect(btnClearSell, &QPushButton::clicked, this, &TfrmMain::btnClearSellClick);
    connect(btnDelSel, &QPushButton::clicked, this, &TfrmMain::btnDelSelClick);
    connect(btnDelAll, &QPushButton::clicked, this, &TfrmMain::btnDelAllClick);
    return bar;
}

QWidget* TfrmMain::CreateLinkBar()
{
    auto* bar = new TFixedBar(QStringLiteral("panLinks"), 36, stsMain);
    panLinks = bar;
    lblLink1URL = new TLinkLabel(QStringLiteral("Google"), DesignLinkUrl, bar);
    lblLink1URL->setObjectName(QStringLiteral("lblLink1URL"));
    lblLink2URL = new TLinkLabel(QStringLiteral("Google"), DesignLinkUrl, bar);
    lblLink2URL->setObjectName(QStringLiteral("lblLink2URL"));
    lblLink2URL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (TLinkLabel* label : {lblLink1URL, lblLink2URL}) {
        label->adjustSize();
        label->move(13, (36 - label->height()) / 2);
    }
    bar->AnchorRight(lblLink2URL, 13);
    return bar;
}

QWidget* TfrmMain::CreateStatusBar()
{
    auto* bar = new QWidget(stsMain);
    bar->setObjectName(QStringLiteral("panStatus"));
    bar->setFixedHeight(17);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    MainStatusPanel = MakeStatusPanel(QStringLiteral("MainStatusPanel"), QString(), bar);
    // It takes the room the other panels leave and cuts a long text in the middle, rather than
    // widening the window or pushing the item count and the gauge out of sight.
    MainStatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SecondStatusPanel = MakeStatusPanel(QStringLiteral("SecondStatusPanel"), QStringLiteral("0 item listed"), bar);
    SecondStatusPanel->setFixedWidth(137);
    // The outcomes of the last run ("18 counted, 5 blocked"); hidden until a run has one.
    OutcomeStatusPanel = MakeStatusPanel(QStringLiteral("OutcomeStatusPanel"), QString(), bar);
    OutcomeStatusPanel->hide();
    MainGauge = new QProgressBar(bar);
    MainGauge->setObjectName(QStringLiteral("MainGauge"));
    MainGauge->setRange(0, 100);
    MainGauge->setValue(0);
    MainGauge->setFormat(QStringLiteral("%p%"));
    MainGauge->setTextVisible(true);
    MainGauge->setAlignment(Qt::AlignCenter);
    MainGauge->setFixedWidth(146);
    layout->addWidget(MainStatusPanel, 1);
    layout->addWidget(OutcomeStatusPanel);
    layout->addWidget(SecondStatusPanel);
    layout->addWidget(MainGauge);
    ConnectOutcomePanel();
    return bar;
}

// ---- look -------------------------------------------------------------------------------------

QString TfrmMain::BuiltInStyleSheet()
{
    return QStringLiteral(R"(
QWidget#stsMain, QWidget#stsWelcome { background: #eef1f5; }
QWidget#bsSkinPanel1, QWidget#bsSkinPanel4, QWidget#bsSkinPanel2, QWidget#panLinks, QWidget#panWelcomeBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8fafc, stop:1 #dde4ee);
    border-top: 1px solid #ffffff; border-bottom: 1px solid #b6c1d0;
}
QFrame#panBanner { background: #ffffff; border-bottom: 1px solid #b6c1d0; }
QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e3e9f1);
    border: 1px solid #98a7bb; border-radius: 3px; padding: 0 6px; color: #1c2633;
}
QPushButton:hover { background: #eaf2fd; border-color: #5b8ed6; }
QPushButton:pressed { background: #d2e1f6; }
QPushButton:default { border-color: #3c72c2; }
QPushButton:disabled { color: #8a95a3; }
QToolButton { border: 1px solid transparent; border-radius: 4px; background: transparent; }
QToolButton:hover { border-color: #98a7bb; background: #eaf2fd; }
QToolButton:pressed { background: #d2e1f6; }
QHeaderView::section {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #e2e8f0);
    border: none; border-right: 1px solid #b6c1d0; border-bottom: 1px solid #b6c1d0;
    padding: 0 4px; color: #1c2633;
}
QHeaderView::section:hover { background: #dcE8f9; }
QTableView { background: #ffffff; gridline-color: #d5dbe3; border: 1px solid #b6c1d0; }
QLabel#MainStatusPanel, QLabel#SecondStatusPanel, QLabel#OutcomeStatusPanel {
    background: #f3f5f8; border: 1px solid #a8b3c2; padding: 0 4px; color: #1c2633;
}
QProgressBar { background: #f3f5f8; border: 1px solid #a8b3c2; color: #1c2633; }
QProgressBar::chunk { background: #74a3e2; }
TLinkLabel { color: #1a4fa0; }
)");
}

void TfrmMain::ApplyStyleSheet(const QString& StyleSheet)
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(StyleSheet);
}

// ---- lifecycle --------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TfrmMain::FormShow()
{
    for (int page = 0; page < pgcPrinc->count(); ++page) {
        pgcPrinc->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    pgcPrinc->setCurrentIndex(0);
    if (!BrandSettings.WelcomePage.isEmpty()) {
        pgcPrinc->setCurrentIndex(0);
        prfWelcome->setHtml(BytesToDisplay(BrandSettings.WelcomePage));
        bsSkinButton1->setFocus();
    } else if (stsWelcome) {
        pgcPrinc->removeWidget(stsWelcome);
        delete stsWelcome; // with the controls on it; the main page becomes page 0
        stsWelcome = nullptr;
        prfWelcome = nullptr;
        bsSkinButton1 = nullptr;
    }
    pgcPrinc->setCurrentIndex(0);
    CentreBanner();
}

void TfrmMain::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    FormResize();
}

void TfrmMain::FormResize() { CentreBanner(); }

void TfrmMain::CentreBanner()
{
    // Both controls, whether visible or not.
    for (QLabel* banner : {imgBanner, gifBanner})
        banner->move(CentredOffset(panBanner->width(), banner->width()),
                     CentredOffset(panBanner->height(), banner->height()));
}

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    FormClose();
    Event->accept();
}

void TfrmMain::FormClose()
{
    DisconnectPublisherClient();
    Session().RequestAbort();
    FImportStopRequested = true;
    QCoreApplication::processEvents();
}

void TfrmMain::bsSkinButton1Click()
{
    pgcPrinc->setCurrentWidget(stsMain);
    if (!BrandSettings.WelcomePage.isEmpty()) Timer1->start();
}

void TfrmMain::Timer1Timer()
{
    Timer1->stop();
    CheckForNewMessage();
    CheckForUpdates(true);
}

void TfrmMain::ShowError(const QString& Text) { msgMain.MessageDlg(Text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK); }

void TfrmMain::ShowErrorOverWindow(const QString& Text)
{
    if (FConstructed) return ShowError(Text);
    // At start the box waits for the event loop, which shows the window first.
    QTimer::singleShot(0, this, [this, Text] { ShowError(Text); });
}

void TfrmMain::btnAboutClick()
{
    TfrmAbout about(BrandSettings, this);
    about.exec();
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == panBanner && Event->type() == QEvent::Resize) CentreBanner();
    if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (Watched == imgBanner) imgBannerClick();
        if (Watched == gifBanner) gifBannerClick();
    }
    return QMainWindow::eventFilter(Watched, Event);
}
