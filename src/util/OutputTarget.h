#pragma once
// Where a command-line program (vantorel-cli, vantorel-chart) may put the output file it is told
// to write. The output replaces whatever regular file stands under its name, so it must be none of
// the run's own inputs, and it is never written through a link or into a FIFO or device: the same
// rule as for the program's own files (write it with WriteProgramFile, which renames over the name).

#include "util/Result.h"

#include <QString>

#include <vector>

// Why an output may not be written; ErrorText names the output and the reason.
enum class TOutputRefusal { NotARegularFile, IsAnInput };
using TOutputTargetCheck = TResult<void, TOutputRefusal>;

// A file the run reads.
struct TRunInput {
    QString Role; // what it is, for the message: "the keyword file"
    QString Path; // "-" for standard input
};

// Whether Output may be replaced: a name with no entry yet, or a regular file that is not a link
// and not the same file as any input (through any path, link or hard link).
TOutputTargetCheck CheckOutputTarget(const QString& Output, const std::vector<TRunInput>& Inputs);
