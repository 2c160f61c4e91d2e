// vantorel-cli: the keyword analysis without a window, for schedules, scripts and servers.

#include "cli/CliRun.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunCli(QCoreApplication::arguments().mid(1));
}
