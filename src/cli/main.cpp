// vantorel-cli: the keyword analysis without a window, for schedules, scripts and servers.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = RunCli(QCoreApplication::arguments().mid(1));
    if (status == ExitInterrupted) {
        // Everything finished is written by now. An answer whose count was still being read in
        // the background is not waited for: the signal ends the program at once.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
