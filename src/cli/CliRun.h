#pragma once
// vantorel-cli: one invocation, from its arguments to its exit status. Messages go to standard
// error as single lines "vantorel-cli: ..."; the results go to the output file or standard output.

#include <QStringList>

// Arguments without the program name. Returns the exit status (TExitStatus).
int RunCli(const QStringList& Arguments);
