#pragma once
// The six result columns of the grid, described once: the grid's headers and widths, the number of
// sub-items a keyword row holds, and the questions the analysis asks all come from this table, so
// their counts cannot drift apart.

#include <QLatin1String>
#include <QStringView>

#include <array>

enum class TResultColumnId { Total, InUrl, InAnchor, InTitle, AllInTitle, Ads };

struct TResultColumn {
    TResultColumnId Id;
    const char* Caption; // header text in the grid
    int Width;           // header width in pixels
    const char* Name;    // the column's id in engine profile files
};

inline constexpr std::array<TResultColumn, 6> ResultColumns = {{
    {TResultColumnId::Total, "Total Results", 110, "total"},
    {TResultColumnId::InUrl, "InUrl Results", 110, "inurl"},
    {TResultColumnId::InAnchor, "InAnchor Results", 110, "inanchor"},
    {TResultColumnId::InTitle, "InTitle Results", 110, "intitle"},
    {TResultColumnId::AllInTitle, "AllInTitle Results", 110, "allintitle"},
    {TResultColumnId::Ads, "Google Ads Results", 110, "ads"},
}};

constexpr int ResultColumnCount = int(ResultColumns.size());
// Every result column as a bit set: bit N for result column N.
constexpr unsigned AllResultColumns = (1u << ResultColumnCount) - 1;

// The captions of the grid's other columns: the keyword before the six, the search volume and the
// score after them.
inline constexpr char KeywordCaption[] = "Keyword";
inline constexpr char VolumeCaption[] = "Search Volume";
inline constexpr char KgrCaption[] = "KGR";
// The signals of the top results, after the score.
inline constexpr char WeakSpotsCaption[] = "Weak Spots";
inline constexpr char TitleMissesCaption[] = "Title Misses";

// The index of the column whose profile id is Name, -1 for none.
inline int ResultColumnIndex(QStringView Name)
{
    for (int i = 0; i < ResultColumnCount; ++i)
        if (Name == QLatin1String(ResultColumns[size_t(i)].Name)) return i;
    return -1;
}
