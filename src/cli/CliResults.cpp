#include "cli/CliResults.h"

#include "keywords/CsvExport.h"
#include "keywords/KeywordScore.h"
#include "results/ResultsFileReader.h"
#include "util/UUtils.h"

#include <optional>

namespace {

static_assert(ResultCellCount == ResultColumnCount);

} // namespace

QStringList CsvCaptions()
{
    QStringList captions;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        captions.append(TKeywordModel::ColumnCaption(column));
    return captions;
}

TEarlierRead ReadEarlierOutput(const QString& Path, const TReadProgress& Progress)
{
    TEarlierRead result = TEarlierRead::Success({});
    const TResultsFileRead read = ReadResultsFile(
        Path, TResultsFileKind::WithStatusColumns,
        [&](TResultsFileRow&& Row) {
            TEarlierRow row;
            row.Keyword = std::move(Row.Keyword);
            row.Values = std::move(Row.Texts);
            row.Outcomes = Row.Outcomes;
            if (const std::optional<int64_t> volume = ParseVolume(BytesToDisplay(Row.VolumeText))) row.Volume = *volume;
            result->Rows.push_back(std::move(row));
            return true;
        },
        Progress, [&](const TResultsFileColumns& Layout) { result->HasVolumes = Layout.HasVolume; });
    if (!read) return TEarlierRead::Failure(read.ErrorText);
    result->Interrupted = read->Stopped;
    return result;
}
