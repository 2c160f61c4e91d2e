#include "BrandSettingsFile.h"

#include "ContainerFiles.h"
#include "TextFile.h"
#include "UUtils.h"

#include <QFile>
#include <QFileInfo>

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

struct DecryptedLines {
    bool Ok = true;
    bool Complete = false; // the container opened and its content is intact
    QByteArrayList Lines;
    QString ErrorText;
};

// Decrypts dbsettings.dat into dbsettings.sim and reads that back as lines. A container that does
// not open gives no lines; a damaged one gives whatever its decryption produced.
DecryptedLines DecryptBrandFileLines(const QString& Folder)
{
    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    const ContainerResult decrypted = DecryptFile(Folder + QLatin1String(BrandFileName), plainCopy.Path());
    if (decrypted.Status == ContainerStatus::FileError) return {false, false, {}, decrypted.ErrorText};
    LinesReadResult read = ReadTextFileLines(plainCopy.Path());
    if (!read) return {false, false, {}, read.ErrorText};
    return {true, decrypted.Status == ContainerStatus::Ok, std::move(read.Lines), {}};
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
    DecryptedLines plain = DecryptBrandFileLines(Folder);
    if (!plain.Ok) {
        result.Ok = false;
        result.ErrorText = plain.ErrorText;
        return result;
    }
    result.Settings = ParseBrandSettings(JoinTextLines(plain.Lines));
    return result;
}

LastNewsIdResult ReadLastNewsIdFile(const QString& Folder)
{
    if (!BrandFileExists(Folder)) return {};
    DecryptedLines plain = DecryptBrandFileLines(Folder);
    if (!plain.Ok) return {false, {}, plain.ErrorText};
    return {true, ExtractLastNewsId(JoinTextLines(plain.Lines)), {}};
}

SaveLastNewsIdResult SaveLastNewsIdFile(const QString& Folder, const QByteArray& Id)
{
    if (!BrandFileExists(Folder)) return {};
    DecryptedLines plain = DecryptBrandFileLines(Folder);
    if (!plain.Ok) return {false, false, plain.ErrorText};
    if (!plain.Complete) return {}; // writing back would replace the publisher's file with an empty one

    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    if (FileResult written = WriteTextFileLines(plainCopy.Path(), WithLastNewsIdLine(plain.Lines, Id)); !written)
        return {false, false, written.ErrorText};

    // EncryptFile writes the fresh container under a temporary name and renames it over the old
    // file only once it is complete.
    const ContainerResult encrypted = EncryptFile(plainCopy.Path(), Folder + QLatin1String(BrandFileName));
    if (!encrypted) return {false, false, encrypted.ErrorText};
    return {true, true, {}};
}
