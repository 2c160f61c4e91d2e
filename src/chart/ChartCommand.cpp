#include "chart/ChartCommand.h"

#include "chart/KeywordChart.h"
#include "keywords/KeywordModel.h"
#include "keywords/VolumeImport.h"
#include "util/OutputTarget.h"
#include "util/TextFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr int ExitDrawn = 0;
constexpr int ExitOutputFailed = 1;
constexpr int ExitUsage = 2;

int Fail(int Status, const QString& Text)
{
    const QByteArray line = "vantorel-cli chart: " + Text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return Status;
}

} // namespace

QString ChartUsageText()
{
    return QStringLiteral(
        "Usage: vantorel-cli chart RESULTS.csv -o FILE.png|FILE.svg [--size WIDTHxHEIGHT] [--labels on|off]\n"
        "Draws every keyword of a results CSV as a point: x = Search Volume (Total Results when\n"
        "the CSV has no volumes), y = AllInTitle Results, both on log scales, coloured by KGR band\n"
        "(grey above 250 searches a month: outside the method), with the lines KGR = 0.25, KGR = 1\n"
        "and volume = 250. Points are named where the names fit, the easy ones within the method\n"
        "first; --labels off leaves the names out. The default size is 900x600.\n");
}

int RunChartCommand(const QStringList& Arguments)
{
    QString input;
    QString output;
    QSize size(900, 600);
    bool labels = true;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            std::fputs(ChartUsageText().toLocal8Bit().constData(), stdout);
            return ExitDrawn;
        }
        if (argument == QLatin1String("-o") || argument == QLatin1String("--output") ||
            argument == QLatin1String("--size") || argument == QLatin1String("--labels")) {
            if (i + 1 >= Arguments.size()) return Fail(ExitUsage, argument + QStringLiteral(" needs a value"));
            const QString value = Arguments[++i];
            if (argument == QLatin1String("--labels")) {
                if (value != QLatin1String("on") && value != QLatin1String("off"))
                    return Fail(ExitUsage, QStringLiteral("--labels must be on or off"));
                labels = value == QLatin1String("on");
            } else if (argument == QLatin1String("--size")) {
                const QRegularExpressionMatch match =
                    QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(value);
                if (!match.hasMatch()) return Fail(ExitUsage, QStringLiteral("--size must look like 900x600"));
                size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
            } else {
                output = value;
            }
        } else if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            return Fail(ExitUsage, QStringLiteral("unknown option %1\n%2").arg(argument, ChartUsageText()));
        } else if (input.isEmpty()) {
            input = argument;
        } else {
            return Fail(ExitUsage, QStringLiteral("one results CSV only\n") + ChartUsageText());
        }
    }
    if (input.isEmpty() || output.isEmpty()) return Fail(ExitUsage, ChartUsageText().trimmed());
    // Before anything is read: the picture must not replace the results CSV, nor go through a link
    // or into a FIFO or a device.
    if (const TOutputTargetCheck target = CheckOutputTarget(output, {{QStringLiteral("the results CSV"), input}});
        !target) {
        return Fail(target.Kind == TOutputRefusal::IsAnInput ? ExitUsage : ExitOutputFailed, target.ErrorText);
    }
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return Fail(ExitUsage, QStringLiteral("the output %1 must end in .png or .svg").arg(output));

    // Streamed by the one reader of results files: a FIFO or device is refused, the size capped.
    TKeywordModel model;
    if (const TResult<> loaded = LoadResultsFile(input, model); !loaded) return Fail(ExitUsage, loaded.ErrorText);

    TKeywordChart chart;
    chart.resize(size);
    chart.SetShowLabels(labels);
    chart.SetData(BuildChartData(model));
    const TChartImage image = chart.RenderImage(output, size.width(), size.height());
    if (!image) return Fail(ExitOutputFailed, image.ErrorText);
    // Renamed over the name: a link or a FIFO put there since the check is replaced, not followed.
    if (const FileResult saved = WriteProgramFile(output, image.Value); !saved)
        return Fail(ExitOutputFailed, saved.ErrorText);
    return ExitDrawn;
}
