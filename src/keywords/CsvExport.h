#pragma once
// The CSV export of the selected keyword rows, and the save dialog's file name rules.
//
// Format: line 1 is the header, then one line per selected row, top to bottom, each with seven
// fields in the fixed column order (caption, then sub-items 0 to 5), whatever order the grid
// shows them in. Every field is enclosed in double quotes, a double quote inside a text is
// doubled, fields are separated by a single comma, every line (the last one included) ends with
// CR LF, no byte-order mark. Texts are written as the bytes they are, nothing trimmed. The bytes
// are written by the results file writer (results/ResultsFileWriter.h), from the model's table.

#include "results/ResultsFileWriter.h"
#include "util/TextFile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

class QIODevice;

class TKeywordModel;

// The score columns "Search Volume" (digits only) and "KGR" while the model shows them, and after
// them "Weak Spots" and "Title Misses" while it shows those, else no extra columns, so that the
// export stays the seven columns until a volume or a top result is present.
TCsvExtraColumns ScoreColumnsForExport(const TKeywordModel& Model);

// First's columns, then Second's.
TCsvExtraColumns ExtraColumnsAfter(TCsvExtraColumns First, TCsvExtraColumns Second);

// The whole file. HeaderCaptions are the seven column captions as the grid shows them, in column
// order (stored as UTF-8); a missing caption is written as an empty field.
// Builds the file and replaces Path with it atomically: on failure the previous file stays as it
// was and the result names the file and the reason. In a folder where no temporary file can be
// created, an existing file that may be written is rewritten in place instead.
FileResult WriteCsvExport(const QString& Path, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                          const TCsvExtraColumns& Extra = {});
// Writes the same bytes into Device; false when the device refused any part.
bool WriteCsvExport(QIODevice& Device, const TKeywordModel& Model, const QStringList& HeaderCaptions,
                    const TCsvExtraColumns& Extra = {});

// "CSV with status columns" (the window's second export type, vantorel-cli's --status-columns):
// six more fields after the seven, headed "<column caption> Status", each holding its cell's
// outcome word (counted, no-count, blocked, failed, stopped, not-asked); their captions come from
// StatusColumnCaptions(). Those columns for the rows of Model.
TCsvExtraColumns StatusColumnsOf(const TKeywordModel& Model);

// The save dialog's default extension: "." + Extension is appended unless the name's extension
// already is Extension in any letter case ("report" -> "report.csv", "report.CSV" stays,
// "report.txt" -> "report.txt.csv"). Extension is given without the dot.
QString ApplyDefaultExtension(const QString& Name, const QString& Extension);

// The save dialog refuses an empty name and a name containing "*".
bool IsAcceptableSaveName(const QString& Name);
