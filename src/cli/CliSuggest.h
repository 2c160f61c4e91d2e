#pragma once
// vantorel-cli suggest: keywords from suggestion services for seeds and their expansion, written
// as a keyword file analyze reads (or CSV, JSON lines).

#include <QByteArray>
#include <QString>

#include <functional>

struct TCliOptions;
class TSuggestRun;

// The keywords the run found, in Format (TOutputFormat): text one a line; csv with the header
// keyword,source,seed; jsonl one object per keyword with keyword, source and seed.
QByteArray FormatFoundKeywords(const TSuggestRun& Run, int Format);

// engines --test NAME for the suggestion profile NAME: one question (the --keyword, "test" unless
// given), its outcome on standard output. Returns the exit status.
int TestSuggestProfile(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say);

// Returns the exit status.
int RunSuggest(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say);
