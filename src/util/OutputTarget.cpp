#include "util/OutputTarget.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file behind Path (links followed) or behind standard input for "-"; false when there is none.
bool StatusOf(const QString& Path, struct stat& Status)
{
    if (Path == QLatin1String("-")) return fstat(STDIN_FILENO, &Status) == 0;
    return stat(QFile::encodeName(Path).constData(), &Status) == 0;
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

} // namespace

TOutputTargetCheck CheckOutputTarget(const QString& Output, const std::vector<TRunInput>& Inputs)
{
    using Verdict = TOutputRefusal;
    const auto refused = [&](Verdict Why, const QString& Reason) {
        return TOutputTargetCheck::Failure(Why, QStringLiteral("cannot write %1: %2").arg(Output, Reason));
    };
    // The file the name leads to, first: a link to an input is the input.
    struct stat target {};
    if (stat(QFile::encodeName(Output).constData(), &target) == 0) {
        for (const TRunInput& input : Inputs) {
            struct stat read {};
            if (StatusOf(input.Path, read) && S_ISREG(read.st_mode) && SameFile(read, target))
                return refused(Verdict::IsAnInput, QStringLiteral("it is %1, which the run reads").arg(input.Role));
        }
    }
    struct stat entry {};
    if (lstat(QFile::encodeName(Output).constData(), &entry) != 0) return TOutputTargetCheck::Success(); // a new file
    if (S_ISLNK(entry.st_mode))
        return refused(Verdict::NotARegularFile,
                       QStringLiteral("it is a symbolic link; give the path of the file itself, or a new name"));
    if (S_ISDIR(entry.st_mode)) return refused(Verdict::NotARegularFile, QStringLiteral("it is a folder"));
    if (!S_ISREG(entry.st_mode))
        return refused(Verdict::NotARegularFile, QStringLiteral("it is not a regular file (a FIFO, device or socket)"));
    return TOutputTargetCheck::Success();
}
