#include "chart/KeywordChart.h"

#include "chart/ChartLabels.h"
#include "util/UUtils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QSvgGenerator>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace {

constexpr int MarkerSize = 6;
constexpr double HitRadius = 6;
// QCustomPlot's own minimum margin around the plot, and what an end label keeps from the edge.
constexpr int MinimumMargin = 15;
constexpr int EndLabelGap = 6;
const QColor NeutralColour(0x3c, 0x72, 0xc2);
constexpr size_t BandGraphCount = 4; // the graphs of the bands; the one after them has no band
// Keywords' names are tried for at most this many points: beyond, a plot is full anyway, and
// measuring a million names would hold up every redraw.
constexpr int MaxLabelTries = 4000;
// Up to this many points a name never covers another point; in a denser cloud it may.
constexpr size_t MaxCoveredPoints = 20000;
constexpr int LabelPointSize = 8;
const QColor LabelTextColour(0x22, 0x22, 0x22);
const QColor LabelBackColour(255, 255, 255, 190);

QString BandName(TKgrBand Band)
{
    switch (Band) {
    case TKgrBand::Easy: return QStringLiteral("KGR below 0.25");
    case TKgrBand::Possible: return QStringLiteral("KGR 0.25 to 1");
    case TKgrBand::Competitive: return QStringLiteral("KGR above 1");
    case TKgrBand::OutsideMethod: return QStringLiteral("volume above %1").arg(KgrVolumeLimit);
    }
    return {};
}

QCPGraph* AddPointGraph(QCustomPlot& Plot, const QColor& Colour, const QString& Name)
{
    QCPGraph* graph = Plot.addGraph();
    graph->setName(Name);
    graph->setLineStyle(QCPGraph::lsNone);
    QColor fill = Colour;
    fill.setAlpha(170);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Colour, fill, MarkerSize));
    graph->setSelectable(QCP::stNone);
    return graph;
}

QCPItemStraightLine* AddRatioLine(QCustomPlot& Plot, double Ratio)
{
    auto* line = new QCPItemStraightLine(&Plot);
    // y = Ratio * x is straight on log-log axes: two points fix it.
    line->point1->setCoords(1, Ratio);
    line->point2->setCoords(1000, 1000 * Ratio);
    line->setPen(QPen(QColor(0x55, 0x55, 0x55), 1.2, Qt::DashLine));
    line->setSelectable(false);
    return line;
}

QCPItemStraightLine* AddVolumeLimitLine(QCustomPlot& Plot)
{
    auto* line = new QCPItemStraightLine(&Plot);
    line->point1->setCoords(double(KgrVolumeLimit), 1);
    line->point2->setCoords(double(KgrVolumeLimit), 10);
    line->setPen(QPen(QColor(0x6a, 0x6a, 0x6a), 1.2, Qt::DotLine));
    line->setSelectable(false);
    return line;
}

QString RatioLineText(double Ratio) { return Ratio == 1 ? QStringLiteral("KGR = 1") : QStringLiteral("KGR = 0.25"); }

} // namespace

// The layer that draws the chart's texts: its place in QCustomPlot's drawing order (above the
// points and lines, below the legend), the drawing itself is the chart's.
class TChartTexts : public QCPAbstractItem {
public:
    explicit TChartTexts(TKeywordChart* Chart) : QCPAbstractItem(Chart), FChart(Chart) { setSelectable(false); }
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    void draw(QCPPainter* Painter) override { FChart->DrawTexts(*Painter); }

private:
    TKeywordChart* FChart;
};

TKeywordChart::TKeywordChart(QWidget* Parent) : QCustomPlot(Parent)
{
    setNotAntialiasedElements(QCP::aeNone);
    setAntialiasedElements(QCP::aeAll);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
        ticker->setSubTickCount(8);
        axis->setTicker(ticker);
        axis->setNumberFormat(QStringLiteral("g")); // 0.1, 1, 10, 100, ... 100000
        axis->setNumberPrecision(9);
        axis->grid()->setSubGridVisible(true);
    }
    yAxis->setLabel(QStringLiteral("AllInTitle results"));

    for (TKgrBand band : {TKgrBand::Easy, TKgrBand::Possible, TKgrBand::Competitive, TKgrBand::OutsideMethod})
        FBandGraphs.push_back(AddPointGraph(*this, QColor::fromRgb(KgrBandColour(band)), BandName(band)));
    FBandGraphs.push_back(AddPointGraph(*this, NeutralColour, QStringLiteral("keywords")));
    FRingGraph = addGraph();
    FRingGraph->setName(QStringLiteral("selected"));
    FRingGraph->setLineStyle(QCPGraph::lsNone);
    FRingGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 2), Qt::NoBrush, 13));
    FRingGraph->setSelectable(QCP::stNone);
    // Adaptive sampling would leave out selected points that share a pixel with others.
    FRingGraph->setAdaptiveSampling(false);

    FLineQuarter = AddRatioLine(*this, 0.25);
    FLineOne = AddRatioLine(*this, 1);
    FLineVolumeLimit = AddVolumeLimitLine(*this);
    new TChartTexts(this);

    legend->setVisible(true);
    legend->setBrush(QColor(255, 255, 255, 220));
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    setMouseTracking(true);
    SetData({});
}

void TKeywordChart::SetData(TChartData Data, const std::vector<int>& SelectedRows, bool KeepRange)
{
    const bool hadPoints = !FData.Points.empty();
    FData = std::move(Data);
    std::array<QVector<QCPGraphData>, BandGraphCount + 1> byGraph;
    for (const TChartPoint& point : FData.Points) {
        const size_t graph = point.Band ? size_t(*point.Band) : BandGraphCount;
        byGraph[graph].append(QCPGraphData(point.PlotX(), point.PlotY()));
    }
    for (size_t graph = 0; graph < byGraph.size(); ++graph) {
        // Sorting by x lets QCustomPlot thin out points that fall on the same pixel.
        std::sort(byGraph[graph].begin(), byGraph[graph].end(), qcpLessThanSortKey<QCPGraphData>);
        FBandGraphs[graph]->data()->set(byGraph[graph], true);
    }
    const auto hasZero = [this](auto Coordinate) {
        return std::any_of(FData.Points.begin(), FData.Points.end(),
                           [&](const TChartPoint& Point) { return Coordinate(Point) == 0; });
    };
    const QString zeroNote = QStringLiteral(" (0 is drawn at 0.5)");
    xAxis->setLabel(
        (FData.ByVolume ? QStringLiteral("Search volume (searches a month)") : QStringLiteral("Total results")) +
        (hasZero([](const TChartPoint& Point) { return Point.X; }) ? zeroNote : QString()));
    yAxis->setLabel(QStringLiteral("AllInTitle results") +
                    (hasZero([](const TChartPoint& Point) { return Point.AllInTitle; }) ? zeroNote : QString()));
    FLabelOrder = LabelOrder(FData);
    if (!KeepRange || !hadPoints) Rescale();
    UpdateLines();
    UpdateTitleAndLegend();
    ChooseLegendCorner();
    SetSelectedRows(SelectedRows);
}

void TKeywordChart::SetSelectedRows(const std::vector<int>& SelectedRows)
{
    // Points are in row order, as are the selected rows: one merge.
    QVector<QCPGraphData> ringed;
    auto selected = SelectedRows.begin();
    for (const TChartPoint& point : FData.Points) {
        while (selected != SelectedRows.end() && *selected < point.Row) ++selected;
        if (selected == SelectedRows.end()) break;
        if (*selected == point.Row) ringed.append(QCPGraphData(point.PlotX(), point.PlotY()));
    }
    std::sort(ringed.begin(), ringed.end(), qcpLessThanSortKey<QCPGraphData>);
    FRingGraph->data()->set(ringed, true);
    replot(QCustomPlot::rpQueuedReplot);
}

void TKeywordChart::Rescale()
{
    double low = std::numeric_limits<double>::max();
    double high = 0;
    double lowY = low;
    double highY = 0;
    for (const TChartPoint& point : FData.Points) {
        low = std::min(low, point.PlotX());
        high = std::max(high, point.PlotX());
        lowY = std::min(lowY, point.PlotY());
        highY = std::max(highY, point.PlotY());
    }
    if (FData.Points.empty()) {
        low = lowY = 1;
        high = highY = 1000;
    }
    // Whole decades around the points, so that the log ticks frame them (a smallest value of 100
    // starts the axis at 100); a hair wider, so that rounding does not drop the ticks at the ends.
    const auto decadeBelow = [](double Value) { return std::pow(10.0, std::floor(std::log10(Value) + 1e-9)) * 0.999; };
    const auto decadeAbove = [](double Value) { return std::pow(10.0, std::ceil(std::log10(Value * 1.001))) * 1.001; };
    xAxis->setRange(decadeBelow(low), decadeAbove(high));
    yAxis->setRange(decadeBelow(lowY), decadeAbove(highY));
    KeepEndLabelsInside();
}

void TKeywordChart::KeepEndLabelsInside()
{
    // A tick label is centred on its tick, and QCustomPlot leaves out a label that would cross the
    // widget's edge. No axis is shown right of the plot or above it, so the margins there are only
    // the minimum ones unless they are widened for half the last x label and half a y label.
    QVector<double> ticks;
    QVector<QString> labels;
    xAxis->ticker()->generate(xAxis->range(), locale(), xAxis->numberFormat().at(0), xAxis->numberPrecision(), ticks,
                              nullptr, &labels);
    const QFontMetrics xMetrics(xAxis->tickLabelFont());
    const int lastWidth =
        labels.isEmpty() ? 0 : xMetrics.boundingRect(QRect(), Qt::TextDontClip, labels.last()).width();
    const int right = lastWidth / 2 + EndLabelGap;
    const int top = QFontMetrics(yAxis->tickLabelFont()).height() / 2 + EndLabelGap;
    axisRect()->setMinimumMargins(
        QMargins(MinimumMargin, std::max(MinimumMargin, top), std::max(MinimumMargin, right), MinimumMargin));
}

void TKeywordChart::UpdateLines()
{
    for (QCPAbstractItem* item : {FLineQuarter, FLineOne, FLineVolumeLimit}) item->setVisible(FData.ByVolume);
}

void TKeywordChart::resizeEvent(QResizeEvent* Event)
{
    QCustomPlot::resizeEvent(Event);
    ChooseLegendCorner();
}

void TKeywordChart::ChooseLegendCorner()
{
    // Before the plot is laid out its size is estimated from the widget's (the axes' labels take
    // about 70 pixels left and below); points and lines are placed as shares of the axes' decades.
    const QSize hint = legend->minimumOuterSizeHint();
    const double shareX = std::min(1.0, (hint.width() + 12.0) / std::max(1, width() - 70));
    const double shareY = std::min(1.0, (hint.height() + 12.0) / std::max(1, height() - 60));
    const auto share = [](const QCPRange& Range, double Value) {
        return std::log(Value / Range.lower) / std::log(Range.upper / Range.lower);
    };
    const Qt::Alignment corners[] = {Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight,
                                     Qt::AlignBottom | Qt::AlignRight, Qt::AlignBottom | Qt::AlignLeft};
    const auto hidden = [&](Qt::Alignment Corner, double X, double Y) {
        const bool inX = (Corner & Qt::AlignLeft) ? X <= shareX : X >= 1 - shareX;
        const bool inY = (Corner & Qt::AlignTop) ? Y >= 1 - shareY : Y <= shareY;
        return inX && inY;
    };
    std::array<int64_t, 4> covered{};
    for (const TChartPoint& point : FData.Points) {
        const double x = share(xAxis->range(), point.PlotX());
        const double y = share(yAxis->range(), point.PlotY());
        for (size_t c = 0; c < 4; ++c) covered[c] += hidden(corners[c], x, y) ? 1 : 0;
    }
    if (FData.ByVolume) {
        // A line under the legend weighs as much as a few points: samples along each line.
        for (double ratio : {0.25, 1.0})
            for (int i = 0; i <= 40; ++i) {
                const double x = xAxis->range().lower * std::pow(xAxis->range().upper / xAxis->range().lower, i / 40.0);
                const double y = share(yAxis->range(), x * ratio);
                if (y < 0 || y > 1) continue;
                for (size_t c = 0; c < 4; ++c) covered[c] += hidden(corners[c], share(xAxis->range(), x), y) ? 2 : 0;
            }
    }
    // The first corner wins a tie: top left, as before any points.
    const size_t best = size_t(std::min_element(covered.begin(), covered.end()) - covered.begin());
    axisRect()->insetLayout()->setInsetAlignment(0, corners[best]);
}

void TKeywordChart::SetShowLabels(bool Show)
{
    FShowLabels = Show;
    replot(QCustomPlot::rpQueuedReplot);
}

QRectF TKeywordChart::PlotArea() const { return QRectF(axisRect()->rect()); }

void TKeywordChart::PlaceLineLabels(TLabelPlacer& Placer, const QFontMetricsF& Metrics)
{
    if (!FData.ByVolume) return;
    const QCPRange xs = xAxis->range();
    const QCPRange ys = yAxis->range();
    const QSizeF pad(6, 2);
    const auto sizeOf = [&](const QString& Text) {
        return QSizeF(Metrics.horizontalAdvance(Text), Metrics.height()) + pad;
    };
    // A line's label is drawn wherever there is room: where none of its places is free (the
    // legend over the line, the other line's label), at the free place nearest to the first; in a
    // plot too full or too small for that, at the first place, moved inside the plot.
    const auto place = [&](const QString& Text, const std::vector<QRectF>& Places) {
        if (Places.empty()) return;
        std::optional<QRectF> area = Placer.Place(Places.data(), Places.size());
        if (!area) area = Placer.PlaceNear(Places.front());
        if (!area) {
            area = Places.front();
            const QRectF plot = PlotArea();
            area->moveRight(std::min(area->right(), plot.right()));
            area->moveBottom(std::min(area->bottom(), plot.bottom()));
            area->moveLeft(std::max(area->left(), plot.left()));
            area->moveTop(std::max(area->top(), plot.top()));
            Placer.Occupy(*area);
        }
        FLabels.push_back({-1, Text, *area});
    };
    // A ratio line's label goes above it, left of where it leaves the plot; when that is taken or
    // outside, below it, then further along the line inwards.
    for (double ratio : {1.0, 0.25}) {
        const double exitX = std::min(xs.upper, ys.upper / ratio);
        const double entryX = std::max(xs.lower, ys.lower / ratio);
        if (exitX <= entryX) continue; // the line misses the plot
        const QString text = RatioLineText(ratio);
        const QSizeF size = sizeOf(text);
        std::vector<QRectF> places;
        for (double share : {0.0, 0.1, 0.2, 0.3, 0.45, 0.6, 0.75}) {
            const double x = std::exp(std::log(exitX) + share * (std::log(entryX) - std::log(exitX)));
            const QPointF on(xAxis->coordToPixel(x), yAxis->coordToPixel(x * ratio));
            places.push_back(QRectF(QPointF(on.x() - 4 - size.width(), on.y() - 2 - size.height()), size));
            places.push_back(QRectF(QPointF(on.x() + 4, on.y() + 2), size));
        }
        place(text, places);
    }
    // The volume limit's label beside its line, from the top down.
    if (xs.contains(double(KgrVolumeLimit))) {
        const QString text = QStringLiteral("volume = %1").arg(KgrVolumeLimit);
        const QSizeF size = sizeOf(text);
        const double lineX = xAxis->coordToPixel(double(KgrVolumeLimit));
        const QRectF plot = PlotArea();
        std::vector<QRectF> places;
        for (double y = plot.top() + 3; places.empty() || y + size.height() < plot.bottom(); y += size.height() + 2) {
            places.push_back(QRectF(QPointF(lineX + 3, y), size));
            places.push_back(QRectF(QPointF(lineX - 3 - size.width(), y), size));
        }
        place(text, places);
    }
}

void TKeywordChart::DrawTexts(QCPPainter& Painter)
{
    FLabels.clear();
    const QRectF plot = PlotArea().adjusted(1, 1, -1, -1);
    QFont font = this->font();
    font.setPointSize(LabelPointSize);
    const QFontMetricsF metrics(font);
    TLabelPlacer placer(plot);
    if (legend->visible()) placer.Occupy(QRectF(legend->outerRect()));
    PlaceLineLabels(placer, metrics);
    if (FShowLabels) {
        if (FData.Points.size() <= MaxCoveredPoints) {
            const double half = MarkerSize / 2.0;
            for (int index = 0; index < int(FData.Points.size()); ++index) {
                const QPointF dot = PixelOf(index);
                placer.Occupy(QRectF(dot.x() - half, dot.y() - half, MarkerSize, MarkerSize));
            }
        }
        int tries = 0;
        for (int index : FLabelOrder) {
            const QPointF dot = PixelOf(index);
            // A point on the edge of the plot is drawn (half of it), and named.
            if (!PlotArea().adjusted(-MarkerSize, -MarkerSize, MarkerSize, MarkerSize).contains(dot)) continue;
            if (++tries > MaxLabelTries) break;
            const QString text = BytesToDisplay(FData.Points[size_t(index)].Keyword);
            const QSizeF size(metrics.horizontalAdvance(text) + 4, metrics.height());
            if (const std::optional<QRectF> area = placer.Place(PlacesBeside(dot, size)))
                FLabels.push_back({index, text, *area});
        }
    }
    Painter.save();
    Painter.setFont(font);
    for (const TChartLabel& label : FLabels) {
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(LabelBackColour);
        Painter.drawRect(label.Area);
        Painter.setPen(LabelTextColour);
        Painter.drawText(label.Area, Qt::AlignCenter, label.Text);
    }
    Painter.restore();
}

void TKeywordChart::UpdateTitleAndLegend()
{
    for (size_t graph = 0; graph < FBandGraphs.size(); ++graph) {
        const std::optional<TKgrBand> band =
            graph < BandGraphCount ? std::optional<TKgrBand>(TKgrBand(graph)) : std::nullopt;
        const int count = FData.Count(band);
        QCPGraph* points = FBandGraphs[graph];
        const QString name =
            band ? BandName(*band) : (FData.ByVolume ? QStringLiteral("volume 0") : QStringLiteral("keywords"));
        points->setName(QStringLiteral("%1: %2").arg(name).arg(count));
        // The three bands of the ratio stay in the legend while volumes are shown, at 0 too.
        if (count > 0 || (band && FData.ByVolume && *band != TKgrBand::OutsideMethod))
            points->addToLegend();
        else
            points->removeFromLegend();
    }
    FRingGraph->removeFromLegend();
}

QPointF TKeywordChart::PixelOf(int Index) const
{
    const TChartPoint& point = FData.Points[size_t(Index)];
    return {xAxis->coordToPixel(point.PlotX()), yAxis->coordToPixel(point.PlotY())};
}

int TKeywordChart::PointAt(const QPointF& Pixel) const
{
    int nearest = -1;
    double best = HitRadius * HitRadius;
    for (int i = 0; i < int(FData.Points.size()); ++i) {
        const QPointF d = PixelOf(i) - Pixel;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

QString TKeywordChart::PointText(int Index) const
{
    const TChartPoint& point = FData.Points[size_t(Index)];
    QString text = PointScoreText(point);
    if (point.WeakSpots) text += QStringLiteral("\nWeak Spots: %1 of the top 10").arg(*point.WeakSpots);
    if (point.TitleMisses) text += QStringLiteral("\nTitle Misses: %1 of the top 10").arg(*point.TitleMisses);
    return text;
}

QString TKeywordChart::PointScoreText(const TChartPoint& point) const
{
    QString text = BytesToDisplay(point.Keyword) + QLatin1Char('\n');
    text += QStringLiteral("AllInTitle: %1\n").arg(point.AllInTitle);
    if (!FData.ByVolume) return text + QStringLiteral("Total results: %1").arg(point.X);
    text += QStringLiteral("Search volume: %1").arg(point.X);
    if (const std::optional<TKgr> kgr =
            point.X > 0 ? std::optional<TKgr>(TKgr{point.AllInTitle, point.X}) : std::nullopt) {
        const QString band = kgr->AboveVolumeLimit()
                                 ? QStringLiteral("%1; %2 by its ratio")
                                       .arg(KgrBandWord(TKgrBand::OutsideMethod), KgrBandWord(kgr->Band()))
                                 : KgrBandWord(kgr->Band());
        text += QStringLiteral("\nKGR: %1 (%2)").arg(QString::fromLatin1(kgr->Text()), band);
        if (kgr->AboveVolumeLimit())
            text += QStringLiteral("\nAbove %1 searches a month: the ratio is not meant for it.").arg(KgrVolumeLimit);
    }
    return text;
}

int TKeywordChart::DrawnPoints() const
{
    int drawn = 0;
    for (const QCPGraph* graph : FBandGraphs) drawn += graph->dataCount();
    return drawn;
}

int TKeywordChart::RingedPoints() const { return FRingGraph->dataCount(); }

void TKeywordChart::mousePressEvent(QMouseEvent* Event)
{
    FPressedAt = Event->pos();
    QCustomPlot::mousePressEvent(Event);
}

void TKeywordChart::mouseMoveEvent(QMouseEvent* Event)
{
    QCustomPlot::mouseMoveEvent(Event);
    const int point = PointAt(Event->position());
    if (point < 0)
        QToolTip::hideText();
    else
        QToolTip::showText(Event->globalPosition().toPoint(), PointText(point), this);
}

void TKeywordChart::mouseReleaseEvent(QMouseEvent* Event)
{
    QCustomPlot::mouseReleaseEvent(Event);
    if (Event->button() != Qt::LeftButton || (Event->pos() - FPressedAt).manhattanLength() > 3) return;
    const int point = PointAt(Event->position());
    if (point >= 0) emit PointClicked(FData.Points[size_t(point)].Row, Event->modifiers() & Qt::ControlModifier);
}

TChartImage TKeywordChart::RenderPng(int Width, int Height)
{
    TChartImage image;
    QBuffer buffer(&image.Value);
    buffer.open(QIODevice::WriteOnly);
    image.Ok = toPixmap(Width, Height).save(&buffer, "PNG");
    return image;
}

TChartImage TKeywordChart::RenderSvg(int Width, int Height)
{
    TChartImage image;
    QBuffer buffer(&image.Value);
    buffer.open(QIODevice::WriteOnly);
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(Width, Height));
        generator.setViewBox(QRect(0, 0, Width, Height));
        generator.setTitle(QStringLiteral("Keyword chart"));
        QCPPainter painter(&generator);
        toPainter(&painter, Width, Height);
    }
    image.Ok = true;
    return image;
}

TChartImage TKeywordChart::RenderImage(const QString& Path, int Width, int Height)
{
    const QString suffix = QFileInfo(Path).suffix().toLower();
    TChartImage image;
    if (suffix == QLatin1String("svg"))
        image = RenderSvg(Width, Height);
    else if (suffix == QLatin1String("png"))
        image = RenderPng(Width, Height);
    else
        image.ErrorText = QStringLiteral("Cannot save the chart as %1: the name must end in .png or .svg.").arg(Path);
    if (!image && image.ErrorText.isEmpty())
        image.ErrorText = QStringLiteral("Cannot draw the chart for %1.").arg(Path);
    return image;
}

FileResult TKeywordChart::SaveImage(const QString& Path, int Width, int Height)
{
    const TChartImage image = RenderImage(Path, Width, Height);
    if (!image) return FileResult::Failure(image.ErrorText);
    return WriteFileAtomically(Path, image.Value);
}
