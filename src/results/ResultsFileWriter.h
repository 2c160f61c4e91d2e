#pragma once
// The one writer of the program's results files, from a table of measurements: the window's CSV
// export (plain, or "CSV with status columns"), vantorel-cli's CSV (with --status-columns, with
// --volumes) and its JSON lines.
//
// CSV: line 1 is the header, then one line per row taken, top to bottom, each with the seven
// fields in the fixed column order (keyword, then the six cells), then the score columns "Search
// Volume" (digits only) and "KGR" (two decimals) where asked, then the six status columns "<column
// caption> Status" with the cells' outcome words where asked. Every field is enclosed in double
// quotes, a double quote inside a text is doubled, fields are separated by a single comma, every
// line (the last one included) ends with CR LF, no byte-order mark. Texts are written as the bytes
// they are, nothing trimmed.
//
// JSON lines: one object per row taken: "keyword", the six cells by their profile ids, "outcomes"
// and "reasons" (of the unanswered cells) by the same ids, and with the score columns "volume" and
// "kgr" as numbers or null, and with the signal columns "weakSpots" and "titleMisses" as numbers or
// null and "top" as the list of {"host", "title"} (null without). Texts are shown as people read
// them (UTF-8, else Windows-1252).
//
// The signal columns "Weak Spots" and "Title Misses" come after the score columns, and only with
// them: a file without top results keeps the bytes it always had.

#include "results/MeasurementTable.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// Fields written after the seven (and after the score and status columns of a layout) of every
// line: Header after the header's, and what RowFields gives for a row after the row's (the same
// number on every line).
struct TCsvExtraColumns {
    QByteArrayList Header;
    std::function<void(int Row, QByteArrayList& Fields)> RowFields;
};

// What a results file holds.
struct TResultsFileLayout {
    // The seven header captions in column order (stored as UTF-8); a missing one is an empty
    // field. ResultsCaptions() gives the grid's own.
    QStringList Captions;
    bool ScoreColumns = false;  // "Search Volume" and "KGR"
    bool SignalColumns = false; // "Weak Spots" and "Title Misses", after the score columns
    bool StatusColumns = false; // the six outcome words
    TCsvExtraColumns Extra;     // CSV only: any further columns
    // The rows written, top to bottom; none: every row.
    std::function<bool(int Row)> Takes;
    // JSON lines: why an unanswered cell has no answer; none: the reason the table keeps.
    std::function<QString(int Row, int Cell)> ReasonOf;
};

// "Keyword", "Total Results", ... : the grid's seven captions.
QStringList ResultsCaptions();
// "Search Volume", "KGR".
QByteArrayList ScoreColumnCaptions();
// The row's volume in digits and its KGR with two decimals, each empty without.
QByteArrayList ScoreFieldsOf(const TMeasurementTable& Table, int Row);
// "Weak Spots", "Title Misses".
QByteArrayList SignalColumnCaptions();
// The row's two signals in digits, each empty without.
QByteArrayList SignalFieldsOf(const TMeasurementTable& Table, int Row);
// "Total Results Status", ...: the six status columns' captions.
QByteArrayList StatusColumnCaptions();
// The row's six outcome words.
QByteArrayList StatusFieldsOf(const TMeasurementTable& Table, int Row);

// Write into Device; false when the device refused any part.
bool WriteResultsCsv(QIODevice& Device, const TMeasurementTable& Table, const TResultsFileLayout& Layout);
bool WriteResultsJsonLines(QIODevice& Device, const TMeasurementTable& Table, const TResultsFileLayout& Layout);
