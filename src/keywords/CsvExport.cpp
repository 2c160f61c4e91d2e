#include "keywords/CsvExport.h"

#include "keywords/KeywordModel.h"

namespace {

// The window's export: the selected rows, with whatever columns the caller adds.
TResultsFileLayout ExportLayout(const TKeywordModel& Model, const QStringList& HeaderCaptions,
                                const TCsvExtraColumns& Extra)
{
    TResultsFileLayout layout;
    layout.Captions = HeaderCaptions;
    layout.Extra = Extra;
    layout.Takes = [&Model](int Row) { return Model.IsSelected(Row); };
    return layout;
}

} // namespace

bool WriteCsvExport(QIODevice& Device, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                    const TCsvExtraColumns& Extra)
{
    return WriteResultsCsv(Device, Model.Table(), ExportLayout(Model, HeaderCaptions, Extra));
}

FileResult WriteCsvExport(const QString& Path, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                          const TCsvExtraColumns& Extra)
{
    // An existing file the user may write is replaced even in a folder the user may not write.
    return WriteFileAtomically(
        Path, [&](QIODevice& Device) { return WriteCsvExport(Device, Model, HeaderCaptions, Extra); },
        TWhenFolderLocked::WriteInPlace);
}

TCsvExtraColumns StatusColumnsOf(const TKeywordModel& Model)
{
    TCsvExtraColumns extra;
    extra.Header = StatusColumnCaptions();
    extra.RowFields = [&Model](int Position, QByteArrayList& Fields) {
        Fields = StatusFieldsOf(Model.Table(), Position);
    };
    return extra;
}

TCsvExtraColumns ScoreColumnsForExport(const TKeywordModel& Model)
{
    if (!Model.ShowsScoreColumns() && !Model.ShowsSignalColumns()) return {};
    TCsvExtraColumns extra;
    extra.Header = ScoreColumnCaptions();
    if (!Model.ShowsSignalColumns()) {
        extra.RowFields = [&Model](int Position, QByteArrayList& Fields) {
            Fields = ScoreFieldsOf(Model.Table(), Position);
        };
        return extra;
    }
    extra.Header += SignalColumnCaptions();
    extra.RowFields = [&Model](int Position, QByteArrayList& Fields) {
        Fields = ScoreFieldsOf(Model.Table(), Position) + SignalFieldsOf(Model.Table(), Position);
    };
    return extra;
}

TCsvExtraColumns ExtraColumnsAfter(TCsvExtraColumns First, TCsvExtraColumns Second)
{
    if (First.Header.isEmpty()) return Second;
    if (Second.Header.isEmpty()) return First;
    TCsvExtraColumns joined;
    joined.Header = First.Header + Second.Header;
    joined.RowFields = [First = std::move(First), Second = std::move(Second)](int Position, QByteArrayList& Fields) {
        QByteArrayList more;
        First.RowFields(Position, Fields);
        Second.RowFields(Position, more);
        Fields += more;
    };
    return joined;
}

QString ApplyDefaultExtension(const QString& Name, const QString& Extension)
{
    const QString suffix = QLatin1Char('.') + Extension;
    if (Name.endsWith(suffix, Qt::CaseInsensitive)) return Name;
    return Name + suffix;
}

bool IsAcceptableSaveName(const QString& Name) { return !Name.isEmpty() && !Name.contains(QLatin1Char('*')); }
