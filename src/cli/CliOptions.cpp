#include "cli/CliOptions.h"

#include "analysis/Market.h"
#include "results/AnswerHistory.h"

#include <QRegularExpression>

#include <limits>

namespace {

const QStringList ValueOptions = {
    QStringLiteral("-o"),
    QStringLiteral("--output"),
    QStringLiteral("--engine"),
    QStringLiteral("--engines-dir"),
    QStringLiteral("--key-file"),
    QStringLiteral("--delay"),
    QStringLiteral("--long-delay"),
    QStringLiteral("--parallel"),
    QStringLiteral("--format"),
    QStringLiteral("--shard"),
    QStringLiteral("--volumes"),
    QStringLiteral("--max-questions"),
    QStringLiteral("--test"),
    QStringLiteral("--keyword"),
    QStringLiteral("--project"),
    QStringLiteral("--fresh-days"),
    QStringLiteral("--max-cost"),
    QStringLiteral("--since"),
    QStringLiteral("--volumes-from"),
    QStringLiteral("--volumes-key-file"),
    QStringLiteral("--expand"),
    QStringLiteral("--depth"),
    QStringLiteral("--exclude"),
    QStringLiteral("--country"),
    QStringLiteral("--language"),
};

// The options of "engines --test" beside --engines-dir, which every command takes.
const QStringList TestOptions = {QStringLiteral("--test"), QStringLiteral("--key-file"), QStringLiteral("--keyword"),
                                 QStringLiteral("--country"), QStringLiteral("--language")};

std::optional<int> WholeNumber(const QString& Text, int Min, int Max)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(Text).hasMatch()) return std::nullopt;
    const int value = Text.toInt();
    if (value < Min || value > Max) return std::nullopt;
    return value;
}

// Digits only, from 1 to the largest qint64; a larger number is refused, not cut.
std::optional<qint64> PositiveCount(const QString& Text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
    if (!digits.match(Text).hasMatch()) return std::nullopt;
    bool fits = false;
    const qint64 value = Text.toLongLong(&fits);
    if (!fits || value < 1) return std::nullopt;
    return value;
}

// An amount of money: digits with at most six decimals, above 0 and at most 10^12. Signs,
// exponents, "nan" and "inf" are refused rather than read as something else.
std::optional<double> PositiveAmount(const QString& Text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,13}(\\.[0-9]{1,6})?$"));
    if (!form.match(Text).hasMatch()) return std::nullopt;
    const double value = Text.toDouble();
    if (!(value > 0) || value > 1e12) return std::nullopt;
    return value;
}

std::optional<TShard> ParseShard(const QString& Text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(Text);
    if (!match.hasMatch()) return std::nullopt;
    const TShard shard{match.captured(1).toInt(), match.captured(2).toInt()};
    if (shard.Count < 1 || shard.Index >= shard.Count) return std::nullopt;
    return shard;
}

TCliParseResult Usage(const QString& Error) { return TCliParseResult::Failure(TCliParseFailure::Usage, Error); }
TCliParseResult Invalid(const QString& Error) { return TCliParseResult::Failure(TCliParseFailure::Invalid, Error); }

TResult<> Refused(QString Text) { return TResult<>::Failure(std::move(Text)); }

// Applies one option with its value; a failure when the value does not fit.
TResult<> ApplyValue(TCliOptions& Options, const QString& Name, const QString& Value)
{
    auto seconds = [&](std::optional<int>& Target) {
        Target = WholeNumber(Value, 0, 86400 * 365);
        return Target ? TResult<>::Success()
                      : Refused(QStringLiteral("%1 needs a whole number of seconds, not \"%2\"").arg(Name, Value));
    };
    if (Name == QLatin1String("-o") || Name == QLatin1String("--output")) {
        Options.OutputPath = Value;
    } else if (Name == QLatin1String("--engine")) {
        Options.Engine = Value;
        Options.Engines.append(Value);
    } else if (Name == QLatin1String("--engines-dir")) {
        Options.EnginesDir = Value;
    } else if (Name == QLatin1String("--key-file")) {
        Options.KeyFile = Value;
    } else if (Name == QLatin1String("--volumes")) {
        Options.VolumesPath = Value;
    } else if (Name == QLatin1String("--volumes-from")) {
        Options.VolumesFrom = Value;
        if (Value.isEmpty()) return Refused(QStringLiteral("--volumes-from needs the name of a volume profile"));
    } else if (Name == QLatin1String("--volumes-key-file")) {
        Options.VolumesKeyFile = Value;
    } else if (Name == QLatin1String("--delay")) {
        return seconds(Options.Delay);
    } else if (Name == QLatin1String("--long-delay")) {
        return seconds(Options.LongDelay);
    } else if (Name == QLatin1String("--parallel")) {
        Options.Parallel = WholeNumber(Value, 1, 16);
        if (!Options.Parallel)
            return Refused(QStringLiteral("--parallel needs a number from 1 to 16, not \"%1\"").arg(Value));
    } else if (Name == QLatin1String("--format")) {
        if (Value == QLatin1String("csv"))
            Options.Format = TOutputFormat::Csv;
        else if (Value == QLatin1String("jsonl"))
            Options.Format = TOutputFormat::Jsonl;
        else if (Value == QLatin1String("text"))
            Options.Format = TOutputFormat::Text;
        else
            return Refused(QStringLiteral("--format is csv or jsonl (suggest: also text), not \"%1\"").arg(Value));
    } else if (Name == QLatin1String("--expand")) {
        const std::optional<TExpansion> expansion = ParseExpansionChoices(Value);
        if (!expansion)
            return Refused(
                QStringLiteral("--expand takes letters, digits, questions and prepositions, separated by commas, "
                               "not \"%1\"")
                    .arg(Value));
        const int depth = Options.Expansion.Depth;
        Options.Expansion = *expansion;
        Options.Expansion.Depth = depth;
    } else if (Name == QLatin1String("--depth")) {
        const std::optional<int> depth = WholeNumber(Value, 1, 2);
        if (!depth) return Refused(QStringLiteral("--depth is 1 or 2, not \"%1\"").arg(Value));
        Options.Expansion.Depth = *depth;
    } else if (Name == QLatin1String("--exclude")) {
        if (Value.trimmed().isEmpty()) return Refused(QStringLiteral("--exclude needs a word"));
        Options.Excluded.append(Value.toUtf8());
    } else if (Name == QLatin1String("--shard")) {
        Options.Shard = ParseShard(Value);
        if (!Options.Shard) return Refused(QStringLiteral("--shard needs K/N with 0 <= K < N, not \"%1\"").arg(Value));
    } else if (Name == QLatin1String("--max-questions")) {
        Options.MaxQuestions = PositiveCount(Value);
        if (!Options.MaxQuestions)
            return Refused(QStringLiteral("--max-questions needs a whole number from 1 to %1, not \"%2\"")
                               .arg(std::numeric_limits<qint64>::max())
                               .arg(Value));
    } else if (Name == QLatin1String("--project")) {
        Options.ProjectPath = Value;
        if (Value.isEmpty()) return Refused(QStringLiteral("--project needs a file"));
    } else if (Name == QLatin1String("--fresh-days")) {
        Options.FreshDays = WholeNumber(Value, 0, 100000);
        if (!Options.FreshDays)
            return Refused(QStringLiteral("--fresh-days needs a whole number of days, not \"%1\"").arg(Value));
    } else if (Name == QLatin1String("--max-cost")) {
        Options.MaxCost = PositiveAmount(Value);
        if (!Options.MaxCost)
            return Refused(
                QStringLiteral("--max-cost needs an amount above 0 and at most 1000000000000, such as 2.50, not \"%1\"")
                    .arg(Value));
    } else if (Name == QLatin1String("--since")) {
        Options.SinceMs = ParseHistoryTime(Value);
        if (!Options.SinceMs)
            return Refused(
                QStringLiteral("--since needs a date (2027-01-31) or a time with its zone (2027-01-31T08:00:00Z), "
                               "not \"%1\"")
                    .arg(Value));
    } else if (Name == QLatin1String("--country") || Name == QLatin1String("--language")) {
        // Checked here for its form, so that no text but a code goes into a request.
        const TMarketPart part = Name == QLatin1String("--country") ? TMarketPart::Country : TMarketPart::Language;
        const std::optional<QString> code = ReadMarketCode(part, Value);
        if (!code) return Refused(QStringLiteral("%1: %2").arg(Name, NotAMarketCodeText(part, Value)));
        (part == TMarketPart::Country ? Options.Country : Options.Language) = *code;
    } else if (Name == QLatin1String("--test")) {
        Options.TestEngine = Value;
        if (Value.isEmpty()) return Refused(QStringLiteral("--test needs the name of a profile"));
    } else if (Name == QLatin1String("--keyword")) {
        Options.TestKeyword = Value;
        if (Value.trimmed().isEmpty()) return Refused(QStringLiteral("--keyword needs a keyword"));
    }
    return TResult<>::Success();
}

// export --project FILE [-o OUT] [--status-columns] [--format csv|jsonl]
TCliParseResult ParseExport(TCliOptions& Options, const QStringList& Operands, const QStringList& Given)
{
    static const QStringList taken = {QStringLiteral("--project"), QStringLiteral("-o"),
                                      QStringLiteral("--output"),  QStringLiteral("--status-columns"),
                                      QStringLiteral("--format"),  QStringLiteral("--history")};
    if (!Operands.isEmpty())
        return Usage(QStringLiteral("export takes no operand; name the project with --project FILE"));
    for (const QString& name : Given)
        if (!taken.contains(name)) return Usage(QStringLiteral("%1 does not apply to export").arg(name));
    if (Options.ProjectPath.isEmpty()) return Usage(QStringLiteral("export needs --project FILE"));
    if (Options.History && Options.StatusColumns)
        return Usage(
            QStringLiteral("--status-columns does not apply to export --history (every record has its outcome)"));
    Options.Command = TCliCommand::Export;
    return TCliParseResult::Success(Options);
}

// history --project FILE [--keyword K] [--since DATE] [-o OUT] [--format csv|jsonl]
// runs --project FILE [-o OUT] [--format csv|jsonl]
TCliParseResult ParseProjectReading(TCliOptions& Options, TCliCommand Command, const QStringList& Operands,
                                    const QStringList& Given)
{
    const QString command = Command == TCliCommand::History ? QStringLiteral("history") : QStringLiteral("runs");
    QStringList taken = {QStringLiteral("--project"), QStringLiteral("-o"), QStringLiteral("--output"),
                         QStringLiteral("--format")};
    if (Command == TCliCommand::History) taken << QStringLiteral("--keyword") << QStringLiteral("--since");
    if (!Operands.isEmpty())
        return Usage(QStringLiteral("%1 takes no operand; name the project with --project FILE").arg(command));
    for (const QString& name : Given)
        if (!taken.contains(name)) return Usage(QStringLiteral("%1 does not apply to %2").arg(name, command));
    if (Options.ProjectPath.isEmpty()) return Usage(QStringLiteral("%1 needs --project FILE").arg(command));
    if (Given.contains(QStringLiteral("--keyword"))) Options.HistoryKeyword = Options.TestKeyword.toUtf8();
    Options.Command = Command;
    return TCliParseResult::Success(Options);
}

// suggest SEED... [--engine NAME]... [--expand ...] [--depth 2] [--exclude WORD]... [-o FILE]
// [--format text|csv|jsonl] [--key-file FILE] [--delay S] [--country C] [--language L]
TCliParseResult ParseSuggest(TCliOptions& Options, const QStringList& Operands, const QStringList& Given)
{
    static const QStringList taken = {
        QStringLiteral("--engine"),  QStringLiteral("--expand"),   QStringLiteral("--depth"),
        QStringLiteral("--exclude"), QStringLiteral("-o"),         QStringLiteral("--output"),
        QStringLiteral("--format"),  QStringLiteral("--key-file"), QStringLiteral("--delay"),
        QStringLiteral("--country"), QStringLiteral("--language")};
    for (const QString& name : Given)
        if (!taken.contains(name)) return Usage(QStringLiteral("%1 does not apply to suggest").arg(name));
    if (Operands.isEmpty()) return Usage(QStringLiteral("suggest needs at least one SEED"));
    for (const QString& seed : Operands) {
        if (seed.trimmed().isEmpty()) return Invalid(QStringLiteral("a seed cannot be blank"));
        Options.Seeds.append(seed.simplified().toUtf8());
    }
    if (!Given.contains(QStringLiteral("--format"))) Options.Format = TOutputFormat::Text;
    if (Options.Engines.isEmpty()) Options.Engines.append(QStringLiteral("google-suggest"));
    Options.Command = TCliCommand::Suggest;
    return TCliParseResult::Success(Options);
}

} // namespace

TCliParseResult ParseCliArguments(const QStringList& Arguments)
{
    if (Arguments.isEmpty()) return Usage(QStringLiteral("missing command"));
    TCliOptions options;
    QStringList operands;
    QStringList commandOnly; // options given that not every command takes
    bool optionsEnded = false;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            operands.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options.Command = TCliCommand::Help;
            return TCliParseResult::Success(options);
        }
        if (argument == QLatin1String("--version")) {
            options.Command = TCliCommand::Version;
            return TCliParseResult::Success(options);
        }
        if (argument == QLatin1String("--status-columns")) {
            options.StatusColumns = true;
            commandOnly.append(argument);
            continue;
        }
        if (argument == QLatin1String("--history")) {
            options.History = true;
            commandOnly.append(argument);
            continue;
        }
        if (argument == QLatin1String("--resume")) {
            options.Resume = true;
            commandOnly.append(argument);
            continue;
        }
        // "--name value" or "--name=value"
        QString name = argument;
        QString value;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const bool inline_ = argument.startsWith(QLatin1String("--")) && equals > 0;
        if (inline_) name = argument.left(equals);
        if (!ValueOptions.contains(name)) return Usage(QStringLiteral("unknown option \"%1\"").arg(name));
        if (inline_) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < Arguments.size()) {
            value = Arguments[++i];
        } else {
            return Usage(QStringLiteral("%1 needs a value").arg(name));
        }
        if (const TResult<> applied = ApplyValue(options, name, value); !applied) return Invalid(applied.ErrorText);
        if (name != QLatin1String("--engines-dir")) commandOnly.append(name);
    }

    if (operands.isEmpty()) return Usage(QStringLiteral("missing command"));
    const QString command = operands.takeFirst();
    if (command == QLatin1String("suggest")) return ParseSuggest(options, operands, commandOnly);
    for (const QString& name : {QStringLiteral("--expand"), QStringLiteral("--depth"), QStringLiteral("--exclude")})
        if (commandOnly.contains(name)) return Usage(QStringLiteral("%1 applies to suggest only").arg(name));
    if (options.Format == TOutputFormat::Text) return Invalid(QStringLiteral("--format text applies to suggest only"));
    const bool testing = !options.TestEngine.isEmpty();
    if (command == QLatin1String("engines")) {
        if (!operands.isEmpty()) return Usage(QStringLiteral("engines takes no operand"));
        for (const QString& name : commandOnly) {
            if (testing && TestOptions.contains(name)) continue;
            if (name == QLatin1String("--keyword"))
                return Usage(QStringLiteral("--keyword applies to engines --test only"));
            if (name == QLatin1String("--key-file"))
                return Usage(QStringLiteral("--key-file applies to analyze and engines --test only"));
            return Usage(QStringLiteral("%1 applies to analyze only").arg(name));
        }
        options.Command = TCliCommand::Engines;
        return TCliParseResult::Success(options);
    }
    if (command == QLatin1String("export")) return ParseExport(options, operands, commandOnly);
    if (command == QLatin1String("history"))
        return ParseProjectReading(options, TCliCommand::History, operands, commandOnly);
    if (command == QLatin1String("runs")) return ParseProjectReading(options, TCliCommand::Runs, operands, commandOnly);
    if (command != QLatin1String("analyze")) return Usage(QStringLiteral("unknown command \"%1\"").arg(command));
    for (const QString& name : {QStringLiteral("--test"), QStringLiteral("--keyword")})
        if (commandOnly.contains(name)) return Usage(QStringLiteral("%1 applies to engines only").arg(name));
    if (commandOnly.contains(QStringLiteral("--since")))
        return Usage(QStringLiteral("--since applies to history only"));
    if (commandOnly.contains(QStringLiteral("--history")))
        return Usage(QStringLiteral("--history applies to export only"));
    if (operands.size() != 1) return Usage(QStringLiteral("analyze needs exactly one KEYWORDS file (or -)"));
    options.Command = TCliCommand::Analyze;
    options.KeywordsPath = operands.first();
    if (options.Resume) {
        if (options.OutputPath.isEmpty() || options.Format != TOutputFormat::Csv)
            return Invalid(QStringLiteral("--resume needs -o FILE, a CSV written earlier with --status-columns"));
        options.StatusColumns = true; // the output can be resumed again
    }
    if (options.FreshDays && options.ProjectPath.isEmpty())
        return Invalid(QStringLiteral("--fresh-days needs --project FILE, the project whose answers it reuses"));
    if (!options.VolumesFrom.isEmpty() && !options.VolumesPath.isEmpty())
        return Invalid(QStringLiteral("give --volumes FILE or --volumes-from PROFILE, not both"));
    if (!options.VolumesKeyFile.isEmpty() && options.VolumesFrom.isEmpty())
        return Invalid(QStringLiteral("--volumes-key-file needs --volumes-from PROFILE"));
    return TCliParseResult::Success(options);
}

QString CliUsageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  vantorel-cli analyze [options] KEYWORDS   (KEYWORDS: a keyword file read as Import Items reads it, or - for "
        "standard input)\n"
        "    -o, --output FILE     the CSV to write (default: standard output); same format as the window's export\n"
        "    --engine NAME         profile (default: google-classic); profiles in engines/ next to the executable, in\n"
        "                          ~/.local/share/vantorel/engines/, in --engines-dir DIR and the shipped ready ones\n"
        "    --key-file FILE       API key for profiles that need one (else the variable VANTOREL_KEY; never printed)\n"
        "    --country CODE        the country asked, ISO 3166-1 alpha-2 (gb), for a profile that asks by country\n"
        "    --language CODE       the language asked, ISO 639-1 (en); both default to the profile's own, and both\n"
        "                          apply to engines --test too\n"
        "    --delay S, --long-delay S   the two delays of the window: a random wait of up to S seconds before each "
        "question\n"
        "                          (the long one before every hundredth; default: the window's values from its "
        "sett.dat, else 0)\n"
        "    --parallel N          requests in flight (default: the profile's own; at most the profile's own)\n"
        "    --status-columns      after the seven fields, six more headed \"<column caption> Status\", each holding "
        "the\n"
        "                          cell's outcome word: counted, no-count, blocked, failed, stopped or not-asked\n"
        "    --resume              with -o FILE written earlier with --status-columns (else exit 2 saying so): keep "
        "every\n"
        "                          counted and no-count cell, ask again every other cell of the rows in FILE, and ask "
        "every\n"
        "                          keyword of the input that has no row in FILE\n"
        "    --format csv|jsonl    jsonl: one JSON object per keyword (keyword, the six values, the six outcomes, the "
        "reasons)\n"
        "                          instead of CSV\n"
        "    --volumes FILE        search volumes (a keyword planner export or a CSV with Keyword and Volume "
        "columns): adds\n"
        "                          \"Search Volume\" and \"KGR\" after the seven fields (JSON lines: volume and kgr)\n"
        "    --volumes-from PROFILE  search volumes from the volume service of the volume profile PROFILE (see\n"
        "                          docs/volume-services.md), asked once per distinct keyword before the counts\n"
        "    --volumes-key-file FILE  the API key of that volume profile (never printed)\n"
        "    --shard K/N           analyse only the keywords whose line number modulo N is K (0-based), so N machines "
        "share one list\n"
        "    --max-questions N     ask at most N questions; the rest stay not-asked (exit status 3) for a later "
        "--resume\n"
        "    --project FILE        record the keywords and every answer in the project FILE as they arrive (created "
        "when\n"
        "                          missing); a project that cannot be written: exit 1 before asking anything\n"
        "    --fresh-days N        with --project: a cell whose latest answer in the project is counted or no-count, "
        "from\n"
        "                          this profile and at most N days old, is filled from the project and not asked (nor "
        "counted\n"
        "                          by the cost line and --max-questions)\n"
        "    --max-cost AMOUNT     stop asking before the estimate of the requests sent would pass AMOUNT (in the "
        "profile's\n"
        "                          currency; only for a profile with a price); the rest stay not-asked (exit status 3) "
        "for a\n"
        "                          later --resume\n"
        "  vantorel-cli export --project FILE [-o OUT] [--status-columns] [--format csv|jsonl]   writes the project's "
        "latest\n"
        "                          answers in the formats analyze writes\n"
        "  vantorel-cli export --project FILE --history [-o OUT] [--format csv|jsonl]   every answer of the project, "
        "one\n"
        "                          record each, as history writes them (Open project... in the window reads it back)\n"
        "  vantorel-cli history --project FILE [--keyword K] [--since DATE] [-o OUT] [--format csv|jsonl]   one "
        "record per\n"
        "                          answer: keyword, column, time, profile, outcome, value, reason, run (DATE: "
        "2027-01-31 or\n"
        "                          2027-01-31T08:00:00Z)\n"
        "  vantorel-cli runs --project FILE [-o OUT] [--format csv|jsonl]   the project's runs: start, end, where, "
        "profile,\n"
        "                          questions asked and answered, cost estimate\n"
        "  vantorel-cli chart RESULTS.csv -o FILE.png|FILE.svg [--size WIDTHxHEIGHT] [--labels on|off]   draws the "
        "keyword chart\n"
        "  vantorel-cli suggest SEED... [--engine NAME]... [--expand letters,digits,questions,prepositions] [--depth "
        "2]\n"
        "                          [--exclude WORD]... [-o FILE] [--format text|csv|jsonl] [--key-file FILE] [--delay "
        "S]\n"
        "                          [--country C] [--language L]   keywords the suggestion profiles (default:\n"
        "                          google-suggest) give for the seeds and their expansion; text: one keyword a line, "
        "a\n"
        "                          keyword file for analyze; csv: keyword,source,seed; jsonl: one object per keyword.\n"
        "                          Exit 0 every question answered, 3 some blocked or failed, 2 usage, 130 interrupted\n"
        "                          (what was found is written)\n"
        "  vantorel-cli engines    lists the profiles of every kind, usable or not, with the reason (suggestion\n"
        "                          profiles say \"suggest\", volume profiles \"volume\"; engines --test asks a count "
        "or a\n"
        "                          suggestion profile one question)\n"
        "  vantorel-cli engines --test NAME [--key-file FILE] [--keyword WORD] [--country CODE] [--language CODE]\n"
        "                          asks the profile NAME one question (its total column, keyword \"test\" unless "
        "given)\n"
        "                          and prints the outcome, the count or the reason and the HTTP status; exit 0 "
        "answered,\n"
        "                          3 not (or NAME unusable), 2 usage\n"
        "  vantorel-cli --help | --version\n"
        "\n"
        "Exit status: 0 every question of the profile answered (counted or no count); 3 finished, but some\n"
        "questions of the profile blocked, failed or not asked; 2 usage error or unreadable input (export: also a\n"
        "missing project or a file that is not one); 1 the output or the --project file cannot be written (also a\n"
        "file that is not a project, or recording failed: disk full, busy); 130 interrupted (SIGINT, SIGTERM, SIGHUP)\n"
        "after writing every keyword finished so far (every answer that arrived is in the project).\n");
}
