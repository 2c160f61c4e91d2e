#include "BrandSettingsFile.h"

#include "ContainerFiles.h"
#include "TextFile.h"
#include "UUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace {

const QByteArray LastNewsIdStartTag = QByteArrayLiteral("<%%LastNewsId%%>");
const QByteArray LastNewsIdEndTag = QByteArrayLiteral("<%%/LastNewsId%%>");

QByteArray StartTag(const QByteArray& Name) { return "<%%" + Name + "%%>"; }
QByteArray EndTag(const QByteArray& Name) { return "<%%/" + Name + "%%>"; }

QByteArray TakeValue(const QByteArray& Name, QByteArray& Buffer)
{
    return ExtractBetween(StartTag(Name), EndTag(Name), 0, Buffer);
}

// Entries Name1, Name2, ... up to the first empty one or MaxNumberedEntries.
QByteArrayList TakeNumberedFamily(const QByteArray& Name, QByteArray& Buffer)
{
    QByteArrayList entries;
    for (int n = 1; n <= MaxNumberedEntries; ++n) {
        QByteArray value = TakeValue(Name + QByteArray::number(n), Buffer);
        if (value.isEmpty()) break;
        entries.append(std::move(value));
    }
    return entries;
}

// Removes the plain copy when the operation that made it ends, on every path.
class PlainCopyGuard {
public:
    explicit PlainCopyGuard(QString Path) : FPath(std::move(Path)) {}
    ~PlainCopyGuard() { QFile::remove(FPath); }
    PlainCopyGuard(const PlainCopyGuard&) = delete;
    PlainCopyGuard& operator=(const PlainCopyGuard&) = delete;
    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

struct DecryptedText {
    bool Ok = true;
    bool Complete = false; // the container opened and its content is intact
    QByteArray Text;       // every line ending in CR LF
    QString ErrorText;
};

// Decrypts dbsettings.dat into dbsettings.sim and reads that back. A container that does not open
// gives an empty text; a damaged one gives whatever its decryption produced.
DecryptedText DecryptBrandFileText(const QString& Folder)
{
    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    const QString container = Folder + QLatin1String(BrandFileName);
    const ContainerResult decrypted = DecryptFile(container, plainCopy.Path());
    if (decrypted.Status == ContainerStatus::FileError) return {false, false, {}, decrypted.ErrorText};
    const bool complete = decrypted.Status == ContainerStatus::Ok;
    const FileReadResult read = ReadWholeFile(plainCopy.Path());
    if (!read) return {false, false, {}, read.ErrorText};
    return {true, complete, NormalizeLineEnds(read.Data), {}};
}

bool BrandFileExists(const QString& Folder) { return QFileInfo::exists(Folder + QLatin1String(BrandFileName)); }

} // namespace

TBrandSettings ParseBrandSettings(QByteArray Buffer)
{
    TBrandSettings s;
    s.ApplicationName = TakeValue("ApplicationName", Buffer);
    s.BranderCode = TakeValue("BranderCode", Buffer);
    s.BranderType = TakeValue("BranderType", Buffer);
    s.AffiliateURL = TakeValue("AffiliateURL", Buffer);
    s.AffiliateTYPE = TakeValue("AffiliateTYPE", Buffer);
    s.AffiliateID = TakeValue("AffiliateID", Buffer);
    s.AffiliateURL.replace("%%AFFILIATEID%%", s.AffiliateID); // exactly this spelling
    s.MasterNewsBaseURL = TakeValue("MasterNewsBaseURL", Buffer);
    s.PlatinumNewsBaseURL = TakeValue("PlatinumNewsBaseURL", Buffer);
    s.GoldNewsBaseURL = TakeValue("GoldNewsBaseURL", Buffer);
    s.MasterPublID = TakeValue("MasterPublID", Buffer);
    s.PlatinumPublID = TakeValue("PlatinumPublID", Buffer);
    s.GoldPublID = TakeValue("GoldPublID", Buffer);
    s.MakeMoneyButton = TakeValue("MakeMoneyButton", Buffer);
    s.AppHelpURL = TakeValue("AppHelpURL", Buffer);
    s.CopyrightYears = TakeValue("CopyrightYears", Buffer);
    s.CopyrightCompany = TakeValue("CopyrightCompany", Buffer);
    s.AboutText = TakeValue("AboutText", Buffer);
    s.WelcomeList = TakeNumberedFamily("Welcome", Buffer);
    s.BannerList = TakeNumberedFamily("Banner", Buffer);
    s.LinkList = TakeNumberedFamily("Link", Buffer);
    return s;
}

QByteArray ExtractLastNewsId(const QByteArray& Text)
{
    QByteArray buffer = Text;
    return ExtractBetween(LastNewsIdStartTag, LastNewsIdEndTag, 0, buffer);
}

QByteArrayList WithLastNewsIdLine(QByteArrayList Lines, const QByteArray& Id)
{
    const QByteArray tagLine = LastNewsIdStartTag + Id + LastNewsIdEndTag;
    for (QByteArray& line : Lines) {
        if (line.contains(LastNewsIdStartTag)) { // case-sensitive on purpose
            line = tagLine;
            return Lines;
        }
    }
    Lines.append(tagLine);
    return Lines;
}

BrandReadResult ReadBrandSettingsFile(const QString& Folder)
{
    BrandReadResult result;
    if (!BrandFileExists(Folder)) return result;
    result.Found = true;
    DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) {
        result.Ok = false;
        result.ErrorText = plain.ErrorText;
        return result;
    }
    result.Settings = ParseBrandSettings(std::move(plain.Text));
    return result;
}

LastNewsIdResult ReadLastNewsIdFile(const QString& Folder)
{
    if (!BrandFileExists(Folder)) return {};
    const DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) return {false, {}, plain.ErrorText};
    return {true, ExtractLastNewsId(plain.Text), {}};
}

SaveLastNewsIdResult SaveLastNewsIdFile(const QString& Folder, const QByteArray& Id)
{
    if (!BrandFileExists(Folder)) return {};
    const DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) return {false, false, plain.ErrorText};
    if (!plain.Complete) return {}; // writing back would replace the publisher's file with an empty one

    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    const QByteArray newText = JoinTextLines(WithLastNewsIdLine(SplitTextLines(plain.Text), Id));
    if (FileResult written = WriteFileAtomically(plainCopy.Path(), newText); !written)
        return {false, false, written.ErrorText};

    // The fresh container goes to an exclusively created temporary name and replaces the old file
    // only once it has been read back as complete and authentic.
    const QString target = Folder + QLatin1String(BrandFileName);
    QTemporaryFile container(target + QLatin1String(".XXXXXX"));
    if (!container.open()) return {false, false, CannotCreateFileText(target, container.errorString())};
    container.close();
    const ContainerResult encrypted = EncryptFile(plainCopy.Path(), container.fileName());
    if (!encrypted) return {false, false, encrypted.ErrorText};
    if (!VerifyContainerFile(container.fileName()))
        return {false, false, CannotWriteFileText(target, QStringLiteral("The file was not written completely."))};

    // The temporary file was made readable by its owner only; the publisher's file keeps the
    // access it had (other users of the machine read the brand settings too).
    const std::filesystem::path containerPath = QFile::encodeName(container.fileName()).toStdString();
    const std::filesystem::path targetPath = QFile::encodeName(target).toStdString();
    std::error_code error;
    const std::filesystem::perms access = std::filesystem::status(targetPath, error).permissions();
    if (!error) std::filesystem::permissions(containerPath, access, error);
    if (error) return {false, false, CannotCreateFileText(target, QString::fromStdString(error.message()))};
    std::filesystem::rename(containerPath, targetPath, error); // replaces the old file
    if (error) return {false, false, CannotCreateFileText(target, QString::fromStdString(error.message()))};
    container.setAutoRemove(false); // it is dbsettings.dat now
    return {true, true, {}};
}
