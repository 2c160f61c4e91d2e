#pragma once
// Just enough of the zip format to find the encrypted data of an AES-encrypted zip entry and to wrap
// a container in a one-entry zip file, for checking the codec against a zip tool.

#include <QByteArray>
#include <QtEndian>

#include <optional>

namespace ZipAes {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 EndRecordSignature = 0x06054b50;
constexpr quint16 AesMethod = 99;
constexpr quint16 AesExtraId = 0x9901;
constexpr qsizetype LocalHeaderLength = 30;
constexpr qsizetype CentralHeaderLength = 46;
constexpr qsizetype EndRecordLength = 22;

inline quint32 Byte(const QByteArray& Zip, qsizetype At) { return static_cast<quint8>(Zip.at(At)); }
inline quint16 U16(const QByteArray& Zip, qsizetype At)
{
    return static_cast<quint16>(Byte(Zip, At) | Byte(Zip, At + 1) << 8);
}
inline quint32 U32(const QByteArray& Zip, qsizetype At) { return U16(Zip, At) | quint32{U16(Zip, At + 2)} << 16; }

inline void Put16(QByteArray& Out, quint16 Value)
{
    char bytes[2];
    qToLittleEndian(Value, bytes);
    Out.append(bytes, 2);
}
inline void Put32(QByteArray& Out, quint32 Value)
{
    char bytes[4];
    qToLittleEndian(Value, bytes);
    Out.append(bytes, 4);
}

struct AesEntry {
    QByteArray EncryptedData; // salt | verifier | data | authentication code
    int Strength = 0;         // 1, 2, 3 = AES-128, 192, 256
    int VendorVersion = 0;    // 1 = AE-1, 2 = AE-2
    int ActualMethod = -1;    // 0 = stored
    quint32 UncompressedSize = 0;
};

// The first entry of Zip, found through the central directory (the local header may defer its
// sizes to a data descriptor).
inline std::optional<AesEntry> ReadFirstAesEntry(const QByteArray& Zip)
{
    const qsizetype end = Zip.lastIndexOf(QByteArray::fromHex("504b0506"));
    if (end < 0 || end + EndRecordLength > Zip.size()) return std::nullopt;
    const qsizetype central = U32(Zip, end + 16);
    if (central + CentralHeaderLength > Zip.size() || U32(Zip, central) != CentralHeaderSignature) return std::nullopt;
    if (U16(Zip, central + 10) != AesMethod) return std::nullopt;

    AesEntry entry;
    const quint32 compressedSize = U32(Zip, central + 20);
    entry.UncompressedSize = U32(Zip, central + 24);
    const qsizetype local = U32(Zip, central + 42);
    if (local + LocalHeaderLength > Zip.size() || U32(Zip, local) != LocalHeaderSignature) return std::nullopt;

    const qsizetype extraStart = local + LocalHeaderLength + U16(Zip, local + 26);
    const qsizetype extraEnd = extraStart + U16(Zip, local + 28);
    if (extraEnd > Zip.size()) return std::nullopt;
    for (qsizetype at = extraStart; at + 4 <= extraEnd;) {
        const quint16 id = U16(Zip, at);
        const quint16 size = U16(Zip, at + 2);
        if (id == AesExtraId && size >= 7 && at + 11 <= extraEnd) {
            entry.VendorVersion = U16(Zip, at + 4);
            entry.Strength = static_cast<quint8>(Zip[at + 8]);
            entry.ActualMethod = U16(Zip, at + 9);
        }
        at += 4 + size;
    }
    if (extraEnd + compressedSize > Zip.size()) return std::nullopt;
    entry.EncryptedData = Zip.mid(extraEnd, compressedSize);
    return entry;
}

// A one-entry zip whose entry Name is stored (no compression) and AES-encrypted as AE-2, which
// carries CRC 0 and relies on the authentication code alone.
inline QByteArray WriteAesZip(const QByteArray& Name, const QByteArray& EncryptedData, quint32 UncompressedSize,
                              int Strength)
{
    QByteArray extra;
    Put16(extra, AesExtraId);
    Put16(extra, 7);
    Put16(extra, 2); // AE-2
    extra.append("AE");
    extra.append(static_cast<char>(Strength));
    Put16(extra, 0); // stored

    const auto commonFields = [&](QByteArray& Out) {
        Put16(Out, 51);        // version needed: 5.1, AES
        Put16(Out, 0x0001);    // encrypted
        Put16(Out, AesMethod); // method
        Put16(Out, 0);         // time
        Put16(Out, 0x21);      // date: 1980-01-01
        Put32(Out, 0);         // CRC (AE-2)
        Put32(Out, static_cast<quint32>(EncryptedData.size()));
        Put32(Out, UncompressedSize);
        Put16(Out, static_cast<quint16>(Name.size()));
        Put16(Out, static_cast<quint16>(extra.size()));
    };

    QByteArray zip;
    Put32(zip, LocalHeaderSignature);
    commonFields(zip);
    zip.append(Name);
    zip.append(extra);
    zip.append(EncryptedData);

    const qsizetype centralStart = zip.size();
    Put32(zip, CentralHeaderSignature);
    Put16(zip, 63); // made by: 6.3
    commonFields(zip);
    Put16(zip, 0); // comment length
    Put16(zip, 0); // disk number
    Put16(zip, 0); // internal attributes
    Put32(zip, 0); // external attributes
    Put32(zip, 0); // local header offset
    zip.append(Name);
    zip.append(extra);
    const qsizetype centralSize = zip.size() - centralStart;

    Put32(zip, EndRecordSignature);
    Put16(zip, 0); // this disk
    Put16(zip, 0); // central directory disk
    Put16(zip, 1); // entries on this disk
    Put16(zip, 1); // entries
    Put32(zip, static_cast<quint32>(centralSize));
    Put32(zip, static_cast<quint32>(centralStart));
    Put16(zip, 0); // comment length
    return zip;
}

} // namespace ZipAes
