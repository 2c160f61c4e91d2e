#include "cli/CliSuggest.h"

#include "analysis/SuggestRun.h"
#include "cli/CliInput.h"
#include "cli/CliOptions.h"
#include "cli/CliSignals.h"
#include "keywords/VolumeImport.h"
#include "util/HttpClient.h"
#include "util/OutputTarget.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace {

QByteArray CsvField(const QByteArray& Text)
{
    if (!Text.contains(',') && !Text.contains('"') && !Text.contains('\n') && !Text.contains('\r')) return Text;
    QByteArray quoted = Text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// The sources as the command line names them, each with its key and delay; nothing after saying
// why one cannot be used.
std::optional<std::vector<TSuggestSource>> PrepareSources(const TCliOptions& Options,
                                                          const std::function<void(const QString&)>& Say)
{
    const QStringList folders = DefaultEngineFolders(Options.EnginesDir);
    const TCliKey key = ReadCliKey(Options.KeyFile);
    if (!key) {
        Say(key.ErrorText);
        return std::nullopt;
    }
    std::vector<TSuggestSource> sources;
    for (const QString& name : Options.Engines) {
        if (std::any_of(sources.begin(), sources.end(),
                        [&name](const TSuggestSource& Source) { return Source.Profile.Name == name; }))
            continue; // named twice: asked once
        TSuggestProfileLoad load = LoadSuggestProfile(name, folders);
        if (!load) {
            Say(load.ErrorText);
            return std::nullopt;
        }
        TSuggestSource source{std::move(*load), {}, {}};
        if (const TResult<> locale = SetSuggestLocale(source.Profile, Options.Country, Options.Language); !locale) {
            Say(locale.ErrorText);
            return std::nullopt;
        }
        if (source.Profile.Asking.NeedsKey) {
            if (key.Value.isEmpty()) {
                Say(QStringLiteral("the suggestion profile %1 needs an API key: give it with --key-file FILE or in %2")
                        .arg(name, QLatin1String(KeyEnvironmentVariable)));
                return std::nullopt;
            }
            source.Key = key.Value;
        }
        if (Options.Delay) source.DelayMs = *Options.Delay * 1000;
        sources.push_back(std::move(source));
    }
    return sources;
}

QString SourceLine(const TSourceProgress& Source)
{
    QString state;
    switch (Source.State) {
    case TSourceState::Finished: state = QStringLiteral("finished"); break;
    case TSourceState::Blocked: state = QStringLiteral("blocked"); break;
    case TSourceState::KeyRefused: state = QStringLiteral("refused the key"); break;
    case TSourceState::Stopped: state = QStringLiteral("interrupted"); break;
    case TSourceState::Asking: state = QStringLiteral("asking"); break;
    }
    const int notAsked = Source.Planned - Source.Answered - Source.Failed;
    QString line = QStringLiteral("%1: %2, %3 answered, %4 failed, %5 not asked")
                       .arg(Source.Name, state)
                       .arg(Source.Answered)
                       .arg(Source.Failed)
                       .arg(notAsked);
    if (!Source.Reason.isEmpty() && (Source.Failed > 0 || Source.State != TSourceState::Finished))
        line += QStringLiteral(" (%1)").arg(Source.Reason.simplified());
    return line;
}

bool WriteToStandardOutput(const QByteArray& Data)
{
    QFile output;
    return output.open(stdout, QIODevice::WriteOnly) && output.write(Data) == Data.size() && output.flush();
}

} // namespace

int TestSuggestProfile(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    TCliOptions one = Options;
    one.Engines = {Options.TestEngine};
    one.Delay = 0;
    std::optional<std::vector<TSuggestSource>> sources = PrepareSources(one, Say);
    if (!sources) return ExitUnanswered; // the profile is there (the caller looked), but cannot be used
    THttpClient client;
    TSuggestRun run({std::move(*sources), {Options.TestKeyword.simplified().toUtf8()}, {}, {}}, client);
    const TSuggestRunResult result = run.Run();
    QStringList found;
    for (const auto& keyword : run.Keywords().Found()) found.append(QString::fromUtf8(keyword.Keyword));
    const TSourceProgress& source = result.Sources.front();
    const QString outcome =
        result.AllAnswered()
            ? QStringLiteral("answered, %1%2")
                  .arg(CountText(found.size(), "suggestion", "suggestions"),
                       found.isEmpty() ? QString() : QStringLiteral(": ") + found.join(QStringLiteral(", ")))
            : SourceLine(source).section(QStringLiteral(": "), 1);
    const QByteArray line = (source.Name + QStringLiteral(": ") + outcome + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return result.AllAnswered() ? ExitAllAnswered : ExitUnanswered;
}

QByteArray FormatFoundKeywords(const TSuggestRun& Run, int Format)
{
    QByteArray out;
    const auto& found = Run.Keywords().Found();
    if (Format == int(TOutputFormat::Csv)) out += "keyword,source,seed\n";
    for (const TKeywordCollection::TFound& keyword : found) {
        const QByteArray source = Run.Sources()[size_t(keyword.Source)].Name.toUtf8();
        const QByteArray& seed = Run.Seeds()[keyword.Seed];
        if (Format == int(TOutputFormat::Csv)) {
            out += CsvField(keyword.Keyword) + ',' + CsvField(source) + ',' + CsvField(seed) + '\n';
        } else if (Format == int(TOutputFormat::Jsonl)) {
            const QJsonObject line{{QStringLiteral("keyword"), QString::fromUtf8(keyword.Keyword)},
                                   {QStringLiteral("source"), QString::fromUtf8(source)},
                                   {QStringLiteral("seed"), QString::fromUtf8(seed)}};
            out += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        } else {
            out += keyword.Keyword + '\n';
        }
    }
    return out;
}

int RunSuggest(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say)
{
    TSuggestRun* running = nullptr;
    bool interrupted = false;
    TInterruptSignals interrupts([&] {
        interrupted = true;
        if (running) running->Stop();
    });
    std::optional<std::vector<TSuggestSource>> sources = PrepareSources(Options, Say);
    if (!sources) return ExitUsage;
    if (!Options.OutputPath.isEmpty()) {
        std::vector<TRunInput> inputs;
        if (!Options.KeyFile.isEmpty()) inputs.push_back({QStringLiteral("the key file"), Options.KeyFile});
        if (const TOutputTargetCheck target = CheckOutputTarget(Options.OutputPath, inputs); !target) {
            Say(target.ErrorText);
            return target.Kind == TOutputRefusal::IsAnInput ? ExitUsage : ExitOutputFailed;
        }
    }

    THttpClient client;
    TSuggestRun run({std::move(*sources), Options.Seeds, Options.Expansion, Options.Excluded}, client);
    QCoreApplication::processEvents(); // a signal that came while preparing
    TSuggestRunResult result;
    if (!interrupted) {
        running = &run;
        result = run.Run();
        running = nullptr;
    } else {
        result = {true, run.Sources()};
    }

    const QByteArray written = FormatFoundKeywords(run, int(Options.Format));
    if (Options.OutputPath.isEmpty()) {
        if (!WriteToStandardOutput(written)) {
            Say(QStringLiteral("cannot write the keywords to standard output"));
            return ExitOutputFailed;
        }
    } else if (const FileResult saved = WriteFileAtomically(Options.OutputPath, written); !saved) {
        Say(saved.ErrorText);
        return ExitOutputFailed;
    }

    int formulas = 0;
    for (const TKeywordCollection::TFound& keyword : run.Keywords().Found())
        if (BeginsLikeFormula(keyword.Keyword)) ++formulas;
    Say(QStringLiteral("%1 %2 to %3 from %4 of %5")
            .arg(interrupted ? QStringLiteral("interrupted: wrote") : QStringLiteral("wrote"))
            .arg(CountText(run.Keywords().Size(), "keyword", "keywords"))
            .arg(Options.OutputPath.isEmpty() ? QStringLiteral("standard output") : Options.OutputPath)
            .arg(run.Asked())
            .arg(CountText(run.Planned(), "question", "questions")));
    for (const TSourceProgress& source : result.Sources) Say(SourceLine(source));
    if (formulas > 0)
        Say(QStringLiteral("%1 begin like a spreadsheet formula (=, +, -, @); a spreadsheet may run them")
                .arg(CountText(formulas, "keyword", "keywords")));
    if (interrupted) return ExitInterrupted;
    return result.AllAnswered() ? ExitAllAnswered : ExitUnanswered;
}
