// The main window driven through its handlers: layout, start-up, keyword list commands, import,
// export, delay settings, the grid's sorting, selection and link cells, the About box and the Add
// Items dialog. Message boxes and file dialogs are answered through their test hooks.

#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "analysis/AnalysisSession.h"
#include "app/FAbout.h"
#include "app/FMain.h"
#include "app/LinkLabel.h"
#include "keywords/FAddKeywords.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/Platform.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>

Q_DECLARE_METATYPE(TModalResult)

namespace {

// Makes Folder readable but not writable, for everyone (see TUnprivileged).
void MakeReadOnlyFolder(const QString& Folder)
{
    QVERIFY(QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

QString Shown(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts.join(QLatin1Char('|'));
}

QByteArrayList Captions(const TKeywordModel& Model)
{
    QByteArrayList captions;
    for (int row = 0; row < Model.RowCount(); ++row) captions.append(Model.CellText(row, 0));
    return captions;
}

// The colour the grid draws an unselected link cell's text and underline in.
const QColor LinkColour(0, 0, 192);

// The longest horizontal run of pixels of exactly Colour in Image.
int LongestRunOf(const QImage& Image, const QColor& Colour)
{
    int longest = 0;
    for (int y = 0; y < Image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < Image.width(); ++x) {
            run = Image.pixelColor(x, y).rgb() == Colour.rgb() ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

const QByteArray CsvHeader = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\","
                             "\"InTitle Results\",\"AllInTitle Results\",\"Google Ads Results\"\r\n";

} // namespace

class TestMainWindow : public QObject, private TWindowFixture {
    Q_OBJECT

private:
    QString Folder() const { return FDir->path() + QLatin1Char('/'); }
    TfrmMain& Window() { return ShowWindow(); }
    TKeywordModel& Model() { return *Window().FKeywords; }
    void AddRows(const QByteArrayList& Captions) { Model().AppendKeywords(Captions); }
    void SelectRows(const QList<int>& Rows)
    {
        for (int row : Rows) Model().SetSelected(row, true);
    }
    QPoint CellCentre(int Row, int Column)
    {
        return Window().findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(Row, Column)).center();
    }

private slots:
    void init();
    void cleanup();

    // layout and start-up
    void controls_data();
    void controls();
    void startState();
    void welcomePage();
    void bannerOffset_data();
    void bannerOffset();
    void bannerCentredOnResize();
    void closeWithoutDownload();
    void scoreColumnsInSightWithTheKeywords_data();
    void scoreColumnsInSightWithTheKeywords();

    // keyword list commands
    void deleteCommands_data();
    void deleteCommands();
    void selectAndClear();
    void importThroughDialog_data();
    void importThroughDialog();
    void importUnreadableFile();
    void importCancelledAndFolders();

    // export
    void exportMessages_data();
    void exportMessages();
    void exportSelectedRows();
    void exportFileNames_data();
    void exportFileNames();
    void exportFailureKeepsPreviousFile();

    // delay settings
    void delayLoad_data();
    void delayLoad();
    void delayChangesSaved();
    void delayLoadUnwritableKeepsValues();
    void delaySaveFailureShowsError();

    // grid
    void headerClickSorts();
    void draggedHeaderKeepsColumnIndexes();
    void mouseAndKeyboardSelection();
    void linkCells();
    void linkCellOpensOnlyWebAddresses_data();
    void linkCellOpensOnlyWebAddresses();

    // dialogs
    void fileDialogFilters_data();
    void fileDialogFilters();
    void aboutBoxWithoutBrand();
    void aboutBoxTexts();
    void addItems_data();
    void addItems();
    void addItemsEmptyStaysOpen();
    void addItemsWrappedLine();
};

void TestMainWindow::init()
{
    TWindowFixtureOptions options;
    options.TakeMessagesAfterTest = false;
    options.AfterWindowClosed = [] {
        SetDesktopOpenerForTesting({});
        TFileDialog::ClearNextFileNames();
    };
    // Some tests take the folder's write permission away.
    options.BeforeFolderRemoved = [this] {
        QFile::setPermissions(FDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    SetUpWindowFixture(options);
}

void TestMainWindow::cleanup() { TearDownWindowFixture(); }

// ---- layout and start-up ----------------------------------------------------------------------

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("Make Money") << "btnMakeMoney"
                                << "Make Money" << QRect(8, 11, 125, 20);
    QTest::newRow("About") << "btnAbout"
                           << "About" << QRect(140, 11, 125, 20);
    QTest::newRow("Add Items") << "btnAddItems"
                               << "Add Items" << QRect(9, 5, 96, 25);
    QTest::newRow("Import Items") << "btnImportItems"
                                  << "Import Items" << QRect(109, 5, 96, 25);
    QTest::newRow("Analyze") << "btnSearch"
                             << "Analyze" << QRect(209, 5, 96, 25);
    QTest::newRow("Stop") << "btnStop"
                          << "Stop" << QRect(309, 5, 96, 25);
    QTest::newRow("Export") << "btnExportAll"
                            << "Export" << QRect(409, 5, 96, 25);
    QTest::newRow("Select All") << "btnSelectAll"
                                << "Select All" << QRect(5, 6, 100, 25);
    QTest::newRow("Clear Selection") << "btnClearSell"
                                     << "Clear Selection" << QRect(109, 6, 100, 25);
    QTest::newRow("Delete Selected") << "btnDelSel"
                                     << "Delete Selected" << QRect(213, 6, 100, 25);
    QTest::newRow("Delete All") << "btnDelAll"
                                << "Delete All" << QRect(317, 6, 100, 25);
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    auto* button = Window().findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->geometry(), geometry);
}

void TestMainWindow::startState()
{
    TfrmMain& window = Window();
    QCOMPARE(TfrmMain::frmMain, &window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantorel"));
    QCOMPARE(window.centralWidget()->size(), QSize(890, 591));

    // Without brand settings the welcome page is gone and the main page is the only page.
    QCOMPARE(window.findChild<QStackedWidget*>("pgcPrinc")->count(), 1);
    QCOMPARE(window.findChild<QStackedWidget*>("pgcPrinc")->currentWidget(), window.findChild<QWidget*>("stsMain"));
    QVERIFY(!window.findChild<QWidget*>("stsWelcome"));

    // Bars from top to bottom with their heights.
    const QList<QPair<QWidget*, int>> bars = {{window.findChild<QWidget*>("bsSkinPanel1"), 43},
                                              {window.findChild<QFrame*>("panBanner"), 65},
                                              {window.findChild<QWidget*>("bsSkinPanel4"), 37},
                                              {window.findChild<QWidget*>("bsSkinPanel2"), 37},
                                              {window.findChild<QWidget*>("panLinks"), 36},
                                              {window.findChild<QLabel*>("MainStatusPanel")->parentWidget(), 17}};
    int previousBottom = -1;
    for (const auto& [bar, height] : bars) {
        QCOMPARE(bar->height(), height);
        QCOMPARE(bar->width(), 890);
        QVERIFY(bar->y() > previousBottom);
        previousBottom = bar->y();
    }
    QVERIFY(window.findChild<TResultsGrid*>("lvwResults")->y() > window.findChild<QWidget*>("bsSkinPanel4")->y() &&
            window.findChild<TResultsGrid*>("lvwResults")->y() < window.findChild<QWidget*>("bsSkinPanel2")->y());

    // Icon buttons at the right edge, left to right, with their hints.
    QCOMPARE(window.findChild<QToolButton*>("btnNews")->toolTip(), QStringLiteral("Check News"));
    QCOMPARE(window.findChild<QToolButton*>("btnUpdate")->toolTip(), QStringLiteral("Check Updates"));
    QCOMPARE(window.findChild<QToolButton*>("btnHelp")->toolTip(), QStringLiteral("Help"));
    QCOMPARE(window.findChild<QToolButton*>("btnHelp")->geometry().right(), 890 - 4 - 1);
    QVERIFY(window.findChild<QToolButton*>("btnNews")->x() < window.findChild<QToolButton*>("btnUpdate")->x() &&
            window.findChild<QToolButton*>("btnUpdate")->x() < window.findChild<QToolButton*>("btnHelp")->x());
    QCOMPARE(window.findChild<QToolButton*>("btnHelp")->size(), QSize(41, 34));

    // Spin edits: whole numbers without limits, starting at 0.
    for (QSpinBox* spin : {window.findChild<QSpinBox*>("speDelays"), window.findChild<QSpinBox*>("spe100Delays")}) {
        QCOMPARE(spin->value(), 0);
        QCOMPARE(spin->minimum(), INT_MIN);
        QCOMPARE(spin->maximum(), INT_MAX);
        QCOMPARE(spin->size(), QSize(49, 20));
    }
    QCOMPARE(window.findChild<QSpinBox*>("speDelays")->x(), 608);
    QCOMPARE(window.findChild<QSpinBox*>("spe100Delays")->x(), 824);

    // Status bar.
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QString());
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("0 item listed"));
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->width(), 137);
    QCOMPARE(window.findChild<QProgressBar*>("MainGauge")->width(), 146);
    QCOMPARE(window.findChild<QProgressBar*>("MainGauge")->value(), 0);
    QCOMPARE(window.findChild<QProgressBar*>("MainGauge")->text(), QStringLiteral("0%"));

    // Link labels at design.
    QCOMPARE(window.findChild<TLinkLabel*>("lblLink1URL")->text(), QStringLiteral("Google"));
    QCOMPARE(window.findChild<TLinkLabel*>("lblLink1URL")->Url, QByteArray("http://www.google.com/"));
    QCOMPARE(window.findChild<TLinkLabel*>("lblLink1URL")->x(), 13);
    QCOMPARE(window.findChild<TLinkLabel*>("lblLink2URL")->geometry().right(), 890 - 13 - 1);

    // The grid's columns.
    const QStringList captions = {"Keyword",         "Total Results",      "InUrl Results",     "InAnchor Results",
                                  "InTitle Results", "AllInTitle Results", "Google Ads Results"};
    QHeaderView* header = window.findChild<TResultsGrid*>("lvwResults")->horizontalHeader();
    QCOMPARE(header->count(), 7);
    for (int column = 0; column < 7; ++column) {
        QCOMPARE(Model().headerData(column, Qt::Horizontal).toString(), captions[column]);
        QCOMPARE(header->sectionSize(column), column == 0 ? 180 : 110);
    }
    QCOMPARE(header->height(), 13);
    QVERIFY(header->sectionsMovable());
    AddRows({"a"});
    QCOMPARE(window.findChild<TResultsGrid*>("lvwResults")->rowHeight(0), 20);

    // The startup timer is armed (no welcome page) and fires once, after 2 s.
    QVERIFY(window.Timer1->isActive());
    QCOMPARE(window.Timer1->interval(), 2000);
    QVERIFY(window.Timer1->isSingleShot());
    window.Timer1Timer();
    QVERIFY(!window.Timer1->isActive());
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMainWindow::scoreColumnsInSightWithTheKeywords_data()
{
    QTest::addColumn<int>("rows"); // enough for a vertical scroll bar, or not
    QTest::newRow("a few rows") << 3;
    QTest::newRow("rows beyond the grid's height") << 60;
}

void TestMainWindow::scoreColumnsInSightWithTheKeywords()
{
    // At the window's own size (890 x 591) the grid is narrower than its nine columns.
    QFETCH(int, rows);
    TfrmMain& window = Window();
    TResultsGrid* grid = window.findChild<TResultsGrid*>("lvwResults");
    TResultsHeader* header = grid->Header();
    QByteArrayList keywords;
    for (int i = 0; i < rows; ++i) keywords.append("keyword " + QByteArray::number(i));
    AddRows(keywords);
    Model().SetSubItem(0, TKeywordModel::colAllInTitle - 1, "12");
    Model().SetVolume(0, 140); // the score columns appear
    QCOMPARE(Model().columnCount(), TKeywordModel::ColumnCountWithScore);
    for (int column = 0; column < 7; ++column) QCOMPARE(header->sectionSize(column), column == 0 ? 180 : 110);
    const int width = grid->viewport()->width();
    QVERIFY2(header->length() > width, qPrintable(QString::number(width)));

    // The grid turns to the score columns: both lie wholly inside the viewport...
    const auto inSight = [&](int Column) {
        const int left = header->sectionViewportPosition(Column);
        return left >= header->FrozenWidth() && left + header->sectionSize(Column) <= width;
    };
    QTRY_VERIFY(inSight(TKeywordModel::colVolume) && inSight(TKeywordModel::colKgr));
    // ...and the keywords stay at the left, where clicks and tooltips find them.
    QCOMPARE(header->FrozenWidth(), 180);
    const int y = grid->rowViewportPosition(0) + 5;
    QCOMPARE(grid->indexAt(QPoint(90, y)), Model().index(0, TKeywordModel::colKeyword));
    QCOMPARE(grid->visualRect(Model().index(0, TKeywordModel::colKeyword)).left(), 0);
    QCOMPARE(grid->indexAt(QPoint(header->sectionViewportPosition(TKeywordModel::colKgr) + 5, y)),
             Model().index(0, TKeywordModel::colKgr));
    // The keyword column is drawn there, not the column beneath it.
    grid->viewport()->repaint();
    const QImage drawn = grid->viewport()->grab(QRect(0, grid->rowViewportPosition(0), 180, 20)).toImage();
    const QImage plain = [&] {
        grid->horizontalScrollBar()->setValue(0);
        grid->viewport()->repaint();
        return grid->viewport()->grab(QRect(0, grid->rowViewportPosition(0), 180, 20)).toImage();
    }();
    // The same cell, but for the darker edge where the columns pass beneath.
    int differing = 0;
    for (int x = 0; x < 178; ++x)
        for (int yy = 0; yy < 19; ++yy) differing += drawn.pixel(x, yy) != plain.pixel(x, yy) ? 1 : 0;
    QCOMPARE(differing, 0);
    QCOMPARE(header->FrozenWidth(), 0); // at the left end the column stands in its own place

    // Scrolled all the way: the keyword header still sorts by keyword.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(60, header->height() / 2));
    QCOMPARE(Model().SortColumn(), int(TKeywordModel::colKeyword));
    // Going to a keyword cell by keyboard keeps the grid where it is.
    const int scrolled = grid->horizontalScrollBar()->value();
    grid->setCurrentIndex(Model().index(rows - 1, TKeywordModel::colKeyword));
    QCOMPARE(grid->horizontalScrollBar()->value(), scrolled);
    // A result cell scrolled to is not left beneath the keywords.
    grid->scrollTo(Model().index(0, TKeywordModel::colTotal));
    QVERIFY(header->sectionViewportPosition(TKeywordModel::colTotal) >= header->FrozenWidth());
}

void TestMainWindow::welcomePage()
{
    auto window = std::make_unique<TfrmMain>();
    window->Timer1->stop();
    window->BrandSettings.WelcomePage = "<html><body><p>Welcome aboard</p></body></html>";
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QCOMPARE(window->findChild<QStackedWidget*>("pgcPrinc")->count(), 2);
    QCOMPARE(window->findChild<QStackedWidget*>("pgcPrinc")->currentWidget(),
             window->findChild<QWidget*>("stsWelcome"));
    QVERIFY(window->findChild<QTextBrowser*>("prfWelcome")->toPlainText().contains(QStringLiteral("Welcome aboard")));
    QVERIFY(window->findChild<QTextBrowser*>("prfWelcome")->isReadOnly());
    QCOMPARE(window->findChild<QPushButton*>("bsSkinButton1")->text(),
             QStringLiteral("Thanks, just show me the main application"));
    QCOMPARE(window->findChild<QPushButton*>("bsSkinButton1")->geometry(), QRect(256, 9, 265, 20));
    QVERIFY(!window->Timer1->isActive()); // no checks while the user stays on the welcome page

    QTest::mouseClick(window->findChild<QPushButton*>("bsSkinButton1"), Qt::LeftButton);
    QCOMPARE(window->findChild<QStackedWidget*>("pgcPrinc")->currentWidget(), window->findChild<QWidget*>("stsMain"));
    QVERIFY(window->Timer1->isActive());
}

void TestMainWindow::bannerOffset_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("offset");

    QTest::newRow("10 and 5: each halved first") << 10 << 5 << 3;
    QTest::newRow("101 and 50") << 101 << 50 << 25;
    QTest::newRow("control wider than panel") << 100 << 150 << -25;
    QTest::newRow("both odd") << 11 << 7 << 2;
    QTest::newRow("same size") << 65 << 65 << 0;
}

void TestMainWindow::bannerOffset()
{
    QFETCH(int, panel);
    QFETCH(int, control);
    QFETCH(int, offset);
    QCOMPARE(TfrmMain::CentredOffset(panel, control), offset);

    // Both banner controls, the hidden one too, in both directions.
    TfrmMain& window = Window();
    window.findChild<QLabel*>("gifBanner")->hide();
    window.findChild<QFrame*>("panBanner")->setFixedSize(panel, panel);
    window.findChild<QLabel*>("imgBanner")->resize(control, control);
    window.findChild<QLabel*>("gifBanner")->resize(control, control);
    window.CentreBanner();
    QCOMPARE(window.findChild<QLabel*>("imgBanner")->pos(), QPoint(offset, offset));
    QCOMPARE(window.findChild<QLabel*>("gifBanner")->pos(), QPoint(offset, offset));
}

void TestMainWindow::bannerCentredOnResize()
{
    TfrmMain& window = Window();
    QCOMPARE(window.findChild<QLabel*>("gifBanner")->geometry().size(),
             window.findChild<QLabel*>("imgBanner")->geometry().size());
    window.findChild<QLabel*>("gifBanner")->hide();
    window.findChild<QLabel*>("gifBanner")->resize(100, 40);
    window.resize(1001, 640);
    QTRY_COMPARE(window.findChild<QFrame*>("panBanner")->width(), 1001);
    QCOMPARE(window.findChild<QLabel*>("imgBanner")->x(),
             1001 / 2 - window.findChild<QLabel*>("imgBanner")->width() / 2);
    QCOMPARE(window.findChild<QLabel*>("gifBanner")->pos(), QPoint(500 - 50, 32 - 20));
}

void TestMainWindow::closeWithoutDownload()
{
    TfrmMain& window = Window();
    QVERIFY(window.close());
    QVERIFY(window.Session().State().FAbortRequested);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

// ---- keyword list commands --------------------------------------------------------------------

void TestMainWindow::deleteCommands_data()
{
    QTest::addColumn<bool>("deleteAll");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<TModalResult>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::addColumn<QString>("countText");

    const QString none = QStringLiteral("There are no items to delete.");
    const QString sureSelected = QStringLiteral("Are you sure to delete the selected item(s)?");
    const QString sureAll = QStringLiteral("Are you sure to delete all?");
    const QByteArrayList five = {"r0", "r1", "r2", "r3", "r4"};
    const QString start = QStringLiteral("0 item listed");

    QTest::newRow("selected, empty grid, OK")
        << false << 0 << QList<int>{} << TModalResult::mrOk << none << QByteArrayList{} << start;
    QTest::newRow("selected, empty grid, Cancel")
        << false << 0 << QList<int>{} << TModalResult::mrCancel << none << QByteArrayList{} << start;
    QTest::newRow("selected rows 1 and 3, OK") << false << 5 << QList<int>{1, 3} << TModalResult::mrOk << sureSelected
                                               << QByteArrayList{"r0", "r2", "r4"} << "3 items listed";
    QTest::newRow("selected rows 1 and 3, Cancel")
        << false << 5 << QList<int>{1, 3} << TModalResult::mrCancel << sureSelected << five << start;
    QTest::newRow("nothing selected, OK rewrites count")
        << false << 5 << QList<int>{} << TModalResult::mrOk << sureSelected << five << "5 items listed";
    QTest::newRow("one of one, OK") << false << 1 << QList<int>{0} << TModalResult::mrOk << sureSelected
                                    << QByteArrayList{} << "0 items listed";
    QTest::newRow("all, empty grid, OK") << true << 0 << QList<int>{} << TModalResult::mrOk << none << QByteArrayList{}
                                         << start;
    QTest::newRow("all, empty grid, Cancel")
        << true << 0 << QList<int>{} << TModalResult::mrCancel << none << QByteArrayList{} << start;
    QTest::newRow("all, OK") << true << 5 << QList<int>{2} << TModalResult::mrOk << sureAll << QByteArrayList{}
                             << "0 items listed";
    QTest::newRow("all, Cancel") << true << 5 << QList<int>{2} << TModalResult::mrCancel << sureAll << five << start;
}

void TestMainWindow::deleteCommands()
{
    QFETCH(bool, deleteAll);
    QFETCH(int, rows);
    QFETCH(QList<int>, selected);
    QFETCH(TModalResult, answer);
    QFETCH(QString, message);
    QFETCH(QByteArrayList, remaining);
    QFETCH(QString, countText);

    TfrmMain& window = Window();
    for (int row = 0; row < rows; ++row) AddRows({"r" + QByteArray::number(row)});
    SelectRows(selected);
    TMessageBox::SetNextAnswers({answer});

    deleteAll ? window.btnDelAllClick() : window.btnDelSelClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Text, message);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtWarning);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOKCancel);
    QCOMPARE(Captions(Model()), remaining);
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), countText);
}

void TestMainWindow::selectAndClear()
{
    TfrmMain& window = Window();
    window.btnSelectAllClick(); // nothing to do on an empty grid
    AddRows({"a", "b", "c"});
    window.btnSelectAllClick();
    QCOMPARE(Model().SelectedCount(), 3);
    window.btnClearSellClick();
    QCOMPARE(Model().SelectedCount(), 0);
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("0 item listed"));
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QString());
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMainWindow::importThroughDialog_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("rows");

    QTest::newRow("four lines, blanks skipped, trailing blanks kept")
        << QByteArray("alpha\r\n\r\n   \r\nbeta  \r\n") << QByteArrayList{"alpha", "beta  "};
    QTest::newRow("tabs and control characters are blank")
        << QByteArray("\t\t\r\n\x01\x1f \r\none\r\n") << QByteArrayList{"one"};
    QTest::newRow("CR only, no final line end") << QByteArray("a\rb\rc") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("text ends at NUL") << QByteArray("a\r\nb\0c\r\nd", 9) << QByteArrayList{"a", "b"};
    QTest::newRow("duplicates and odd bytes kept")
        << QByteArray("x,\"y\"\r\nx,\"y\"\r\n\xff\xfe\r\n") << QByteArrayList{"x,\"y\"", "x,\"y\"", "\xff\xfe"};
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
}

void TestMainWindow::importThroughDialog()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, rows);

    TfrmMain& window = Window();
    AddRows({"existing"});
    const QString path = Folder() + QStringLiteral("keywords.txt");
    QVERIFY(WriteBytes(path, content));
    TFileDialog::SetNextFileName(path);

    window.btnImportItemsClick();

    QCOMPARE(Captions(Model()), QByteArrayList{"existing"} + rows);
    for (int row = 1; row < Model().RowCount(); ++row) {
        QVERIFY(!Model().IsSelected(row));
        for (int column = 1; column < 7; ++column) QCOMPARE(Model().CellText(row, column), QByteArray());
    }
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(),
             QStringLiteral("Total: %1 items listed").arg(rows.size() + 1));
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Items imported successfully!"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMainWindow::importUnreadableFile()
{
    // The chosen file exists but may not be read.
    TfrmMain& window = Window();
    const QString path = Folder() + QStringLiteral("locked.txt");
    QVERIFY(WriteBytes(path, "alpha\r\n"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
    TFileDialog::SetNextFileName(path);
    {
        TUnprivileged user;
        window.btnImportItemsClick();
    }

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtError);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY2(shown[0].Text.contains(QDir::toNativeSeparators(path)), qPrintable(shown[0].Text));
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Importing items..."));
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("0 item listed"));
    QCOMPARE(Model().RowCount(), 0);
}

void TestMainWindow::importCancelledAndFolders()
{
    TfrmMain& window = Window();
    QCOMPARE(QDir(window.bsSkinOpenDialog1->StartFolder()), QDir(Folder())); // first time: the program's folder
    QCOMPARE(window.bsSkinOpenDialog1->Title, QStringLiteral("Open file"));
    QCOMPARE(window.bsSkinOpenDialog1->Filter, QStringLiteral("Text files(*.txt)|*.txt|All files(*.*)|*.*"));

    TFileDialog::SetNextFileName(QString()); // Cancel
    window.btnImportItemsClick();
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QString());

    // A file that vanished after it was chosen: nothing happens, nothing is said.
    window.ImportItems(Folder() + QStringLiteral("gone.txt"));
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QString());
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());

    // Later the dialog opens in the folder of the last file chosen.
    QVERIFY(QDir().mkdir(Folder() + QStringLiteral("lists")));
    const QString path = Folder() + QStringLiteral("lists/k.txt");
    QVERIFY(WriteBytes(path, "k\r\n"));
    TFileDialog::SetNextFileName(path);
    window.btnImportItemsClick();
    QCOMPARE(QDir(window.bsSkinOpenDialog1->StartFolder()), QDir(Folder() + QStringLiteral("lists")));
    QCOMPARE(Captions(Model()), QByteArrayList{"k"});
}

// ---- export -----------------------------------------------------------------------------------

void TestMainWindow::exportMessages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("message");

    QTest::newRow("no rows") << 0 << QList<int>{} << "You don't have any data to save.";
    QTest::newRow("none selected") << 3 << QList<int>{} << "You need to select the items that you want export.";
}

void TestMainWindow::exportMessages()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, selected);
    QFETCH(QString, message);

    TfrmMain& window = Window();
    for (int row = 0; row < rows; ++row) AddRows({"r"});
    SelectRows(selected);
    TFileDialog::SetNextFileName(QStringLiteral("never.csv"));

    window.btnExportAllClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Text, message);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtInformation);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY(!QFile::exists(Folder() + QStringLiteral("never.csv")));
    TFileDialog::ClearNextFileNames();
}

void TestMainWindow::exportSelectedRows()
{
    TfrmMain& window = Window();
    AddRows({"r0", "has,comma", "r2", "say \"hi\"", "r4"});
    Model().SetSubItem(1, 0, "100");
    Model().SetSubItem(1, 5, "7");
    SelectRows({1, 3});

    // Cancel writes nothing.
    TFileDialog::SetNextFileName(QString());
    window.btnExportAllClick();
    QVERIFY(QDir(Folder()).entryList(QDir::Files).isEmpty());

    TFileDialog::SetNextFileName(QStringLiteral("out"));
    window.btnExportAllClick();

    QCOMPARE(window.bsSkinSaveDialog1->Title, QStringLiteral("Export selected data"));
    // The classic type first; the second adds the outcome columns.
    QCOMPARE(window.bsSkinSaveDialog1->Filter,
             QStringLiteral("Comma Delimited Files(*.csv)|*.csv|CSV with status columns(*.csv)|*.csv"));
    QCOMPARE(ReadBytes(Folder() + QStringLiteral("out.csv")),
             CsvHeader + "\"has,comma\",\"100\",\"\",\"\",\"\",\"\",\"7\"\r\n"
                         "\"say \"\"hi\"\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(), QString());
}

void TestMainWindow::exportFileNames_data()
{
    QTest::addColumn<QStringList>("typed"); // the names the user types in turn
    QTest::addColumn<QString>("written");   // empty: nothing is written

    QTest::newRow("extension added") << QStringList{"report"} << "report.csv";
    QTest::newRow("any case kept") << QStringList{"report.CSV"} << "report.CSV";
    QTest::newRow("other extension kept, csv added") << QStringList{"report.txt"} << "report.txt.csv";
    QTest::newRow("a mask is refused, the dialog stays") << QStringList{"*.csv", "report"} << "report.csv";
    QTest::newRow("a mask, then cancel") << QStringList{"re*port"} << "";
}

void TestMainWindow::exportFileNames()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, written);

    TfrmMain& window = Window();
    AddRows({"k"});
    SelectRows({0});
    // A name typed earlier is forgotten: the dialog opens in the program's folder each time.
    window.bsSkinSaveDialog1->FileName = QDir::tempPath() + QStringLiteral("/elsewhere.csv");
    for (const QString& name : typed) TFileDialog::SetNextFileName(name);

    window.btnExportAllClick();

    if (written.isEmpty()) {
        QVERIFY(QDir(Folder()).entryList(QDir::Files).filter(".csv").isEmpty());
        return;
    }
    QCOMPARE(QDir(Folder()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(ReadBytes(Folder() + written), CsvHeader + "\"k\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

void TestMainWindow::exportFailureKeepsPreviousFile()
{
    TfrmMain& window = Window();
    AddRows({QByteArray(100000, 'k')});
    SelectRows({0});
    const QString path = Folder() + QStringLiteral("report.csv");
    QVERIFY(WriteBytes(path, "previous\r\n"));
    TFileDialog::SetNextFileName(path);
    {
        TFileSizeLimit limit(4096);
        window.btnExportAllClick();
    }
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtError);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY2(shown[0].Text.contains(QDir::toNativeSeparators(path)), qPrintable(shown[0].Text));
    QCOMPARE(ReadBytes(path), QByteArray("previous\r\n"));
    QCOMPARE(QDir(Folder()).entryList(QDir::Files), QStringList{"report.csv"});

    // A folder that does not exist.
    TFileDialog::SetNextFileName(Folder() + QStringLiteral("missing/report.csv"));
    window.btnExportAllClick();
    QCOMPARE(TMessageBox::TakeShownMessages().size(), 1);
}

// ---- delay settings ---------------------------------------------------------------------------

void TestMainWindow::delayLoad_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("delay100");

    QTest::newRow("two lines") << QByteArray("5\r\n60\r\n") << 5 << 60;
    QTest::newRow("single line") << QByteArray("7") << 7 << 0;
    QTest::newRow("leading blank") << QByteArray(" 7\r\n 8\r\n") << 7 << 8;
    QTest::newRow("trailing blank fails") << QByteArray("7 \r\n8\r\n") << 0 << 8;
    QTest::newRow("junk") << QByteArray("abc\r\n\xff\x01\r\n") << 0 << 0;
    QTest::newRow("hex forms") << QByteArray("$1F\r\n0x10\r\n") << 31 << 16;
    QTest::newRow("negative") << QByteArray("-3\r\n-2147483648\r\n") << -3 << INT_MIN;
    QTest::newRow("too big") << QByteArray("2147483648\r\n99999999999999\r\n") << 0 << 0;
    QTest::newRow("extra lines dropped") << QByteArray("1\r\n2\r\n3\r\n4\r\n") << 1 << 2;
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
}

void TestMainWindow::delayLoad()
{
    QFETCH(QByteArray, content);
    QFETCH(int, delay);
    QFETCH(int, delay100);

    const QString path = Folder() + QStringLiteral("sett.dat");
    QVERIFY(WriteBytes(path, content));
    TfrmMain& window = Window();

    QCOMPARE(window.findChild<QSpinBox*>("speDelays")->value(), delay);
    QCOMPARE(window.findChild<QSpinBox*>("spe100Delays")->value(), delay100);
    // Loading is a change: the file now holds exactly the two values.
    QCOMPARE(ReadBytes(path), QByteArray::number(delay) + "\r\n" + QByteArray::number(delay100) + "\r\n");
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMainWindow::delayChangesSaved()
{
    const QString path = Folder() + QStringLiteral("sett.dat");
    TfrmMain& window = Window();
    QVERIFY(!QFile::exists(path)); // a missing file is not created by the load

    window.findChild<QSpinBox*>("speDelays")->stepDown(); // the minus arrow at 0
    QCOMPARE(ReadBytes(path), QByteArray("-1\r\n0\r\n"));
    window.findChild<QSpinBox*>("spe100Delays")->setValue(60);
    QCOMPARE(ReadBytes(path), QByteArray("-1\r\n60\r\n"));

    // Typed digits and a minus sign.
    window.findChild<QSpinBox*>("speDelays")->setFocus();
    window.findChild<QSpinBox*>("speDelays")->selectAll();
    QTest::keyClicks(window.findChild<QSpinBox*>("speDelays"), QStringLiteral("-12"));
    QCOMPARE(window.findChild<QSpinBox*>("speDelays")->value(), -12);
    QCOMPARE(ReadBytes(path), QByteArray("-12\r\n60\r\n"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestMainWindow::delayLoadUnwritableKeepsValues()
{
    const QString path = Folder() + QStringLiteral("sett.dat");
    QVERIFY(WriteBytes(path, "7\r\n9\r\nextra\r\n"));
    MakeReadOnlyFolder(Folder());
    {
        TUnprivileged user;
        Window();
    }
    QCOMPARE(Window().findChild<QSpinBox*>("speDelays")->value(), 7);
    QCOMPARE(Window().findChild<QSpinBox*>("spe100Delays")->value(), 9);
    QCOMPARE(ReadBytes(path), QByteArray("7\r\n9\r\nextra\r\n"));
    QCOMPARE(QDir(Folder()).entryList(QDir::Files), QStringList{"sett.dat"});
}

void TestMainWindow::delaySaveFailureShowsError()
{
    const QString path = Folder() + QStringLiteral("sett.dat");
    TfrmMain& window = Window();
    window.findChild<QSpinBox*>("speDelays")->setValue(5);
    MakeReadOnlyFolder(Folder());
    {
        TUnprivileged user;
        window.findChild<QSpinBox*>("speDelays")->setValue(6);
    }
    QVERIFY(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtError);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY2(shown[0].Text.contains(QStringLiteral("sett.dat")), qPrintable(shown[0].Text));
    QCOMPARE(window.findChild<QSpinBox*>("speDelays")->value(), 6); // the spin edit keeps its new value
    QCOMPARE(ReadBytes(path), QByteArray("5\r\n0\r\n"));
    window.findChild<QSpinBox*>("speDelays")->setValue(8); // and the next change saves again
    QCOMPARE(ReadBytes(path), QByteArray("8\r\n0\r\n"));
}

// ---- grid -------------------------------------------------------------------------------------

void TestMainWindow::headerClickSorts()
{
    TfrmMain& window = Window();
    TResultsHeader* header = window.findChild<TResultsGrid*>("lvwResults")->Header();
    AddRows({"b", "a", "c", "d"});
    Model().SetSubItem(0, 0, "99");
    Model().SetSubItem(1, 0, "100");
    Model().SetSubItem(3, 0, "5");
    Model().SetSelected(0, true); // the selection moves with its row
    for (int column = 0; column < 7; ++column) QCOMPARE(header->SortMarkFor(column), TSortMark::None);

    const auto clickHeader = [&](int LogicalIndex) {
        const int x = header->sectionViewportPosition(LogicalIndex) + header->sectionSize(LogicalIndex) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };

    // The sort triangle is drawn in the sorted section's first 16 pixels.
    const auto triangleArea = [&](int LogicalIndex) {
        const QPoint inside(header->sectionViewportPosition(LogicalIndex) + 8, header->height() / 2);
        QTest::mouseMove(header->viewport(), inside); // the same hover state for every picture
        return header->viewport()
            ->grab(QRect(header->sectionViewportPosition(LogicalIndex), 0, 16, header->height()))
            .toImage();
    };
    const QImage unsorted = triangleArea(1);

    clickHeader(1); // first sort: ascending, as text, empty first
    QCOMPARE(Captions(Model()), (QByteArrayList{"c", "a", "d", "b"}));
    const QImage ascending = triangleArea(1);
    QVERIFY(ascending != unsorted);
    QCOMPARE(header->SortMarkFor(1), TSortMark::Up);
    QCOMPARE(header->SortMarkFor(0), TSortMark::None);
    QVERIFY(Model().IsSelected(3));

    clickHeader(1); // the same header reverses
    QCOMPARE(Captions(Model()), (QByteArrayList{"b", "d", "a", "c"}));
    QCOMPARE(header->SortMarkFor(1), TSortMark::Down);
    const QImage descending = triangleArea(1);
    QVERIFY(descending != unsorted);
    QVERIFY(descending != ascending);

    clickHeader(0); // another header keeps the direction
    QCOMPARE(Captions(Model()), (QByteArrayList{"d", "c", "b", "a"}));
    QCOMPARE(header->SortMarkFor(0), TSortMark::Down);
    QCOMPARE(header->SortMarkFor(1), TSortMark::None);
    QVERIFY(!TResultsHeader::HeaderImage(TSortMark::Up).isNull());
    QCOMPARE(TResultsHeader::HeaderImage(TSortMark::Down).size(), QSize(16, 16));
}

void TestMainWindow::draggedHeaderKeepsColumnIndexes()
{
    TfrmMain& window = Window();
    QHeaderView* header = window.findChild<TResultsGrid*>("lvwResults")->horizontalHeader();
    AddRows({"k"});
    for (int subItem = 0; subItem < 6; ++subItem) Model().SetSubItem(0, subItem, QByteArray::number(subItem));
    SelectRows({0});

    header->moveSection(header->visualIndex(6), 0); // "Google Ads Results" to the front
    QCOMPARE(header->logicalIndex(0), 6);
    QVERIFY(window.findChild<TResultsGrid*>("lvwResults")->columnViewportPosition(6) <
            window.findChild<TResultsGrid*>("lvwResults")->columnViewportPosition(0));
    QCOMPARE(Model().headerData(6, Qt::Horizontal).toString(), QStringLiteral("Google Ads Results"));
    QCOMPARE(Model().CellText(0, 6), QByteArray("5"));

    TFileDialog::SetNextFileName(QStringLiteral("moved.csv"));
    window.btnExportAllClick();
    QCOMPARE(ReadBytes(Folder() + QStringLiteral("moved.csv")),
             CsvHeader + "\"k\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\"\r\n");

    // A click on the moved header sorts by its own column.
    const int x = header->sectionViewportPosition(6) + 20;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 6));
    QCOMPARE(Model().SortColumn(), 6);
}

void TestMainWindow::mouseAndKeyboardSelection()
{
    TfrmMain& window = Window();
    TResultsGrid* grid = window.findChild<TResultsGrid*>("lvwResults");
    AddRows({"r0", "r1", "r2", "r3", "r4"});
    QWidget* viewport = grid->viewport();
    const auto selected = [&] {
        QList<int> rows;
        for (int row : Model().SelectedPositions()) rows.append(row);
        return rows;
    };

    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(1, 2));
    QCOMPARE(selected(), (QList<int>{1}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, CellCentre(3, 0));
    QCOMPARE(selected(), (QList<int>{1, 3}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, CellCentre(1, 0));
    QCOMPARE(selected(), (QList<int>{3}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, CellCentre(4, 0)); // from the last Ctrl-click
    QCOMPARE(selected(), (QList<int>{1, 2, 3, 4}));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(2, 0));
    QCOMPARE(selected(), (QList<int>{2}));

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(selected(), (QList<int>{3}));
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(selected(), (QList<int>{1, 2, 3}));
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selected(), (QList<int>{0, 1, 2, 3, 4}));

    // A click below the last row clears the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 3));
    QCOMPARE(selected(), QList<int>{});
}

void TestMainWindow::linkCells()
{
    TfrmMain& window = Window();
    QByteArrayList opened;
    SetDesktopOpenerForTesting([&opened](const QByteArray& Target) { opened.append(Target); });
    AddRows({"plain", "http://example.com/a b", "mailto:x@example.com", "ftp:/not a link"});
    Model().SetSubItem(0, 2, "https://sub.example/");

    QVERIFY(!TResultsGrid::IsLinkText("plain"));
    QVERIFY(TResultsGrid::IsLinkText("see http://x"));
    QVERIFY(TResultsGrid::IsLinkText("mailto:"));
    QVERIFY(!TResultsGrid::IsLinkText("ftp:/x"));

    QWidget* viewport = window.findChild<TResultsGrid*>("lvwResults")->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(0, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(1, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(2, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(3, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(0, 3)); // sub-item 2
    QCOMPARE(opened,
             (QByteArrayList{"http://example.com/a b", "https://sub.example/"})); // mailto: is drawn, not opened

    // An unselected link cell is drawn in the link colour and underlined; a plain cell shows
    // neither. The underline is the long horizontal run of link-coloured pixels.
    Model().ClearSelection();
    const QRect cell = window.findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(1, 0));
    const QImage unselected = viewport->grab(cell).toImage();
    const QImage plain =
        viewport->grab(window.findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(0, 0))).toImage();
    QVERIFY(LongestRunOf(unselected, LinkColour) >= 10);
    QCOMPARE(LongestRunOf(plain, LinkColour), 0);
    Model().SetSelected(1, true);
    const QImage selectedImage = viewport->grab(cell).toImage();
    QVERIFY(unselected != selectedImage);
    QCOMPARE(selectedImage.pixelColor(2, 2), QColor(192, 192, 192));
}

void TestMainWindow::linkCellOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("opens");

    QTest::newRow("http") << QByteArray("http://example.com/a b") << true;
    QTest::newRow("https, capital scheme") << QByteArray("HTTPS://Example.com/") << true;
    QTest::newRow("mailto") << QByteArray("mailto:x@example.com?attach=/etc/passwd") << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("smb") << QByteArray("smb://host/share") << false;
    QTest::newRow("custom handler") << QByteArray("x-runner://run?cmd=rm") << false;
    QTest::newRow("javascript") << QByteArray("javascript://x%0Aalert(1)") << false;
    QTest::newRow("http inside a text") << QByteArray("see http://example.com/") << false;
    QTest::newRow("http without a host") << QByteArray("http:///etc/passwd") << false;
}

// A count text from a page becomes a link cell; a click hands only web addresses to the
// desktop, never a scheme that would start another registered program.
void TestMainWindow::linkCellOpensOnlyWebAddresses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, opens);
    Window();
    QByteArrayList opened;
    SetDesktopOpenerForTesting([&opened](const QByteArray& Target) { opened.append(Target); });
    AddRows({"keyword"});
    Model().SetSubItem(0, 0, text);
    QVERIFY(TResultsGrid::IsLinkText(text));

    QTest::mouseClick(Window().findChild<TResultsGrid*>("lvwResults")->viewport(), Qt::LeftButton, {},
                      CellCentre(0, 1));
    QCOMPARE(opened, opens ? QByteArrayList{text} : QByteArrayList{});
}

// ---- dialogs ----------------------------------------------------------------------------------

void TestMainWindow::fileDialogFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");

    QTest::newRow("masks in the descriptions")
        << "Text files(*.txt)|*.txt|All files(*.*)|*.*" << QStringList{"Text files(*.txt)", "All files(*.*)"};
    QTest::newRow("csv") << "Comma Delimited Files(*.csv)|*.csv" << QStringList{"Comma Delimited Files(*.csv)"};
    QTest::newRow("bare description, two masks") << "Lists|*.txt;*.lst" << QStringList{"Lists (*.txt *.lst)"};
    QTest::newRow("dangling description ignored") << "Lists|*.txt|Other" << QStringList{"Lists (*.txt)"};
}

void TestMainWindow::fileDialogFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, nameFilters);
    QCOMPARE(TFileDialog::NameFilters(filter), nameFilters);
}

void TestMainWindow::aboutBoxWithoutBrand()
{
    TfrmMain& window = Window();
    QString title, name, version, copyright, memo;
    QSize size;
    const auto watcher = WhenModalOpens([&](QWidget* Modal) {
        auto* about = qobject_cast<TfrmAbout*>(Modal);
        QVERIFY(about);
        title = about->windowTitle();
        name = about->lblProductName->text();
        version = about->lblProductVersion->text();
        copyright = about->lblCopyright1->text();
        memo = about->memAbout->toPlainText();
        size = about->size();
        QTest::mouseClick(about->editAbout, Qt::LeftButton);
    });
    window.btnAboutClick();

    QCOMPARE(title, QStringLiteral("About ..."));
    QCOMPARE(name, QString());
    QCOMPARE(version, QStringLiteral("Product Version: 2.0"));
    QCOMPARE(copyright, QStringLiteral("Copyright (c)  "));
    QCOMPARE(memo, QString());
    QCOMPARE(size, QSize(368, 211));
    QVERIFY(!window.findChild<TfrmAbout*>()); // destroyed when closed
}

void TestMainWindow::aboutBoxTexts()
{
    TBrandSettings brand;
    brand.ApplicationName = "Keyword Pro";
    brand.CopyrightYears = "2005-2007";
    brand.CopyrightCompany = "Example Ltd";
    brand.AboutText = "one\r\ntwo\rthree\nfour";
    TfrmAbout about(brand);

    QCOMPARE(about.windowTitle(), QStringLiteral("About Keyword Pro..."));
    QCOMPARE(about.lblProductName->text(), QStringLiteral("Keyword Pro"));
    QVERIFY(about.lblProductName->font().bold());
    QCOMPARE(about.lblCopyright1->text(), QStringLiteral("Copyright (c) 2005-2007 Example Ltd"));
    QCOMPARE(about.memAbout->document()->blockCount(), 4);
    QCOMPARE(about.memAbout->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    QVERIFY(about.memAbout->isReadOnly());
    QCOMPARE(about.editAbout->geometry(), QRect(129, 171, 87, 21));
    QCOMPARE(about.lblCopyright1->pos(), QPoint(9, 58));
}

void TestMainWindow::addItems_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QString>("countText");

    QTest::newRow("one keyword") << "alpha" << true << QByteArrayList{"alpha"} << "1 items listed";
    QTest::newRow("lines, blanks skipped, kept as typed")
        << " alpha \n\n  \nbeta\nbeta" << true << QByteArrayList{" alpha ", "beta", "beta"} << "3 items listed";
    QTest::newRow("blanks only: closes, no row, count rewritten") << "   \n\n"
                                                                  << true << QByteArrayList{} << "0 items listed";
    QTest::newRow("typed text stored as UTF-8")
        << QStringLiteral("caf\u00e9") << true << QByteArrayList{"caf\xc3\xa9"} << "1 items listed";
    QTest::newRow("cancel adds nothing") << "alpha" << false << QByteArrayList{} << "0 item listed";
}

void TestMainWindow::addItems()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QByteArrayList, rows);
    QFETCH(QString, countText);

    TfrmMain& window = Window();
    QString title;
    const auto watcher = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmAddKeywords*>(Modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        QVERIFY(dialog->memAddKeyword->toPlainText().isEmpty());
        dialog->memAddKeyword->setPlainText(typed);
        QTest::mouseClick(ok ? dialog->btnOk : dialog->btnCancel, Qt::LeftButton);
    });
    window.btnAddItemsClick();

    QCOMPARE(title, QStringLiteral("Add New Item(s)"));
    QCOMPARE(Captions(Model()), rows);
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), countText);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
    QVERIFY(!window.findChild<TfrmAddKeywords*>());
}

void TestMainWindow::addItemsEmptyStaysOpen()
{
    TfrmMain& window = Window();
    bool stillOpen = false;
    QString shown;
    const auto watcher = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmAddKeywords*>(Modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(413, 187));
        QCOMPARE(dialog->memAddKeyword->geometry(), QRect(8, 32, 393, 105));
        QCOMPARE(dialog->btnOk->geometry(), QRect(115, 146, 82, 21));
        QCOMPARE(dialog->btnCancel->geometry(), QRect(203, 146, 82, 21));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        shown = Shown(TMessageBox::TakeShownMessages());
        stillOpen = dialog->isVisible();
        dialog->memAddKeyword->setPlainText(QStringLiteral("gamma"));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    window.btnAddItemsClick();

    QCOMPARE(shown, QStringLiteral("Please add at least one item."));
    QVERIFY(stillOpen);
    QCOMPARE(Captions(Model()), QByteArrayList{"gamma"});
}

void TestMainWindow::addItemsWrappedLine()
{
    TfrmMain& window = Window();
    QStringList words;
    for (int i = 0; i < 40; ++i) words.append(QStringLiteral("keyword%1").arg(i));
    const QString longLine = words.join(QLatin1Char(' '));
    const QString trailingBlank = QStringLiteral("how to choose the best pizza stone for a gas grill ");
    const auto watcher = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmAddKeywords*>(Modal);
        QVERIFY(dialog);
        dialog->memAddKeyword->setPlainText(longLine + QStringLiteral("\n") + trailingBlank +
                                            QStringLiteral("without cracking it\nshort"));
        // The memo still wraps what it shows.
        QTextBlock first = dialog->memAddKeyword->document()->firstBlock();
        QTRY_VERIFY(first.layout() && first.layout()->lineCount() > 1);
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    window.btnAddItemsClick();

    // Each typed line is one row, whatever the memo's width made of it on screen.
    QCOMPARE(
        Captions(Model()),
        (QByteArrayList{longLine.toUtf8(), (trailingBlank + QStringLiteral("without cracking it")).toUtf8(), "short"}));
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("3 items listed"));
}

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
