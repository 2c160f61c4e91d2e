#pragma once
// What the keyword chart shows, taken from the keyword list: one point per keyword with an
// allintitle count, at x = search volume (or, while no row has a volume, x = total results) and
// y = allintitle count, coloured by its KGR band as the grid shows it (OutsideMethod above the
// method's volume limit). Both axes are logarithmic, so a 0 is placed at
// ZeroPlace, half a step below 1.

#include "results/KeywordScore.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

class TKeywordModel;

constexpr double ZeroPlace = 0.5;

struct TChartPoint {
    int Row = 0; // the keyword's row in the grid when the points were taken
    QByteArray Keyword;
    int64_t X = 0; // search volume, or total results
    int64_t AllInTitle = 0;
    std::optional<TKgrBand> Band; // none without volumes or with a volume of 0
    // The signals of the keyword's top results, where its row has them.
    std::optional<int> WeakSpots = std::nullopt;
    std::optional<int> TitleMisses = std::nullopt;
    double PlotX() const { return X > 0 ? double(X) : ZeroPlace; }
    double PlotY() const { return AllInTitle > 0 ? double(AllInTitle) : ZeroPlace; }
};

struct TChartData {
    bool ByVolume = false; // x is the search volume; otherwise total results
    std::vector<TChartPoint> Points;
    int Count(std::optional<TKgrBand> Band) const;
};

TChartData BuildChartData(const TKeywordModel& Model);
