#pragma once
// The keyword chart: every keyword as a point, x = search volume (or total results) and y =
// allintitle count on log scales, coloured by KGR band (a volume above the method's 250 in a band
// of its own), with the lines KGR = 0.25, KGR = 1 and volume = 250. Drawn by QCustomPlot. Points
// are labelled with their keywords where the names fit without covering each other (the easy ones
// within the method first); hovering a point names its keyword and values; clicking one reports
// its row; selected rows are drawn with a ring.

#include "chart/ChartPoints.h"
#include "util/TextFile.h"

#include <qcustomplot.h>

#include <QString>

#include <vector>

class QFontMetricsF;
class TLabelPlacer;

// A text the chart drew inside its plot: a keyword's name (Point is its index into Data().Points)
// or the label of a line (Point is -1).
struct TChartLabel {
    int Point = -1;
    QString Text;
    QRectF Area; // in widget pixels
};

// The bytes of a PNG or SVG file of the chart.
using TChartImage = TResult<QByteArray>;

class TKeywordChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TKeywordChart(QWidget* Parent = nullptr);

    // Replaces the points; SelectedRows are ringed. Keeps the view when KeepRange and there were
    // points before (a chart that follows a running analysis does not jump).
    void SetData(TChartData Data, const std::vector<int>& SelectedRows = {}, bool KeepRange = false);
    void SetSelectedRows(const std::vector<int>& SelectedRows);
    const TChartData& Data() const { return FData; }

    // The index into Data().Points of the point drawn nearest to Pixel, within a few pixels; -1 for none.
    int PointAt(const QPointF& Pixel) const;
    // Where point Index is drawn, in widget pixels.
    QPointF PixelOf(int Index) const;
    // The tooltip of point Index: keyword, counts, volume, KGR and band, and the signals of its top
    // results where the row has them.
    QString PointText(int Index) const;
    // The number of points drawn in each graph (bands, neutral, selection ring), for tests.
    int DrawnPoints() const;
    int RingedPoints() const;

    // Keywords' names beside their points (on by default); the lines' labels are always drawn.
    void SetShowLabels(bool Show);
    bool ShowsLabels() const { return FShowLabels; }
    // The texts of the last drawing, lines' labels first, then keywords in the order they were placed.
    const std::vector<TChartLabel>& Labels() const { return FLabels; }
    // The plot area inside the axes, in widget pixels, as last drawn.
    QRectF PlotArea() const;

    // The chart as a file of Width x Height pixels, replacing Path atomically: PNG or SVG by the file
    // name's extension (.png or .svg, any letter case).
    FileResult SaveImage(const QString& Path, int Width, int Height);
    // The file SaveImage would write, for a caller that puts it in place its own way.
    TChartImage RenderImage(const QString& Path, int Width, int Height);

signals:
    // A click on a point: its row in the grid, and whether Ctrl was held (add to the selection).
    void PointClicked(int Row, bool Toggle);

protected:
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    // The keyword, its counts and its score, as the hover text begins.
    QString PointScoreText(const TChartPoint& Point) const;
    friend class TChartTexts;
    // Places and draws the labels of the lines and the keywords' names (a layer of the plot).
    void DrawTexts(QCPPainter& Painter);
    void PlaceLineLabels(TLabelPlacer& Placer, const QFontMetricsF& Metrics);

    TChartImage RenderPng(int Width, int Height);
    TChartImage RenderSvg(int Width, int Height);
    void Rescale();
    // Margins right of and above the plot wide enough for the tick labels at the ends.
    void KeepEndLabelsInside();
    void UpdateLines();
    // Puts the legend into the corner of the plot where it hides the fewest points and lines.
    void ChooseLegendCorner();
    void UpdateTitleAndLegend();

    TChartData FData;
    std::vector<QCPGraph*> FBandGraphs; // easy, possible, competitive, outside the method, then no band
    QCPGraph* FRingGraph = nullptr;
    QCPItemStraightLine* FLineQuarter = nullptr;
    QCPItemStraightLine* FLineOne = nullptr;
    QCPItemStraightLine* FLineVolumeLimit = nullptr;
    bool FShowLabels = true;
    std::vector<int> FLabelOrder; // the points in the order they get a name
    std::vector<TChartLabel> FLabels;
    QPoint FPressedAt;
};
