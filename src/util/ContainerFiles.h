#pragma once
// Encrypting and decrypting whole files as containers (see crypto/Codec.h).
//
// The plain brand settings file is decrypted with the build's container password; the overloads
// with a Password are for the brand file tool and the tests. Passwords are never logged or shown.

#include "util/TextFile.h"

#include <QByteArray>
#include <QString>

enum class ContainerStatus {
    Ok,
    NotOpened,            // the verifier does not match: wrong password or another key mode
    AuthenticationFailed, // damaged data or authentication code (or a container cut short)
    PasswordTooLong,      // more than 128 bytes
    FileError,            // a file could not be opened, created, read or written
};

// A result as util/Result.h describes, telling the failures apart by its Kind (Ok on success).
using ContainerResult = TResult<void, ContainerStatus>;

// What DecryptFile leaves at DestPath when the container does not open or fails authentication.
enum class UnauthenticatedOutput {
    // DestPath receives whatever was decrypted: nothing after a verifier mismatch (an empty file),
    // the decrypted bytes as they are after an authentication failure. The brand settings rely on it.
    Keep,
    // DestPath is written only for an authentic container; otherwise it is left as it was.
    Discard,
};

// Decrypts the container at SourcePath into DestPath. The source is opened before the destination
// is created, so a missing source leaves no destination. DestPath is replaced atomically.
ContainerResult DecryptFile(const QString& SourcePath, const QString& DestPath);
ContainerResult DecryptFile(const QString& SourcePath, const QString& DestPath, const QByteArray& Password,
                            UnauthenticatedOutput Output = UnauthenticatedOutput::Keep);

// Encrypts the file at SourcePath into a container at DestPath. DestPath is replaced atomically and
// only when the whole container was written.
ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath);
ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath, const QByteArray& Password);

// The same with the build's password for the program's own files (see ReadProgramFile and
// TProgramFileWriter in TextFile.h): neither file is used when it is a symbolic link or not a
// regular file, and How says how DestPath is created. Unauthenticated output is kept.
ContainerResult DecryptProgramFile(const QString& SourcePath, const QString& DestPath, TProgramFileWrite How = {});
ContainerResult EncryptProgramFile(const QString& SourcePath, const QString& DestPath, TProgramFileWrite How = {});

// Checks that the container at SourcePath opens and is authentic, writing nothing.
ContainerResult VerifyContainerFile(const QString& SourcePath);
ContainerResult VerifyContainerFile(const QString& SourcePath, const QByteArray& Password);

// Overwrites the bytes of a secret (a password) with zeros in a way the compiler keeps, then
// empties it.
void WipeBytes(QByteArray& Secret);
