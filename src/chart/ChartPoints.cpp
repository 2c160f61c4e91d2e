#include "chart/ChartPoints.h"

#include "keywords/KeywordModel.h"

#include <algorithm>

int TChartData::Count(std::optional<TKgrBand> Band) const
{
    return int(
        std::count_if(Points.begin(), Points.end(), [&](const TChartPoint& Point) { return Point.Band == Band; }));
}

TChartData BuildChartData(const TKeywordModel& Model)
{
    TChartData data;
    data.ByVolume = Model.ShowsScoreColumns();
    data.Points.reserve(size_t(Model.RowCount()));
    for (int row = 0; row < Model.RowCount(); ++row) {
        const std::optional<int64_t> allInTitle = ReadCount(Model.CellText(row, TKeywordModel::colAllInTitle));
        if (!allInTitle) continue;
        std::optional<int64_t> x;
        if (data.ByVolume) {
            if (const int64_t volume = Model.Volume(row); volume != NoVolume) x = volume;
        } else {
            x = ReadCount(Model.CellText(row, TKeywordModel::colTotal));
        }
        if (!x) continue;
        TChartPoint point{row, Model.CellText(row, TKeywordModel::colKeyword), *x, *allInTitle, std::nullopt};
        if (data.ByVolume) {
            if (const std::optional<TKgr> kgr = Model.Kgr(row)) point.Band = kgr->ShownBand();
        }
        point.WeakSpots = Model.Table().WeakSpots(row);
        point.TitleMisses = Model.Table().TitleMisses(row);
        data.Points.push_back(std::move(point));
    }
    return data;
}
