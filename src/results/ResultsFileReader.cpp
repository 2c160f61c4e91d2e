#include "results/ResultsFileReader.h"

#include "util/RegularFile.h"

#include <QFile>

#include <vector>

namespace {

constexpr char KeywordCaption[] = "Keyword";
constexpr char VolumeCaption[] = "Search Volume";
constexpr char KgrCaption[] = "KGR";
// A caption is short; a longer header field is no caption of ours.
constexpr qsizetype HeaderFieldBytes = 256;

QByteArray StatusCaption(int Cell) { return QByteArray(ResultColumns[size_t(Cell)].Caption) + " Status"; }

// Where each column of the file is: a field index, or -1.
struct TFieldMap {
    qsizetype Keyword = -1;
    std::array<qsizetype, ResultColumnCount> Texts;
    std::array<qsizetype, ResultColumnCount> Statuses;
    qsizetype Volume = -1;
    qsizetype FieldCount = 0;

    TFieldMap()
    {
        Texts.fill(-1);
        Statuses.fill(-1);
    }
};

TFieldMap MapFields(const TDelimitedRecord& Header)
{
    TFieldMap map;
    map.FieldCount = Header.FieldCount;
    const auto find = [&](const QByteArray& Caption) -> qsizetype {
        for (qsizetype i = 0; i < Header.FieldCount; ++i)
            if (Header.Field(i) == Caption) return i;
        return -1;
    };
    map.Keyword = find(KeywordCaption);
    for (int cell = 0; cell < ResultColumnCount; ++cell) {
        map.Texts[size_t(cell)] = find(ResultColumns[size_t(cell)].Caption);
        map.Statuses[size_t(cell)] = find(StatusCaption(cell));
    }
    map.Volume = find(VolumeCaption);
    return map;
}

// The header as the program writes it with status columns: the seven, optionally Search Volume
// and KGR (and after them Weak Spots and Title Misses), then the six status captions.
bool IsStatusColumnsHeader(const TDelimitedRecord& Header)
{
    std::vector<QByteArray> expected = {KeywordCaption};
    for (const TResultColumn& column : ResultColumns) expected.emplace_back(column.Caption);
    const size_t withoutVolumes = expected.size() + ResultColumnCount;
    if (size_t(Header.FieldCount) != withoutVolumes) {
        expected.emplace_back(VolumeCaption);
        expected.emplace_back(KgrCaption);
    }
    if (size_t(Header.FieldCount) == expected.size() + 2 + ResultColumnCount) {
        expected.emplace_back(WeakSpotsCaption);
        expected.emplace_back(TitleMissesCaption);
    }
    for (int cell = 0; cell < ResultColumnCount; ++cell) expected.push_back(StatusCaption(cell));
    if (size_t(Header.FieldCount) != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (Header.Field(qsizetype(i)) != expected[i]) return false;
    return true;
}

TResultsFileColumns LayoutOf(const TFieldMap& Map)
{
    TResultsFileColumns layout;
    layout.HasStatusColumns = true;
    for (int cell = 0; cell < ResultColumnCount; ++cell) {
        layout.HasColumn[size_t(cell)] = Map.Texts[size_t(cell)] >= 0;
        layout.HasStatusColumns = layout.HasStatusColumns && Map.Statuses[size_t(cell)] >= 0;
    }
    layout.HasVolume = Map.Volume >= 0;
    return layout;
}

class TResultsRead {
public:
    TResultsRead(QIODevice& Device, const QString& Name, qint64 Total, TResultsFileKind Kind)
        : FDevice(Device), FName(Name), FTotal(Total), FKind(Kind)
    {
    }

    TResultsFileRead Run(const TResultsRowSink& OnRow, const TReadProgress& Progress,
                         const std::function<void(const TResultsFileColumns&)>& OnLayout)
    {
        const TTextStart detected = StartText(FDevice);
        // UTF-16 told by its zero bytes alone may be UTF-8 with a few NUL bytes: the header decides.
        TTextStart start = detected;
        if (detected.MarkBytes == 0 && detected.Encoding != TTextEncoding::Utf8 && !HasOurHeader(detected))
            start = TTextStart{};
        FDevice.seek(start.MarkBytes);
        TDelimitedReader reader(FDevice, ',', start.Encoding);
        if (FTotal >= 0) reader.SetByteLimit(MaxTableFileBytes, RegularFileTooLargeText(FName, MaxTableFileBytes));
        if (Progress) reader.SetKeepGoing([&](qint64 Done) { return Progress(Done, FTotal); });
        reader.LimitFieldBytes(HeaderFieldBytes);
        TDelimitedRecord record;
        if (!reader.Next(record)) {
            if (const TResultsFileRead ended = Ended(reader); !ended.Ok || ended->Stopped) return ended;
            return Refused(1);
        }
        const TFieldMap map = MapFields(record);
        if (!HeaderFits(record, map)) return Refused(1);
        FRead->Layout = LayoutOf(map);
        if (OnLayout) OnLayout(FRead->Layout);

        reader.LimitFieldBytes(0);
        std::vector<qsizetype> kept(map.Texts.begin(), map.Texts.end());
        kept.insert(kept.end(), map.Statuses.begin(), map.Statuses.end());
        kept.push_back(map.Volume);
        kept.push_back(map.Keyword);
        std::vector<bool> keep;
        for (const qsizetype index : kept) {
            if (index < 0) continue;
            if (keep.size() <= size_t(index)) keep.resize(size_t(index) + 1, false);
            keep[size_t(index)] = true;
        }
        reader.KeepFields(std::move(keep));

        const bool strict = FKind == TResultsFileKind::WithStatusColumns;
        while (reader.Next(record)) {
            if (record.UnclosedQuoteLine > 0 || (strict && record.FieldCount != map.FieldCount)) {
                if (strict) return Refused(record.UnclosedQuoteLine > 0 ? record.UnclosedQuoteLine : record.Line);
                continue;
            }
            TResultsFileRow row;
            row.Line = record.Line;
            row.Keyword = TakeField(record, map.Keyword);
            if (!strict && IsBlankKeyword(row.Keyword)) continue;
            for (int cell = 0; cell < ResultColumnCount; ++cell) {
                row.Texts[size_t(cell)] = TakeField(record, map.Texts[size_t(cell)]);
                if (!FRead->Layout.HasStatusColumns) continue;
                const std::optional<TCellOutcome> outcome = OutcomeFromWord(record.Field(map.Statuses[size_t(cell)]));
                if (!outcome && strict) return Refused(record.Line);
                row.Outcomes[size_t(cell)] = outcome.value_or(TCellOutcome::NotAsked);
            }
            row.VolumeText = TakeField(record, map.Volume);
            ++FRead->Rows;
            if (!OnRow(std::move(row))) {
                FRead->Stopped = true;
                return FRead;
            }
        }
        return Ended(reader);
    }

private:
    bool HeaderFits(const TDelimitedRecord& Header, const TFieldMap& Map) const
    {
        return FKind == TResultsFileKind::WithStatusColumns
                   ? IsStatusColumnsHeader(Header)
                   : Map.Keyword >= 0 && Map.Texts[size_t(ResultAllInTitle)] >= 0;
    }

    bool HasOurHeader(const TTextStart& Start)
    {
        FDevice.seek(Start.MarkBytes);
        TDelimitedReader reader(FDevice, ',', Start.Encoding);
        reader.LimitFieldBytes(HeaderFieldBytes);
        reader.SetKeepGoing([](qint64 Done) { return Done <= 4 * TextStartSampleBytes; });
        TDelimitedRecord header;
        return reader.Next(header) && HeaderFits(header, MapFields(header));
    }

    static bool IsBlankKeyword(const QByteArray& Keyword)
    {
        for (const char c : Keyword)
            if (static_cast<unsigned char>(c) > 32) return false;
        return true;
    }

    TResultsFileRead Ended(const TDelimitedReader& Reader)
    {
        const TDelimitedEnd ended = Reader.Ending();
        if (!ended && ended.Kind == TDelimitedStop::Failed) {
            FRead.Ok = false;
            FRead.ErrorText = !FName.isEmpty() && ended.ErrorText.contains(FName)
                                  ? ended.ErrorText
                                  : QStringLiteral("%1: %2").arg(FName, ended.ErrorText);
            return FRead;
        }
        // Stopped by the caller's progress: what was read so far, marked as such.
        if (!ended) FRead->Stopped = true;
        FRead.Ok = true;
        FRead.ErrorText.clear();
        return FRead;
    }

    TResultsFileRead Refused(qint64 Line) const
    {
        const QString reason = FKind == TResultsFileKind::WithStatusColumns
                                   ? QStringLiteral("not a CSV written with --status-columns (line %1)").arg(Line)
                                   : QStringLiteral("the header has no \"Keyword\" and \"AllInTitle Results\" columns");
        return TResultsFileRead::Failure(FName.isEmpty() ? reason : QStringLiteral("%1: %2").arg(FName, reason));
    }

    static constexpr int ResultAllInTitle = int(TResultColumnId::AllInTitle);

    QIODevice& FDevice;
    QString FName;
    qint64 FTotal;
    TResultsFileKind FKind;
    TResultsFileRead FRead;
};

} // namespace

std::optional<TCellOutcome> OutcomeFromWord(QByteArrayView Word)
{
    for (TCellOutcome outcome : {TCellOutcome::NotAsked, TCellOutcome::Counted, TCellOutcome::NoCount,
                                 TCellOutcome::Blocked, TCellOutcome::Failed, TCellOutcome::Stopped})
        if (Word == OutcomeWord(outcome).toLatin1()) return outcome;
    return std::nullopt;
}

TResultsFileRead ReadResultsDevice(QIODevice& Device, const QString& Name, qint64 Total, TResultsFileKind Kind,
                                   const TResultsRowSink& OnRow, const TReadProgress& Progress,
                                   const std::function<void(const TResultsFileColumns&)>& OnLayout)
{
    return TResultsRead(Device, Name, Total, Kind).Run(OnRow, Progress, OnLayout);
}

TResultsFileRead ReadResultsFile(const QString& Path, TResultsFileKind Kind, const TResultsRowSink& OnRow,
                                 const TReadProgress& Progress,
                                 const std::function<void(const TResultsFileColumns&)>& OnLayout)
{
    QFile file;
    if (const FileResult opened = OpenRegularFile(file, Path, MaxTableFileBytes); !opened) {
        return TResultsFileRead::Failure(opened.ErrorText);
    }
    return ReadResultsDevice(file, Path, file.size(), Kind, OnRow, Progress, OnLayout);
}
