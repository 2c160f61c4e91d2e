#include "app/FMain.h"

#include "app/LinkLabel.h"
#include "branding/BrandPresentation.h"
#include "branding/BrandSettingsFile.h"
#include "util/Platform.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace {

// No real icon file holds more pictures than this.
constexpr int MaxIconImages = 64;

bool IsExistingFile(const QString& Path) { return QFileInfo(Path).isFile(); }

} // namespace

void TfrmMain::LoadBrandSettings()
{
    BrandReadResult read = ReadBrandSettingsFile(ExecutableFolder());
    if (!read) {
        ShowError(read.ErrorText);
        return;
    }
    if (!read->Found) return; // the window keeps its designed look
    BrandSettings = std::move(read->Settings);
    ApplyBrandSettings();
}

void TfrmMain::ApplyBrandSettings()
{
    TBrandSettings& s = BrandSettings;
    setWindowTitle(BrandCaption(s, AppVersion));
    btnNews->setVisible(NewsButtonVisible(s));
    btnMakeMoney->setText(MakeMoneyCaption(s));

    ChooseWelcomePage(s);
    const int bannerIndex = ChooseBanner(s);
    if (!s.BannerURL.isEmpty()) {
        imgBanner->setCursor(Qt::PointingHandCursor);
        gifBanner->setCursor(Qt::PointingHandCursor);
    }
    ShowBannerPicture(bannerIndex);

    ChooseLinks(s);
    panLinks->setVisible(!s.Link1Caption.isEmpty());
    lblLink1URL->setText(BytesToDisplay(s.Link1Caption));
    lblLink1URL->Url = s.Link1URL;
    lblLink2URL->setText(BytesToDisplay(s.Link2Caption));
    lblLink2URL->Url = s.Link2URL;
    lblLink1URL->adjustSize();
    lblLink2URL->adjustSize();

    ApplySkinFile();
    ApplyIconFile();
}

// The picture is read straight from its numbered file, in the format the image name's extension
// names, so the file keeps its name whatever happens.
void TfrmMain::ShowBannerPicture(int BannerIndex)
{
    const QString source = BannerFilePath(ExecutableFolder(), BannerIndex);
    if (BrandSettings.BannerImageName.isEmpty() || !IsExistingFile(source)) {
        panBanner->hide();
        return;
    }
    const QByteArray pictureName = BannerPictureName(BrandSettings.BannerImageName);
    const bool shown = IsAnimatedBannerName(pictureName) ? ShowAnimatedBanner(source)
                                                         : ShowStaticBanner(source, BannerPictureFormat(pictureName));
    if (!shown) {
        panBanner->hide();
        return;
    }
    CentreBanner();
}

bool TfrmMain::ShowAnimatedBanner(const QString& Source)
{
    auto* movie = new QMovie(Source, "gif", gifBanner);
    if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
        delete movie;
        return false;
    }
    const QSize size = movie->currentImage().size();
    imgBanner->hide();
    gifBanner->show();
    gifBanner->setMovie(movie);
    gifBanner->resize(size);
    movie->start();
    panBanner->setFixedHeight(size.height() + 10);
    return true;
}

bool TfrmMain::ShowStaticBanner(const QString& Source, const QByteArray& Format)
{
    if (Format.isEmpty()) return false;
    QImageReader reader(Source, Format);
    reader.setAutoDetectImageFormat(false); // the extension decides, as it always has
    const QImage picture = reader.read();
    if (picture.isNull()) return false;
    gifBanner->hide();
    imgBanner->show();
    imgBanner->setPixmap(QPixmap::fromImage(picture));
    imgBanner->resize(picture.size());
    panBanner->setFixedHeight(picture.height() + 10);
    return true;
}

void TfrmMain::ApplySkinFile()
{
    const QFileInfo skin(ExecutableFolder() + QLatin1String(SkinFileName));
    if (!skin.isFile() || skin.size() > MaxSkinFileSize) return;
    const FileReadResult read = ReadWholeFile(skin.filePath());
    if (!read) return; // an unreadable skin leaves the built-in one, like a missing one
    if (const std::optional<QString> sheet = SkinStyleSheet(read.Value)) ApplyStyleSheet(*sheet);
}

void TfrmMain::ApplyIconFile()
{
    const QString path = ExecutableFolder() + QLatin1String(IconFileName);
    if (!IsExistingFile(path)) return;
    QImageReader reader(path, "ico");
    reader.setAutoDetectImageFormat(false);
    QIcon icon;
    const int count = qMin(reader.imageCount(), MaxIconImages);
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage picture = reader.read();
        if (!picture.isNull()) icon.addPixmap(QPixmap::fromImage(picture));
    }
    if (icon.isNull()) return;
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
}

QByteArray TfrmMain::ReadLastNewsId() { return ReadStoredNewsId().value_or(QByteArray()); }

std::optional<QByteArray> TfrmMain::ReadStoredNewsId()
{
    LastNewsIdResult read = ReadLastNewsIdFile(ExecutableFolder());
    if (!read) {
        ShowError(read.ErrorText);
        return std::nullopt;
    }
    return std::move(read.Value);
}

void TfrmMain::SaveLastNewsId(const QByteArray& Id)
{
    const SaveLastNewsIdResult saved = SaveLastNewsIdFile(ExecutableFolder(), Id);
    if (!saved) ShowError(saved.ErrorText);
}

void TfrmMain::imgBannerClick() { OpenBannerLink(); }

void TfrmMain::gifBannerClick() { OpenBannerLink(); }

void TfrmMain::OpenBannerLink()
{
    if (!BrandSettings.BannerURL.isEmpty()) OpenInDefaultBrowser(BrandSettings.BannerURL);
}

void TfrmMain::btnMakeMoneyClick() { OpenInDefaultBrowser(BrandSettings.AffiliateURL); }

void TfrmMain::btnHelpClick() { OpenInDefaultBrowser(BrandSettings.AppHelpURL); }
