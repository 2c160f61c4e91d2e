#pragma once
// The command line of vantorel-cli: what to do and with which settings. Parsing only checks the
// form of the arguments; files, profiles and keys are checked when the run prepares.

#include "analysis/KeywordExpansion.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>

// Exit statuses, documented in docs/cli.md and the usage text.
enum TExitStatus {
    ExitAllAnswered = 0,  // every cell counted or answered without a count (engines --test: the question was)
    ExitOutputFailed = 1, // the output could not be written (or the project: read-only, disk full)
    ExitUsage = 2,        // usage errors, unreadable input, unusable profile or key
    ExitUnanswered = 3,   // the run finished, but some cells are blocked, failed or not asked (engines --test:
                          // the question was not answered, or the profile cannot be used)
    ExitInterrupted = 130 // SIGINT, SIGTERM or SIGHUP: what was finished is written
};

enum class TCliCommand { Analyze, Engines, Export, History, Runs, Suggest, Help, Version };
enum class TOutputFormat { Csv, Jsonl, Text }; // Text: suggest only, one keyword a line

// --shard K/N: the keywords whose line number (0-based) modulo Count is Index.
struct TShard {
    int Index = 0;
    int Count = 1;
    bool Takes(qsizetype LineNumber) const { return LineNumber % Count == Index; }
};

struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    QString KeywordsPath; // "-" for standard input
    QString OutputPath;   // empty for standard output
    QString Engine = QStringLiteral("google-classic");
    QString EnginesDir;
    QString KeyFile;
    QString Country;        // --country CODE: ISO 3166-1 alpha-2, for a profile that asks by country
    QString Language;       // --language CODE: ISO 639-1
    QString VolumesPath;    // --volumes FILE: search volumes, adding "Search Volume" and "KGR"
    QString VolumesFrom;    // --volumes-from PROFILE: the same from a volume service
    QString VolumesKeyFile; // --volumes-key-file FILE: that service's key
    std::optional<int> Delay;
    std::optional<int> LongDelay;
    std::optional<int> Parallel;
    bool StatusColumns = false;
    bool Resume = false;
    TOutputFormat Format = TOutputFormat::Csv;
    std::optional<TShard> Shard;
    std::optional<qint64> MaxQuestions; // --max-questions N: the most questions the run asks
    QString ProjectPath;                // --project FILE: the project every answer is recorded in (export: read)
    std::optional<int> FreshDays;       // --fresh-days N: answers of the project no older than N days are not asked
    std::optional<double> MaxCost;      // --max-cost AMOUNT: the most the run spends, in the profile's currency
    bool History = false;               // export --history: every answer, as the history command writes it
    std::optional<QByteArray> HistoryKeyword; // history --keyword K
    std::optional<qint64> SinceMs;            // history --since DATE
    // engines --test NAME [--keyword WORD]: one question of the profile NAME.
    QString TestEngine;
    QString TestKeyword = QStringLiteral("test");
    // suggest SEED... : the seeds, the sources (every --engine, in order), the expansion.
    QByteArrayList Seeds;
    QStringList Engines;
    TExpansion Expansion;
    QByteArrayList Excluded; // --exclude WORD, each
};

enum class TCliParseFailure {
    Invalid,
    Usage, // no arguments, an unknown option or a missing operand: the usage text follows
};
// On failure ErrorText is one line, without the program name.
using TCliParseResult = TResult<TCliOptions, TCliParseFailure>;

// Arguments without the program name.
TCliParseResult ParseCliArguments(const QStringList& Arguments);

QString CliUsageText();
