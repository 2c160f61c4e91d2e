// vantorel-chart: draws a results CSV's keyword chart into a PNG or SVG file. It never opens a
// window, so it runs on the offscreen platform unless told otherwise: no display needed.

#include "chart/ChartCommand.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunChartCommand(QCoreApplication::arguments().mid(1));
}
