#include "cli/CliVolumes.h"

#include "analysis/VolumeRun.h"
#include "cli/CliInput.h"
#include "cli/CliOptions.h"
#include "cli/CliRows.h"
#include "cli/CliSignals.h"
#include "keywords/VolumeImport.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int FormulaKeywordsNamed = 10;

// A keyword for a line of standard error: its tabs and line ends written as \t, \r, \n.
QString QuotedForLine(const QByteArray& Keyword)
{
    QString text = BytesToDisplay(Keyword);
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString FormulaNotice(const QString& Path, const TVolumeEntries& Entries)
{
    QSet<QByteArray> seen;
    QStringList named;
    for (const TVolumeEntry& entry : Entries) {
        if (!BeginsLikeFormula(entry.Keyword) || seen.contains(entry.Keyword)) continue;
        seen.insert(entry.Keyword);
        if (named.size() < FormulaKeywordsNamed) named.append(QuotedForLine(entry.Keyword));
    }
    if (seen.isEmpty()) return {};
    QString text = QStringLiteral("the volume file %1 holds %2 that %3 with =, +, -, @, a tab or a CR, "
                                  "which a spreadsheet may run as a formula: %4")
                       .arg(Path, CountText(int(seen.size()), "keyword", "keywords"),
                            seen.size() == 1 ? QStringLiteral("begins") : QStringLiteral("begin"),
                            named.join(QStringLiteral(", ")));
    if (seen.size() > named.size()) text += QStringLiteral(" and %1 more").arg(seen.size() - named.size());
    return text + QStringLiteral("; results files write keywords as they are");
}

} // namespace

TVolumeApply ApplyVolumeFile(const QString& Path, TCliRows& Rows)
{
    TVolumeApply applied;
    if (QFileInfo(Path).isDir()) {
        applied.ErrorText = QStringLiteral("cannot read the volume file %1: it is a folder").arg(Path);
        return applied;
    }
    const TVolumeFile file = ReadVolumeFile(Path, [](qint64, qint64) { return !TInterruptSignals::Arrived(); });
    if (!file) {
        applied->Interrupted = file->Stopped;
        applied.ErrorText =
            file->Stopped ? QStringLiteral("interrupted while reading the volume file %1; nothing written").arg(Path)
                          : file.ErrorText;
        return applied;
    }
    QHash<QByteArray, int64_t> volumes;
    volumes.reserve(qsizetype(file->Entries.size()));
    for (const TVolumeEntry& entry : file->Entries) volumes.insert(entry.Keyword, entry.Volume);
    const TVolumeSource source{QFileInfo(Path).fileName(), QDateTime::currentMSecsSinceEpoch()};
    int matched = 0;
    for (int row = 0; row < Rows.RowCount(); ++row) {
        const auto found = volumes.constFind(Rows.Keyword(row));
        if (found == volumes.cend()) continue;
        Rows.SetVolume(row, found.value(), source);
        ++matched;
    }
    if (Rows.RowCount() > 0) Rows.ShowVolumes(); // the columns, even if empty
    applied->Report = QStringLiteral("search volumes for %1 of %2 %3 from %4")
                          .arg(matched)
                          .arg(Rows.RowCount())
                          .arg(CountNoun(Rows.RowCount(), "keyword", "keywords"), Path);
    if (file->SkippedCount() > 0) applied->Report += QStringLiteral("; ") + file->SkippedText();
    applied->FormulaNotice = FormulaNotice(Path, file->Entries);
    applied.Ok = true;
    return applied;
}

TVolumeServiceApply ApplyVolumeService(const QString& Profile, const QString& KeyFile, const QString& EnginesDir,
                                       TCliRows& Rows)
{
    TVolumeServiceApply applied;
    applied->UsageError = true;
    const TVolumeProfileLoad load = LoadVolumeProfile(Profile, VolumeProfileFolders(EnginesDir));
    if (!load) {
        applied.ErrorText = load.ErrorText;
        return applied;
    }
    const TVolumeProfile& profile = *load;
    QByteArray key;
    if (!KeyFile.isEmpty()) {
        TCliKey read = ReadCliKey(KeyFile);
        if (!read) {
            applied.ErrorText = read.ErrorText;
            return applied;
        }
        key = std::move(read.Value);
    }
    if (profile.NeedsKey && key.isEmpty()) {
        applied.ErrorText =
            QStringLiteral("the volume profile %1 needs an API key: give it with --volumes-key-file FILE")
                .arg(profile.Name);
        return applied;
    }
    applied->UsageError = false;

    QHash<QByteArray, std::vector<int>> rowsOf;
    QByteArrayList keywords;
    for (int row = 0; row < Rows.RowCount(); ++row) {
        std::vector<int>& rows = rowsOf[Rows.Keyword(row)];
        if (rows.empty()) keywords.append(Rows.Keyword(row));
        rows.push_back(row);
    }
    const TVolumeSource source{profile.Name, QDateTime::currentMSecsSinceEpoch()};
    QHash<QString, int> reasons;
    THttpClient client;
    const TVolumeRunSetup setup{profile,
                                key,
                                client,
                                [] { return TInterruptSignals::Arrived(); },
                                [&](const TKeywordVolume& Answer) {
                                    if (!Answer.Volume) ++reasons[Answer.Reason];
                                    if (!Answer.FromAnswer) applied->Incomplete = true;
                                    if (!Answer.Volume && !Answer.FromAnswer) return; // a volume it had stays
                                    for (const int row : rowsOf.value(Answer.Keyword))
                                        Rows.SetVolume(row, Answer.Volume.value_or(NoVolume), source);
                                },
                                {},
                                {}};
    const TVolumeRunResult run = RunVolumes(setup, keywords);
    if (Rows.RowCount() > 0) Rows.ShowVolumes();
    applied->Report = QStringLiteral("search volumes for %1 of %2 from %3 (%4)")
                          .arg(run->WithVolume)
                          .arg(CountText(int(keywords.size()), "keyword", "keywords"), profile.Name,
                               CountText(run->Requests, "request", "requests"));
    if (run->UnaskedItems > 0)
        applied->Report += QStringLiteral("; the service also named %1 not asked, left out")
                               .arg(CountText(run->UnaskedItems, "keyword", "keywords"));
    std::vector<std::pair<QString, int>> counted(reasons.keyValueBegin(), reasons.keyValueEnd());
    std::stable_sort(counted.begin(), counted.end(), [](const auto& A, const auto& B) { return A.second > B.second; });
    for (const auto& [reason, count] : counted)
        applied->Reasons.append(QStringLiteral("%1 without a volume: %2")
                                    .arg(CountText(count, "keyword", "keywords"), HideKey(reason, key).simplified()));
    if (run->KeyRefused) applied->Reasons.prepend(VolumeKeyRefusedText(profile.Title));
    applied.Ok = true;
    return applied;
}

namespace {

// How long the drawer has to end after SIGTERM before it is killed.
constexpr int DrawerGraceMs = 3000;

// The drawer must not outlive the command: should the command die without ending it (SIGKILL),
// the kernel ends the drawer too. Runs in the child between fork and exec.
void EndWithParent(pid_t Parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent) _exit(127); // the command died before the line above took effect
}

} // namespace

int RunChartProgram(const QStringList& Arguments)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/vantorel-chart");
    QProcess chart;
    QEventLoop waiting;
    bool interrupted = false;
    // A signal ends the drawer (and waits for it), then the command, so that no chart is written
    // after the command has gone.
    TInterruptSignals interrupts([&] {
        interrupted = true;
        if (chart.state() == QProcess::NotRunning) return;
        chart.terminate();
        QTimer::singleShot(DrawerGraceMs, &chart, &QProcess::kill);
    });
    if (TInterruptSignals::Arrived()) return ExitInterrupted;
    chart.setProcessChannelMode(QProcess::ForwardedChannels);
    chart.setInputChannelMode(QProcess::ForwardedInputChannel);
    const pid_t self = getpid();
    chart.setChildProcessModifier([self] { EndWithParent(self); });
    QObject::connect(&chart, &QProcess::finished, &waiting, &QEventLoop::quit);
    QObject::connect(&chart, &QProcess::errorOccurred, &waiting, [&](QProcess::ProcessError Error) {
        if (Error == QProcess::FailedToStart) waiting.quit();
    });
    chart.start(program, Arguments); // an argument vector, no shell
    if (chart.state() != QProcess::NotRunning) waiting.exec();
    // A Ctrl-C on a terminal reaches the drawer too, which may end before the signal is handled here.
    if (interrupted || TInterruptSignals::Arrived()) return ExitInterrupted;
    if (chart.error() == QProcess::FailedToStart) {
        const QByteArray line =
            "vantorel-cli: cannot run " + program.toLocal8Bit() + ": " + chart.errorString().toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return ExitUsage;
    }
    return chart.exitStatus() == QProcess::NormalExit ? chart.exitCode() : ExitUsage;
}
