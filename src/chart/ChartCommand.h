#pragma once
// vantorel-chart RESULTS.csv -o FILE.png|FILE.svg [--size WIDTHxHEIGHT]: draws the keyword chart
// of a results CSV (Export's or vantorel-cli's, with "Search Volume" for the KGR bands) into a
// file, without a display. Exit statuses as vantorel-cli's: 0 drawn, 1 the file could not be
// written, 2 a usage error or an unreadable CSV.

#include <QStringList>

// Arguments without the program name; needs a QApplication.
int RunChartCommand(const QStringList& Arguments);

// The usage text, also shown by "vantorel-cli chart --help".
QString ChartUsageText();
