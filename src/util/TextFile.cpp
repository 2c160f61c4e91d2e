#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

QString CannotOpenFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotReadFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotCreateFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotWriteFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

FileReadResult ReadWholeFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return {false, {}, CannotOpenFileText(Path, file.errorString())};
    FileReadResult result;
    result.Data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, CannotReadFileText(Path, file.errorString())};
    return result;
}

FileResult WriteFileAtomically(const QString& Path, const QByteArray& Data)
{
    return WriteFileAtomically(Path, [&](QIODevice& Device) { return Device.write(Data) == Data.size(); });
}

FileResult WriteFileAtomically(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent)
{
    const auto writeFailure = [&](const QString& Reason) { return FileResult::Failure(CannotWriteFileText(Path, Reason)); };
    QSaveFile file(Path); // writes to an exclusive temporary file and renames it on commit
    if (!file.open(QIODevice::WriteOnly)) return FileResult::Failure(CannotCreateFileText(Path, file.errorString()));
    if (!WriteContent(file)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return writeFailure(reason);
    }
    if (!CommitSaveFile(file)) return writeFailure(file.errorString());
    return FileResult::Success();
}

bool CommitSaveFile(QSaveFile& File)
{
    if (!File.flush()) {
        File.cancelWriting();
        return false;
    }
    return File.commit();
}

QByteArrayList SplitTextLines(const QByteArray& Text)
{
    QByteArrayList lines;
    qsizetype end = Text.indexOf('\0');
    if (end < 0) end = Text.size();
    const char* data = Text.constData();
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(Text.mid(lineStart, i - lineStart));
            if (c == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
            lineStart = i + 1;
        }
        ++i;
    }
    if (lineStart < end) lines.append(Text.mid(lineStart, end - lineStart));
    return lines;
}

QByteArray JoinTextLines(const QByteArrayList& Lines)
{
    qsizetype total = 0;
    for (const QByteArray& line : Lines) total += line.size() + 2;
    QByteArray text;
    text.reserve(total);
    for (const QByteArray& line : Lines) {
        text.append(line);
        text.append("\r\n", 2);
    }
    return text;
}

QByteArray NormalizeLineEnds(const QByteArray& Text)
{
    qsizetype end = Text.indexOf('\0');
    if (end < 0) end = Text.size();
    const char* data = Text.constData();
    QByteArray normalized;
    normalized.reserve(end + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n') continue;
        normalized.append(data + lineStart, i - lineStart).append("\r\n", 2);
        if (c == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (lineStart < end) normalized.append(data + lineStart, end - lineStart).append("\r\n", 2);
    return normalized;
}

LinesReadResult ReadTextFileLines(const QString& Path)
{
    FileReadResult read = ReadWholeFile(Path);
    if (!read) return {false, {}, read.ErrorText};
    return {true, SplitTextLines(read.Data), {}};
}

FileResult WriteTextFileLines(const QString& Path, const QByteArrayList& Lines)
{
    return WriteFileAtomically(Path, JoinTextLines(Lines));
}
