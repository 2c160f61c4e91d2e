#include "branding/BrandPresentation.h"

#include "branding/BranderTiers.h"
#include "util/UUtils.h"

#include <QStringDecoder>
#include <QtEndian>

#include <chrono>
#include <random>

namespace {

TRandomIndex& BrandRandomIndexOverride()
{
    static TRandomIndex source;
    return source;
}

bool LooksCompressed(const QByteArray& Bytes)
{
    // qCompress: 4-byte big-endian length, then a zlib stream (CMF 0x78, header divisible by 31).
    if (Bytes.size() < 6) return false;
    const auto cmf = static_cast<unsigned char>(Bytes[4]);
    const auto flg = static_cast<unsigned char>(Bytes[5]);
    return cmf == 0x78 && (cmf * 256 + flg) % 31 == 0;
}

quint32 CompressedLength(const QByteArray& Bytes) { return qFromBigEndian<quint32>(Bytes.constData()); }

// Text a style sheet parser can take: UTF-8 without NUL bytes, with rules whose braces pair up.
std::optional<QString> StyleSheetText(const QByteArray& Bytes)
{
    if (Bytes.contains('\0')) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(Bytes);
    if (utf8.hasError()) return std::nullopt;
    int depth = 0;
    bool anyRule = false;
    for (QChar c : text) {
        if (c == QLatin1Char('{')) {
            ++depth;
            anyRule = true;
        } else if (c == QLatin1Char('}') && --depth < 0) {
            return std::nullopt;
        }
    }
    if (depth != 0 || !anyRule) return std::nullopt;
    return text;
}

} // namespace

int ClockSeededRandomIndex(int Bound)
{
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937 generator(static_cast<std::mt19937::result_type>(now ^ (now >> 32)));
    return std::uniform_int_distribution<int>(0, Bound - 1)(generator);
}

void SetBrandRandomIndex(TRandomIndex Source) { BrandRandomIndexOverride() = std::move(Source); }

int DrawBrandIndex(int Bound)
{
    const TRandomIndex& source = BrandRandomIndexOverride();
    const int index = source ? source(Bound) : ClockSeededRandomIndex(Bound);
    return qBound(0, index, Bound - 1);
}

EntryFields SplitEntry(const QByteArray& Entry)
{
    const qsizetype first = Entry.indexOf('^');
    if (first < 0) return {Entry, {}};
    const qsizetype second = Entry.indexOf('^', first + 1);
    const qsizetype length = second < 0 ? -1 : second - first - 1;
    return {Entry.left(first), Entry.mid(first + 1, length)};
}

void ChooseWelcomePage(TBrandSettings& Settings)
{
    if (Settings.WelcomeList.isEmpty()) return;
    Settings.WelcomePage = Settings.WelcomeList.at(DrawBrandIndex(int(Settings.WelcomeList.size())));
}

int ChooseBanner(TBrandSettings& Settings)
{
    if (Settings.BannerList.isEmpty()) return -1;
    const int index = DrawBrandIndex(int(Settings.BannerList.size()));
    const EntryFields fields = SplitEntry(Settings.BannerList.at(index));
    Settings.BannerImageName = fields.First;
    Settings.BannerURL = fields.Second;
    return index;
}

void ChooseLinks(TBrandSettings& Settings)
{
    QByteArrayList& links = Settings.LinkList;
    if (links.isEmpty()) return;
    const EntryFields first = SplitEntry(links.takeAt(DrawBrandIndex(int(links.size()))));
    Settings.Link1Caption = first.First;
    Settings.Link1URL = first.Second;
    if (links.isEmpty()) return;
    const EntryFields second = SplitEntry(links.takeAt(DrawBrandIndex(int(links.size()))));
    Settings.Link2Caption = second.First;
    Settings.Link2URL = second.Second;
}

QString BrandCaption(const TBrandSettings& Settings, const char* Version)
{
    return BytesToDisplay(Settings.ApplicationName) + QStringLiteral(" v") + QLatin1String(Version);
}

bool NewsButtonVisible(const TBrandSettings& Settings)
{
    // A "Free" brand shows the button on the Master values, though it never asks for news.
    const QByteArray type = Settings.BranderType == "Free" ? QByteArray("Master") : Settings.BranderType;
    const TBranderTier<TBrandSettings>* tier = BranderTierOf<TBrandSettings>(type);
    return tier && !(Settings.*tier->PublID).isEmpty() && !(Settings.*tier->NewsBaseURL).isEmpty();
}

QString MakeMoneyCaption(const TBrandSettings& Settings)
{
    if (Settings.MakeMoneyButton.isEmpty()) return QStringLiteral("Make Money");
    return BytesToDisplay(Settings.MakeMoneyButton);
}

QByteArray BannerPictureName(const QByteArray& BannerImageName)
{
    qsizetype cut = -1;
    for (char separator : {'/', '\\', ':'}) cut = qMax(cut, BannerImageName.lastIndexOf(separator));
    return BannerImageName.mid(cut + 1);
}

QString BannerFilePath(const QString& Folder, int Index)
{
    return Folder + QStringLiteral("banner%1.dat").arg(Index + 1);
}

QByteArray BannerPictureFormat(const QByteArray& PictureName)
{
    const qsizetype dot = PictureName.lastIndexOf('.');
    if (dot < 0) return {};
    return PictureName.mid(dot + 1).toLower();
}

bool IsAnimatedBannerName(const QByteArray& PictureName) { return PictureName.toLower().contains(".gif"); }

std::optional<QString> SkinStyleSheet(const QByteArray& FileBytes)
{
    if (FileBytes.size() > MaxSkinFileSize) return std::nullopt;
    if (LooksCompressed(FileBytes)) {
        if (CompressedLength(FileBytes) > quint32(MaxSkinFileSize)) return std::nullopt;
        const QByteArray plain = qUncompress(FileBytes);
        if (plain.isEmpty()) return std::nullopt;
        return StyleSheetText(plain);
    }
    return StyleSheetText(FileBytes);
}
