#include "branding/BrandSettingsFile.h"

#include "util/ContainerFiles.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

struct TDecryptedBrandText {
    bool Complete = false; // the container opened and its content is intact
    QByteArray Text;       // every line ending in CR LF
};
using DecryptedText = TResult<TDecryptedBrandText>;

// The plain copy holds every brand value in the clear: nobody else may read it, even when a crash
// leaves it behind.
constexpr TProgramFileWrite PlainCopyAccess{.OwnerOnly = true};

// Decrypts dbsettings.dat into dbsettings.sim and reads that back. A container that does not open
// gives an empty text; a damaged one gives whatever its decryption produced.
DecryptedText DecryptBrandFileText(const QString& Folder)
{
    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    const QString container = Folder + QLatin1String(BrandFileName);
    const ContainerResult decrypted = DecryptProgramFile(container, plainCopy.Path(), PlainCopyAccess);
    if (decrypted.Kind == ContainerStatus::FileError) return DecryptedText::Failure(decrypted.ErrorText);
    const bool complete = decrypted.Kind == ContainerStatus::Ok;
    const FileReadResult read = ReadProgramFile(plainCopy.Path());
    if (!read) return DecryptedText::Failure(read.ErrorText);
    return DecryptedText::Success({complete, NormalizeLineEnds(read.Value)});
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
    BrandReadResult result = BrandReadResult::Success({});
    if (!BrandFileExists(Folder)) return result;
    result->Found = true;
    DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) {
        result.Ok = false;
        result.ErrorText = plain.ErrorText;
        return result;
    }
    result->Settings = ParseBrandSettings(std::move(plain->Text));
    return result;
}

LastNewsIdResult ReadLastNewsIdFile(const QString& Folder)
{
    if (!BrandFileExists(Folder)) return LastNewsIdResult::Success({});
    const DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) return LastNewsIdResult::Failure(plain.ErrorText);
    return LastNewsIdResult::Success(ExtractLastNewsId(plain->Text));
}

bool IsStorableNewsId(const QByteArray& Id)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return digits.match(QLatin1String(Id)).hasMatch();
}

SaveLastNewsIdResult SaveLastNewsIdFile(const QString& Folder, const QByteArray& Id)
{
    const SaveLastNewsIdResult notWritten = SaveLastNewsIdResult::Success({false});
    if (!IsStorableNewsId(Id)) return notWritten; // anything else would become part of the brand text
    if (!BrandFileExists(Folder)) return notWritten;
    const DecryptedText plain = DecryptBrandFileText(Folder);
    if (!plain.Ok) return SaveLastNewsIdResult::Failure(plain.ErrorText);
    if (!plain->Complete) return notWritten; // writing back would replace the publisher's file with an empty one

    const PlainCopyGuard plainCopy(Folder + QLatin1String(BrandPlainCopyName));
    const QByteArray newText = JoinTextLines(WithLastNewsIdLine(SplitTextLines(plain->Text), Id));
    if (FileResult written = WriteProgramFile(plainCopy.Path(), newText, PlainCopyAccess); !written)
        return SaveLastNewsIdResult::Failure(written.ErrorText);

    // The fresh container replaces dbsettings.dat only once it has been read back as complete and
    // authentic, and keeps the access the publisher's file had (other users read it too).
    const ContainerResult encrypted = EncryptProgramFile(plainCopy.Path(), Folder + QLatin1String(BrandFileName));
    if (!encrypted) return SaveLastNewsIdResult::Failure(encrypted.ErrorText);
    return SaveLastNewsIdResult::Success({true});
}

void RemoveStaleBrandCopies(const QString& Folder)
{
    const QDir folder(Folder);
    QFile::remove(Folder + QLatin1String(BrandPlainCopyName));
    // The temporary names of the plain copy and of the container while they are written.
    static const QRegularExpression temporary(QStringLiteral("^dbsettings\\.(dat|sim)\\.[A-Za-z0-9]{6}$"));
    const QStringList names =
        folder.entryList({QStringLiteral("dbsettings.???.??????")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        if (temporary.match(name).hasMatch()) QFile::remove(folder.filePath(name));
}
