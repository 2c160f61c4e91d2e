// The keyword chart: which keywords become points, clicking a point selects its row, the grid's
// selection is ringed, the chart follows the list, saving PNG and SVG, the vantorel-chart command,
// and the window's Chart button, context-menu entries, volume import and export.

#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "app/FMain.h"
#include "chart/ChartCommand.h"
#include "chart/ChartLabels.h"
#include "chart/FChart.h"
#include "chart/KeywordChart.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/Platform.h"
#include "util/UUtils.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Rows as keyword, total, allintitle, volume (-1: none).
struct TRowSpec {
    const char* Keyword;
    const char* Total;
    const char* AllInTitle;
    qint64 Volume;
};

void Fill(TKeywordModel& Model, const QList<TRowSpec>& Rows)
{
    QByteArrayList keywords;
    for (const TRowSpec& row : Rows) keywords.append(row.Keyword);
    const int first = Model.RowCount();
    Model.AppendKeywords(keywords);
    for (int i = 0; i < int(Rows.size()); ++i) {
        Model.SetSubItem(first + i, TKeywordModel::colTotal - 1, Rows[i].Total);
        Model.SetSubItem(first + i, TKeywordModel::colAllInTitle - 1, Rows[i].AllInTitle);
        if (Rows[i].Volume >= 0) Model.SetVolume(first + i, Rows[i].Volume);
    }
}

} // namespace
Q_DECLARE_METATYPE(TRowSpec)
namespace {

const QList<TRowSpec> MixedRows{
    {"easy one", "1,200", "5", 100},            // 0.05
    {"possible one", "8,000", "About 60", 100}, // 0.60
    {"hard one", "90,000", "3,400", 200},       // 17
    {"no volume", "5,000", "40", -1},           // no point while volumes are shown
    {"not analyzed", "", "", 150},              // no allintitle count: no point
    {"zero volume", "100", "0", 0},             // a point without a band, at 0.5 / 0.5
    {"zero allintitle", "300", "0", 30},        // easy, drawn at y 0.5
};

// Whether Area of Image holds a pixel of text (dark), as opposed to white, grid and plot colours.
bool HasText(const QImage& Image, const QRect& Area)
{
    const QRect inside = Area & Image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(Image.pixel(x, y)) < 100) return true;
    return false;
}

} // namespace

class TestKeywordChart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pointsAndBands_data();
    void pointsAndBands();
    void clickSelectsTheRow();
    void hoverTextHasTheSignals();
    void selectionIsRinged();
    void followsTheList();
    void savesPngAndSvg();
    void everyTickLabelIsDrawn_data();
    void everyTickLabelIsDrawn();
    void outsideTheMethod();
    void axisStartsAtTheDecade_data();
    void axisStartsAtTheDecade();
    void labelPlacer_data();
    void labelPlacer();
    void labelsFitWithoutOverlap_data();
    void labelsFitWithoutOverlap();
    void labelsToggleAndSavedPicture();
    void chartCommand_data();
    void chartCommand();

    void windowButtonAndMenu();
    void windowImportsVolumesAndExportsThem();
    void windowStopEndsAnImport();
    void windowOffersToSkipFormulaKeywords_data();
    void windowOffersToSkipFormulaKeywords();
    void windowSelectsEasyWithinTheMethod();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString& Name) const { return FDir->filePath(Name); }
};

void TestKeywordChart::init()
{
    KeepUpdateChecksLocal();
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    SetExecutableFolder(FDir->path());
    TMessageBox::SetScripted(true);
    TFileDialog::ClearNextFileNames();
}

void TestKeywordChart::cleanup()
{
    TFileDialog::ClearNextFileNames();
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
    FDir.reset();
}

void TestKeywordChart::pointsAndBands_data()
{
    QTest::addColumn<bool>("withVolumes");
    QTest::addColumn<QByteArrayList>("keywords");
    QTest::addColumn<QList<int>>("bandCounts"); // easy, possible, competitive, none
    QTest::newRow("by volume") << true
                               << QByteArrayList{"easy one", "possible one", "hard one", "zero volume",
                                                 "zero allintitle"}
                               << QList<int>{2, 1, 1, 1};
    QTest::newRow("without volumes: x = total results")
        << false
        << QByteArrayList{"easy one", "possible one", "hard one", "no volume", "zero volume", "zero allintitle"}
        << QList<int>{0, 0, 0, 6};
}

void TestKeywordChart::pointsAndBands()
{
    QFETCH(bool, withVolumes);
    TKeywordModel model;
    Fill(model, MixedRows);
    if (!withVolumes)
        for (int row = 0; row < model.RowCount(); ++row) model.SetVolume(row, NoVolume);
    const TChartData data = BuildChartData(model);
    QCOMPARE(data.ByVolume, withVolumes);
    QByteArrayList keywords;
    for (const TChartPoint& point : data.Points) keywords.append(point.Keyword);
    QTEST(keywords, "keywords");
    QList<int> counts{data.Count(TKgrBand::Easy), data.Count(TKgrBand::Possible), data.Count(TKgrBand::Competitive),
                      data.Count(std::nullopt)};
    QTEST(counts, "bandCounts");

    TKeywordChart chart;
    chart.SetData(data);
    QCOMPARE(chart.DrawnPoints(), int(data.Points.size()));
    if (withVolumes) {
        QCOMPARE(data.Points[3].PlotX(), ZeroPlace);
        QVERIFY(chart.PointText(0).contains(QStringLiteral("KGR: 0.05 (easy)")));
        QVERIFY(chart.PointText(1).contains(QStringLiteral("KGR: 0.60 (possible)")));
    } else {
        QVERIFY(chart.PointText(0).contains(QStringLiteral("Total results: 1200")));
    }
}

// A point whose row has top results names both signals in its hover text; the others do not.
void TestKeywordChart::hoverTextHasTheSignals()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    auto top = std::make_shared<TTopResults>();
    for (const QByteArray host : {"www.reddit.com", "quora.com", "shop.example"})
        top->Items.push_back({host, "Something else"});
    model.SetTopResults(0, top);
    TKeywordChart chart;
    chart.SetData(BuildChartData(model));
    const QString text = chart.PointText(0);
    QVERIFY2(text.contains(QStringLiteral("KGR: 0.05 (easy)")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("\nWeak Spots: 2 of the top 10\nTitle Misses: 3 of the top 10")),
             qPrintable(text));
    QVERIFY(!chart.PointText(1).contains(QStringLiteral("Weak Spots")));
}

void TestKeywordChart::clickSelectsTheRow()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    TfrmChart window(&model, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TKeywordChart* chart = window.chtKeywords;
    chart->replot();

    // "hard one" is row 2; a click selects it alone.
    model.SetSelected(0, true);
    const QPoint hard = chart->PixelOf(2).toPoint();
    QCOMPARE(chart->PointAt(hard), 2);
    QTest::mouseClick(chart, Qt::LeftButton, {}, hard);
    QCOMPARE(model.SelectedPositions(), std::vector<int>{2});
    // Ctrl adds "easy one" (row 0); a click beside every point changes nothing.
    QTest::mouseClick(chart, Qt::LeftButton, Qt::ControlModifier, chart->PixelOf(0).toPoint());
    QCOMPARE(model.SelectedPositions(), (std::vector<int>{0, 2}));
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(chart->width() - 3, 3));
    QCOMPARE(model.SelectedPositions(), (std::vector<int>{0, 2}));

    // After a sort the points name their new rows.
    model.Sort(TKeywordModel::colKeyword, true); // easy, hard, no volume, not analyzed, possible, zero...
    model.ClearSelection();
    window.Refresh();
    chart->replot();
    const int possible = int(std::find_if(chart->Data().Points.begin(), chart->Data().Points.end(),
                                          [](const TChartPoint& Point) { return Point.Keyword == "possible one"; }) -
                             chart->Data().Points.begin());
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->PixelOf(possible).toPoint());
    QCOMPARE(model.SelectedCount(), 1);
    QCOMPARE(model.CellText(model.SelectedPositions().front(), 0), QByteArray("possible one"));
}

void TestKeywordChart::selectionIsRinged()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    TfrmChart window(&model, nullptr);
    QCOMPARE(window.chtKeywords->RingedPoints(), 0);
    model.SetRangeSelected(0, 4, true); // rows 3 and 4 have no point
    QCOMPARE(window.chtKeywords->RingedPoints(), 3);
    model.ClearSelection();
    QCOMPARE(window.chtKeywords->RingedPoints(), 0);
}

void TestKeywordChart::followsTheList()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    TfrmChart window(&model, nullptr);
    QCOMPARE(window.chtKeywords->DrawnPoints(), 5);
    model.SetSubItem(4, TKeywordModel::colAllInTitle - 1, "12"); // "not analyzed" gets its count
    QTRY_COMPARE(window.chtKeywords->DrawnPoints(), 6);
    QVERIFY(window.lblSummary->text().startsWith(QStringLiteral("6 keywords")));
    model.SetSelected(0, true);
    model.DeleteSelected();
    QTRY_COMPARE(window.chtKeywords->DrawnPoints(), 5);
    model.DeleteAll();
    QTRY_COMPARE(window.chtKeywords->DrawnPoints(), 0);
}

void TestKeywordChart::savesPngAndSvg()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    TfrmChart window(&model, nullptr);
    window.resize(700, 500);
    TFileDialog::SetNextFileName(Path(QStringLiteral("chart"))); // .png is added
    window.btnSavePngClick();
    const QImage image(Path(QStringLiteral("chart.png")));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), window.chtKeywords->size());
    TFileDialog::SetNextFileName(Path(QStringLiteral("chart.svg")));
    window.btnSaveSvgClick();
    const QByteArray svg = ReadBytes(Path(QStringLiteral("chart.svg")));
    QVERIFY(svg.contains("<svg"));
    QVERIFY(svg.contains("KGR = 0.25"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
    // A folder that does not exist: an error box, no file.
    TFileDialog::SetNextFileName(Path(QStringLiteral("missing/chart.png")));
    window.btnSavePngClick();
    QCOMPARE(TMessageBox::TakeShownMessages().size(), 1);
}

void TestKeywordChart::everyTickLabelIsDrawn_data()
{
    QTest::addColumn<bool>("byVolume");
    QTest::addColumn<QList<qint64>>("xs"); // allintitle counts are a tenth of them
    QTest::addColumn<QSize>("size");
    // The last x tick sits on the plot's right edge: 10000 here, 10000000 below.
    QTest::newRow("volumes up to 3,700") << true << QList<qint64>{10, 250, 3700} << QSize(900, 600);
    QTest::newRow("volumes in the millions") << true << QList<qint64>{20, 80000, 2500000} << QSize(900, 600);
    QTest::newRow("total results, small") << false << QList<qint64>{12, 45000, 730000000} << QSize(420, 300);
}

void TestKeywordChart::everyTickLabelIsDrawn()
{
    QFETCH(bool, byVolume);
    QFETCH(QList<qint64>, xs);
    QFETCH(QSize, size);
    TChartData data;
    data.ByVolume = byVolume;
    for (int i = 0; i < int(xs.size()); ++i)
        data.Points.push_back({i, QByteArray::number(i), xs[i], xs[i] / 10, std::nullopt});
    TKeywordChart chart;
    chart.resize(size);
    chart.SetData(data);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.replot();
    const QImage image = chart.toPixmap().toImage();
    const QRect plot = chart.axisRect()->rect();

    // Below the x axis, each label centred on its tick: text in its left and in its right half.
    const QFontMetrics xMetrics(chart.xAxis->tickLabelFont());
    const QVector<double> xTicks = chart.xAxis->tickVector();
    QVERIFY(!xTicks.isEmpty());
    for (qsizetype i = 0; i < xTicks.size(); ++i) {
        const int centre = int(chart.xAxis->coordToPixel(xTicks[i]));
        const int half = xMetrics.horizontalAdvance(chart.xAxis->tickVectorLabels()[i]) / 2;
        const int top = plot.bottom() + 2;
        const int height = chart.xAxis->tickLabelPadding() + xMetrics.height();
        QVERIFY2(HasText(image, QRect(centre - half, top, half - 1, height)) &&
                     HasText(image, QRect(centre + 1, top, half, height)),
                 qPrintable(chart.xAxis->tickVectorLabels()[i]));
    }
    // Left of the y axis, each label ending before it, centred on its tick.
    const QFontMetrics yMetrics(chart.yAxis->tickLabelFont());
    const QVector<double> yTicks = chart.yAxis->tickVector();
    QVERIFY(!yTicks.isEmpty());
    for (qsizetype i = 0; i < yTicks.size(); ++i) {
        const int centre = int(chart.yAxis->coordToPixel(yTicks[i]));
        const int width =
            chart.yAxis->tickLabelPadding() + yMetrics.horizontalAdvance(chart.yAxis->tickVectorLabels()[i]);
        QVERIFY2(HasText(image, QRect(plot.left() - width - 2, centre - 2, width, 5)),
                 qPrintable(chart.yAxis->tickVectorLabels()[i]));
    }
}

void TestKeywordChart::outsideTheMethod()
{
    // A planner's volumes: a low ratio above 250 searches is not easy.
    TKeywordModel model;
    Fill(model, MixedRows);
    Fill(model, {{"planner hit", "50,000", "120", 2400}, {"just above", "900", "10", 251}});
    const TChartData data = BuildChartData(model);
    QCOMPARE(data.Count(TKgrBand::Easy), 2);
    QCOMPARE(data.Count(TKgrBand::OutsideMethod), 2);
    TfrmChart window(&model, nullptr);
    window.resize(900, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TKeywordChart* chart = window.chtKeywords;
    QCOMPARE(chart->DrawnPoints(), 7);
    QVERIFY2(window.lblSummary->text().contains(QStringLiteral("2 above 250 searches (outside the method)")),
             qPrintable(window.lblSummary->text()));
    const int planner = int(data.Points.size()) - 2;
    QVERIFY(chart->PointText(planner).contains(QStringLiteral("KGR: 0.05 (outside the method; easy by its ratio)")));

    // The line volume = 250 is drawn, with its label, while volumes are shown.
    const auto volumeLine = [&] {
        for (int i = 0; i < chart->itemCount(); ++i)
            if (auto* line = qobject_cast<QCPItemStraightLine*>(chart->item(i));
                line && line->point1->coords().x() == 250 && line->point2->coords().x() == 250)
                return line;
        return static_cast<QCPItemStraightLine*>(nullptr);
    };
    QVERIFY(volumeLine());
    QVERIFY(volumeLine()->visible());
    chart->replot();
    const auto hasLabel = [&](const QString& Text) {
        return std::any_of(chart->Labels().begin(), chart->Labels().end(),
                           [&](const TChartLabel& Label) { return Label.Point < 0 && Label.Text == Text; });
    };
    QVERIFY(hasLabel(QStringLiteral("volume = 250")));
    for (int row = 0; row < model.RowCount(); ++row) model.SetVolume(row, NoVolume);
    window.Refresh();
    chart->replot();
    QVERIFY(!volumeLine()->visible());
    QVERIFY(!hasLabel(QStringLiteral("volume = 250")));
}

void TestKeywordChart::axisStartsAtTheDecade_data()
{
    QTest::addColumn<qint64>("smallestX");
    QTest::addColumn<double>("lowerX"); // the decade the x axis starts at
    QTest::newRow("100") << qint64(100) << 100.0;
    QTest::newRow("10") << qint64(10) << 10.0;
    QTest::newRow("1") << qint64(1) << 1.0;
    QTest::newRow("120") << qint64(120) << 100.0;
    QTest::newRow("99") << qint64(99) << 10.0;
    QTest::newRow("0, drawn at 0.5") << qint64(0) << 0.1;
}

void TestKeywordChart::axisStartsAtTheDecade()
{
    QFETCH(qint64, smallestX);
    QFETCH(double, lowerX);
    TChartData data;
    data.ByVolume = true;
    // y = x / 10 (smallest y a decade below x's), and a point far up.
    data.Points.push_back({0, "low", smallestX, smallestX / 10, std::nullopt});
    data.Points.push_back({1, "high", 50000, 5000, std::nullopt});
    TKeywordChart chart;
    chart.SetData(data);
    // A hair below the decade, so that its tick is drawn; never a decade lower.
    QVERIFY2(chart.xAxis->range().lower <= lowerX && chart.xAxis->range().lower > lowerX * 0.99,
             qPrintable(QString::number(chart.xAxis->range().lower)));
    const double lowerY = smallestX >= 10 ? lowerX / 10 : 0.1;
    QVERIFY2(chart.yAxis->range().lower <= lowerY && chart.yAxis->range().lower > lowerY * 0.99,
             qPrintable(QString::number(chart.yAxis->range().lower)));
}

void TestKeywordChart::labelPlacer_data()
{
    // A plot of 400 x 300 at (50, 20); Taken is occupied first, then Places are offered.
    QTest::addColumn<QList<QRectF>>("taken");
    QTest::addColumn<QList<QRectF>>("places");
    QTest::addColumn<int>("chosen"); // index into places, -1: none fits
    const QRectF label(100, 100, 60, 14);
    QTest::newRow("free: the first") << QList<QRectF>{} << QList<QRectF>{label, label.translated(0, 40)} << 0;
    QTest::newRow("taken: the next") << QList<QRectF>{label.adjusted(50, 5, 50, 5)}
                                     << QList<QRectF>{label, label.translated(0, 40)} << 1;
    QTest::newRow("touching edges do not meet")
        << QList<QRectF>{QRectF(160.5, 100, 30, 14)} << QList<QRectF>{label} << 0;
    // Something wide and tall covering many buckets: a place in its middle is taken.
    QTest::newRow("inside a large rectangle")
        << QList<QRectF>{QRectF(60, 30, 380, 250)} << QList<QRectF>{QRectF(240, 150, 10, 10)} << -1;
    QTest::newRow("out over the right edge") << QList<QRectF>{} << QList<QRectF>{QRectF(420, 50, 60, 14)} << -1;
    QTest::newRow("out over the top, then inside")
        << QList<QRectF>{} << QList<QRectF>{QRectF(100, 10, 60, 14), QRectF(100, 20, 60, 14)} << 1;
}

void TestKeywordChart::labelPlacer()
{
    QFETCH(QList<QRectF>, taken);
    QFETCH(QList<QRectF>, places);
    QFETCH(int, chosen);
    TLabelPlacer placer(QRectF(50, 20, 400, 300));
    for (const QRectF& area : taken) placer.Occupy(area);
    const std::optional<QRectF> placed = placer.Place(places.constData(), size_t(places.size()));
    QCOMPARE(placed.has_value(), chosen >= 0);
    if (!placed) {
        QCOMPARE(placer.Placed().size(), size_t(taken.size()));
        // The nearest free place: beside what is taken, or nothing in a full plot.
        const std::optional<QRectF> near = placer.PlaceNear(places.front());
        if (!near) return;
        QVERIFY(QRectF(50, 20, 400, 300).contains(*near));
        for (const QRectF& area : taken) QVERIFY(!area.intersects(*near));
        return;
    }
    QCOMPARE(*placed, places[chosen]);
    QVERIFY(!placer.Fits(*placed)); // now taken
}

void TestKeywordChart::labelsFitWithoutOverlap_data()
{
    QTest::addColumn<QList<TRowSpec>>("rows");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lineLabels");       // KGR = 1, KGR = 0.25, volume = 250
    QTest::addColumn<QByteArrayList>("named"); // keywords that must get a label
    // Eight possible points, then two easy ones, all within a few pixels: the easy ones are named.
    QList<TRowSpec> cluster;
    for (const char* name : {"pa", "pb", "pc", "pd", "pe", "pf", "pg", "ph"}) cluster.append({name, "", "45", 150});
    cluster.append({"easy first", "", "36", 151});
    cluster.append({"easy second", "", "35", 152});
    cluster.append({"far away", "", "9000", 90000}); // spreads the axes, so the cluster is tight
    cluster.append({"near zero", "", "2", 20});
    QTest::newRow("a crowd, the easy ones first")
        << cluster << QSize(600, 400) << 3 << QByteArrayList{"easy first", "easy second", "near zero"};
    // Names at the right edge go left of their points; at the top, below them.
    QTest::newRow("long names at the edges")
        << QList<TRowSpec>{{"a rather long keyword at the right edge", "", "40", 99000},
                           {"another long keyword up at the top", "", "9800", 200},
                           {"small", "", "1", 10}}
        << QSize(500, 350) << 3 << QByteArrayList{"a rather long keyword at the right edge", "small"};
    // Few allintitle pages: both ratio lines leave through the top edge, near its left end.
    QTest::newRow("lines leave through the top")
        << QList<TRowSpec>{{"one", "", "3", 20}, {"two", "", "8", 90000}, {"three", "", "1", 4000}} << QSize(500, 350)
        << 3 << QByteArrayList{"one", "two", "three"};
    // Counts over ten decades on a low chart: the two lines leave the right edge close together.
    QTest::newRow("lines close together")
        << QList<TRowSpec>{{"tiny", "", "1", 10}, {"huge", "", "9000000000", 20}, {"wide", "", "50", 100000}}
        << QSize(420, 260) << 3 << QByteArrayList{};
}

void TestKeywordChart::labelsFitWithoutOverlap()
{
    QFETCH(QList<TRowSpec>, rows);
    QFETCH(QSize, size);
    QFETCH(QByteArrayList, named);
    TKeywordModel model;
    Fill(model, rows);
    TKeywordChart chart;
    chart.resize(size);
    chart.SetData(BuildChartData(model));
    // Drawn the way a saved picture is.
    const QPixmap picture = chart.toPixmap(size.width(), size.height());
    QVERIFY(!picture.isNull());
    const QRectF plot = chart.PlotArea();
    const std::vector<TChartLabel>& labels = chart.Labels();
    int lineLabels = 0;
    QByteArrayList labelled;
    for (size_t i = 0; i < labels.size(); ++i) {
        QVERIFY2(plot.contains(labels[i].Area), qPrintable(labels[i].Text));
        for (size_t j = 0; j < i; ++j)
            QVERIFY2(!labels[i].Area.intersects(labels[j].Area),
                     qPrintable(labels[i].Text + QStringLiteral(" / ") + labels[j].Text));
        if (labels[i].Point < 0) {
            ++lineLabels;
            continue;
        }
        const TChartPoint& point = chart.Data().Points[size_t(labels[i].Point)];
        QCOMPARE(labels[i].Text, QString::fromUtf8(point.Keyword));
        // A name covers no point, its own included.
        for (int other = 0; other < int(chart.Data().Points.size()); ++other)
            QVERIFY2(!labels[i].Area.contains(chart.PixelOf(other)),
                     qPrintable(labels[i].Text + QStringLiteral(" covers ") +
                                QString::fromUtf8(chart.Data().Points[size_t(other)].Keyword)));
        labelled.append(point.Keyword);
    }
    QTEST(lineLabels, "lineLabels");
    for (const QByteArray& keyword : named) QVERIFY2(labelled.contains(keyword), keyword.constData());
    // Names are given in order: no point without the easy band within the method is named before
    // one with it.
    bool otherSeen = false;
    for (const TChartLabel& label : labels) {
        if (label.Point < 0) continue;
        const bool easy = chart.Data().Points[size_t(label.Point)].Band == TKgrBand::Easy;
        QVERIFY2(!(easy && otherSeen), qPrintable(label.Text));
        otherSeen = otherSeen || !easy;
    }
}

void TestKeywordChart::labelsToggleAndSavedPicture()
{
    TKeywordModel model;
    Fill(model, MixedRows);
    TfrmChart window(&model, nullptr);
    window.resize(800, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TKeywordChart* chart = window.chtKeywords;
    QVERIFY(window.chkLabels->isChecked());
    TFileDialog::SetNextFileName(Path(QStringLiteral("named.svg")));
    window.btnSaveSvgClick();
    const QByteArray named = ReadBytes(Path(QStringLiteral("named.svg")));
    for (const char* keyword : {"easy one", "possible one", "hard one"}) QVERIFY2(named.contains(keyword), keyword);

    window.chkLabels->setChecked(false);
    QVERIFY(!chart->ShowsLabels());
    chart->replot();
    QVERIFY(std::none_of(chart->Labels().begin(), chart->Labels().end(),
                         [](const TChartLabel& Label) { return Label.Point >= 0; }));
    TFileDialog::SetNextFileName(Path(QStringLiteral("plain.svg")));
    window.btnSaveSvgClick();
    const QByteArray plain = ReadBytes(Path(QStringLiteral("plain.svg")));
    QVERIFY(plain.contains("KGR = 0.25"));
    QVERIFY(!plain.contains("easy one"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestKeywordChart::chartCommand_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 is the folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("written");
    QTest::newRow("png") << QStringList{"%1/results.csv", "-o", "%1/out.png"} << 0 << "out.png";
    QTest::newRow("svg, sized") << QStringList{"%1/results.csv", "--size", "400x300", "-o", "%1/out.SVG"} << 0
                                << "out.SVG";
    QTest::newRow("no output") << QStringList{"%1/results.csv"} << 2 << "";
    QTest::newRow("other extension") << QStringList{"%1/results.csv", "-o", "%1/out.jpg"} << 2 << "";
    QTest::newRow("bad size") << QStringList{"%1/results.csv", "--size", "big", "-o", "%1/out.png"} << 2 << "";
    QTest::newRow("missing csv") << QStringList{"%1/none.csv", "-o", "%1/out.png"} << 2 << "";
    QTest::newRow("not a results csv") << QStringList{"%1/plain.txt", "-o", "%1/out.png"} << 2 << "";
    QTest::newRow("unwritable output") << QStringList{"%1/results.csv", "-o", "%1/missing/out.png"} << 1 << "";
    QTest::newRow("svg, labels on") << QStringList{"%1/results.csv", "--labels", "on", "-o", "%1/on.svg"} << 0
                                    << "on.svg";
    QTest::newRow("svg, labels off") << QStringList{"%1/results.csv", "-o", "%1/off.svg", "--labels", "off"} << 0
                                     << "off.svg";
    QTest::newRow("labels, bad value") << QStringList{"%1/results.csv", "--labels", "yes", "-o", "%1/out.png"} << 2
                                       << "";
    QTest::newRow("labels, no value") << QStringList{"%1/results.csv", "-o", "%1/out.png", "--labels"} << 2 << "";
}

void TestKeywordChart::chartCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QVERIFY(WriteBytes(Path(QStringLiteral("results.csv")),
                       "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                       "\"AllInTitle Results\",\"Google Ads Results\",\"Search Volume\",\"KGR\"\r\n"
                       "\"a\",\"1,000\",\"\",\"\",\"\",\"12\",\"\",\"100\",\"0.12\"\r\n"
                       "\"b\",\"9,000\",\"\",\"\",\"\",\"300\",\"\",\"200\",\"1.50\"\r\n"
                       "\"garden gnome\",\"9,000\",\"\",\"\",\"\",\"40\",\"\",\"210\",\"0.19\"\r\n"));
    QVERIFY(WriteBytes(Path(QStringLiteral("plain.txt")), "alpha\r\nbeta\r\n"));
    for (QString& argument : arguments) argument.replace(QStringLiteral("%1"), FDir->path());
    QTEST(RunChartCommand(arguments), "status");
    if (written.isEmpty()) {
        QVERIFY(!QFile::exists(Path(QStringLiteral("out.png"))));
        return;
    }
    const QByteArray bytes = ReadBytes(Path(written));
    if (written.endsWith(QLatin1String("png"))) {
        QCOMPARE(QImage::fromData(bytes).size(), QSize(900, 600));
    } else {
        QVERIFY(bytes.contains("<svg"));
        if (written == QLatin1String("out.SVG")) QVERIFY(bytes.contains("width=\"400"));
        // Labels are on unless turned off.
        QCOMPARE(bytes.contains("garden gnome"), written != QLatin1String("off.svg"));
    }
}

void TestKeywordChart::windowButtonAndMenu()
{
    TfrmMain window;
    QCOMPARE(window.findChild<QPushButton*>("btnChart")->parentWidget(), window.findChild<QWidget*>("bsSkinPanel2"));
    QCOMPARE(window.findChild<QPushButton*>("btnImportVolumes")->geometry(), QRect(421, 6, 100, 25));
    QCOMPARE(window.findChild<QPushButton*>("btnChart")->geometry(), QRect(525, 6, 100, 25));
    // The grid's menu offers the entries once a row has a count (or a volume), not before.
    window.FKeywords->AppendKeywords(QByteArrayList{"alpha"});
    window.UpdateScoreMenu();
    QVERIFY(!window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actShowChart")));
    window.FKeywords->SetSubItem(0, TKeywordModel::colAllInTitle - 1, "7");
    window.UpdateScoreMenu();
    QVERIFY(window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actShowChart")));
    QVERIFY(window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actImportVolumes")));
    window.FKeywords->DeleteAll();
    window.UpdateScoreMenu();
    QVERIFY(
        !window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actImportVolumes")));
    QVERIFY(!window.findChild<TfrmChart*>());
    window.findChild<QPushButton*>("btnChart")->click();
    QVERIFY(window.findChild<TfrmChart*>());
    QVERIFY(window.findChild<TfrmChart*>()->isVisible());
    TfrmChart* first = window.findChild<TfrmChart*>();
    window.findChild<QAction*>("actShowChart")->trigger(); // the same window again
    QCOMPARE(window.findChildren<TfrmChart*>(), QList<TfrmChart*>{first});
}

void TestKeywordChart::windowImportsVolumesAndExportsThem()
{
    TfrmMain window;
    window.FKeywords->AppendKeywords(QByteArrayList{"garden hose", "garden gnome"});
    window.FKeywords->SetSubItem(0, TKeywordModel::colAllInTitle - 1, "30");
    QVERIFY(WriteBytes(Path(QStringLiteral("volumes.csv")),
                       "Keyword;Search Volume\r\ngarden hose;\"1.200\"\r\nrake;90\r\nshed;1K-10K\r\n"));
    TFileDialog::SetNextFileName(Path(QStringLiteral("volumes.csv")));
    window.actImportVolumesClick();
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(),
             QStringLiteral("Search volumes imported: 1 row matched, 1 keyword added. 1 row skipped: 1 without a "
                            "whole number (a range such as \"1K \u2013 10K\", or a fraction)."));
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("Total: 3 items listed"));
    QCOMPARE(window.FKeywords->columnCount(), 9);

    window.FKeywords->SelectAll();
    TFileDialog::SetNextFileName(Path(QStringLiteral("out.csv")));
    window.btnExportAllClick();
    QCOMPARE(ReadBytes(Path(QStringLiteral("out.csv"))),
             QByteArray("\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                        "\"AllInTitle Results\",\"Google Ads Results\",\"Search Volume\",\"KGR\"\r\n"
                        "\"garden hose\",\"\",\"\",\"\",\"\",\"30\",\"\",\"1200\",\"0.03\"\r\n"
                        "\"garden gnome\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
                        "\"rake\",\"\",\"\",\"\",\"\",\"\",\"\",\"90\",\"\"\r\n"));

    // A file without the two columns: an error box naming it, nothing changes.
    QVERIFY(WriteBytes(Path(QStringLiteral("plain.txt")), "alpha\r\n"));
    TFileDialog::SetNextFileName(Path(QStringLiteral("plain.txt")));
    window.actImportVolumesClick();
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.front().Text.contains(QStringLiteral("plain.txt")));
    QCOMPARE(window.FKeywords->RowCount(), 3);
}

// While a volume file is read the window shows how far and takes its messages; Stop ends the
// import and leaves the grid as it was.
void TestKeywordChart::windowStopEndsAnImport()
{
    TfrmMain window;
    window.FKeywords->AppendKeywords(QByteArrayList{"k1"});
    QByteArray rows = "Keyword,Volume\n";
    for (int i = 0; i < 100000; ++i) rows += "k" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    QVERIFY(WriteBytes(Path(QStringLiteral("big.csv")), rows));
    QString shownWhileReading;
    bool heldWhileReading = false;
    QTimer::singleShot(0, &window, [&] {
        shownWhileReading = window.findChild<QLabel*>("MainStatusPanel")->text();
        heldWhileReading = !window.findChild<QPushButton*>("btnImportVolumes")->isEnabled() &&
                           !window.findChild<QPushButton*>("btnSearch")->isEnabled();
        window.findChild<QPushButton*>("btnStop")->click();
    });
    window.ImportVolumes(Path(QStringLiteral("big.csv")));
    QVERIFY2(shownWhileReading.startsWith(QStringLiteral("Reading search volumes: ")), qPrintable(shownWhileReading));
    QVERIFY(heldWhileReading);
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(),
             QStringLiteral("Import of search volumes stopped: the grid is unchanged."));
    QCOMPARE(window.FKeywords->RowCount(), 1);
    QCOMPARE(window.FKeywords->Volume(0), NoVolume);
    QVERIFY(window.findChild<QPushButton*>("btnImportVolumes")->isEnabled() &&
            window.findChild<QPushButton*>("btnSearch")->isEnabled());
    // Without Stop the same file is read whole.
    window.ImportVolumes(Path(QStringLiteral("big.csv")));
    QCOMPARE(window.FKeywords->RowCount(), 100000);
    QCOMPARE(window.FKeywords->Volume(0), 1);
}

void TestKeywordChart::windowOffersToSkipFormulaKeywords_data()
{
    QTest::addColumn<int>("answer"); // TModalResult
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("status");
    QTest::newRow("OK skips them") << int(TModalResult::mrOk) << 2
                                   << QStringLiteral("Search volumes imported: 0 rows matched, 1 keyword added. 2 "
                                                     "keywords that begin like a spreadsheet formula were skipped.");
    QTest::newRow("Cancel adds them as they are")
        << int(TModalResult::mrCancel) << 4
        << QStringLiteral("Search volumes imported: 0 rows matched, 3 keywords added. 2 of the added keywords begin "
                          "like a spreadsheet formula (=, +, -, @, a tab or a line break).");
}

void TestKeywordChart::windowOffersToSkipFormulaKeywords()
{
    QFETCH(int, answer);
    TfrmMain window;
    window.FKeywords->AppendKeywords(QByteArrayList{"mine"});
    QVERIFY(WriteBytes(Path(QStringLiteral("third-party.csv")),
                       "Keyword,Volume\r\n\"=HYPERLINK(\"\"http://x\"\")\",5\r\nrake,3\r\n+cmd,2\r\n"));
    TMessageBox::SetNextAnswers({TModalResult(answer)});
    window.ImportVolumes(Path(QStringLiteral("third-party.csv")));
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.front().Text.startsWith(QStringLiteral("2 of the keywords to add begin with =, +, -, @")),
             qPrintable(shown.front().Text));
    QCOMPARE(shown.front().Buttons, TMsgDlgButtons::mbOKCancel);
    QTEST(window.FKeywords->RowCount(), "rows");
    QTEST(window.findChild<QLabel*>("MainStatusPanel")->text(), "status");
}

void TestKeywordChart::windowSelectsEasyWithinTheMethod()
{
    TfrmMain window;
    window.FKeywords->AppendKeywords(QByteArrayList{"planner hit", "long tail", "crowded"});
    window.FKeywords->SetSubItem(0, TKeywordModel::colAllInTitle - 1, "30");
    window.FKeywords->SetSubItem(1, TKeywordModel::colAllInTitle - 1, "12");
    window.FKeywords->SetSubItem(2, TKeywordModel::colAllInTitle - 1, "400");
    window.UpdateScoreMenu();
    // Offered once there are volumes, not before.
    QVERIFY(window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actShowChart")));
    QVERIFY(!window.findChild<QMenu*>("mnuResults")
                 ->actions()
                 .contains(window.findChild<QAction*>("actSelectEasyWithinMethod")));
    window.FKeywords->SetVolumes({{0, 1300}, {1, 140}, {2, 200}});
    window.UpdateScoreMenu();
    QVERIFY(window.findChild<QMenu*>("mnuResults")
                ->actions()
                .contains(window.findChild<QAction*>("actSelectEasyWithinMethod")));
    window.FKeywords->SetSelected(2, true);
    window.findChild<QAction*>("actSelectEasyWithinMethod")->trigger();
    QCOMPARE(window.FKeywords->SelectedPositions(), std::vector<int>{1});
    QCOMPARE(window.findChild<QLabel*>("MainStatusPanel")->text(),
             QStringLiteral("1 keyword easy within the method (KGR below 0.25, at most 250 searches a month)."));
    window.FKeywords->DeleteAll();
    window.UpdateScoreMenu();
    QVERIFY(!window.findChild<QMenu*>("mnuResults")
                 ->actions()
                 .contains(window.findChild<QAction*>("actSelectEasyWithinMethod")));
}

QTEST_MAIN(TestKeywordChart)
#include "TestKeywordChart.moc"
