#pragma once
// The CSV export of the selected keyword rows, and the save dialog's file name rules.
//
// Format: line 1 is the header, then one line per selected row, top to bottom, each with seven
// fields in the fixed column order (caption, then sub-items 0 to 5), whatever order the grid
// shows them in. Every field is enclosed in double quotes, a double quote inside a text is
// doubled, fields are separated by a single comma, every line (the last one included) ends with
// CR LF, no byte-order mark. Texts are written as the bytes they are, nothing trimmed.

#include "util/TextFile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

class TKeywordModel;

// The whole file. HeaderCaptions are the seven column captions as the grid shows them, in column
// order (stored as UTF-8); a missing caption is written as an empty field.
QByteArray BuildCsvExport(const TKeywordModel& Model, const QStringList& HeaderCaptions);

// Fields written after the seven of every line, in the same format: Header after the header's,
// and what RowFields gives for a written row after the row's (the same number on every line).
struct TCsvExtraColumns {
    QByteArrayList Header;
    std::function<void(int Position, QByteArrayList& Fields)> RowFields;
};

// The score columns "Search Volume" (digits only) and "KGR" while the model shows them, else no
// extra columns, so that the export stays the seven columns until a volume is present.
TCsvExtraColumns ScoreColumnsForExport(const TKeywordModel& Model);

// First's columns, then Second's.
TCsvExtraColumns ExtraColumnsAfter(TCsvExtraColumns First, TCsvExtraColumns Second);

// Builds the file and replaces Path with it atomically: on failure the previous file stays as it
// was and the result names the file and the reason. In a folder where no temporary file can be
// created, an existing file that may be written is rewritten in place instead.
FileResult WriteCsvExport(const QString& Path, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                          const TCsvExtraColumns& Extra = {});
// Writes the same bytes into Device; false when the device refused any part.
bool WriteCsvExport(QIODevice& Device, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                    const TCsvExtraColumns& Extra = {});
// The selected rows' lines alone, without the header (for a file written in parts).
bool WriteCsvRows(QIODevice& Device, const TKeywordModel& Model, const TCsvExtraColumns& Extra = {});

// Writes lines of the same format one at a time, for rows kept outside a keyword model (the
// command line's table): the seven fields, then any extra ones.
class TCsvLineWriter {
public:
    static constexpr int FieldCount = 7;
    explicit TCsvLineWriter(QIODevice& Device);
    ~TCsvLineWriter();
    TCsvLineWriter(const TCsvLineWriter&) = delete;
    TCsvLineWriter& operator=(const TCsvLineWriter&) = delete;

    void Line(const QByteArray* const (&Fields)[FieldCount], const QByteArrayList& Extra = {});
    // Hands over what is left; false when the device refused any part of the output.
    bool Finish();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// "CSV with status columns" (the window's second export type, vantorel-cli's --status-columns):
// six more fields after the seven, headed "<column caption> Status", each holding its cell's
// outcome word (counted, no-count, blocked, failed, stopped, not-asked).
QByteArrayList StatusColumnCaptions();
// Those columns for the rows of Model.
TCsvExtraColumns StatusColumnsOf(const TKeywordModel& Model);

// The save dialog's default extension: "." + Extension is appended unless the name's extension
// already is Extension in any letter case ("report" -> "report.csv", "report.CSV" stays,
// "report.txt" -> "report.txt.csv"). Extension is given without the dot.
QString ApplyDefaultExtension(const QString& Name, const QString& Extension);

// The save dialog refuses an empty name and a name containing "*".
bool IsAcceptableSaveName(const QString& Name);
