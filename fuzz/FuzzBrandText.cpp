// Brand settings text and what the window makes of it: the tagged values, the random choices of
// welcome page, banner and links, the captions, the banner picture's name and format, the last
// news id, and the same bytes read as a skin file. No widgets.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "branding/BrandPresentation.h"
#include "branding/BrandSettingsFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

namespace {

const QByteArray LastNewsIdTag = "<%%LastNewsId%%>";

bool IsDigits(const QByteArray& Text)
{
    return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckFamily(const QByteArrayList& Family)
{
    FUZZ_CHECK(Family.size() <= MaxNumberedEntries);
    for (const QByteArray& entry : Family) FUZZ_CHECK(!entry.isEmpty());
}

void CheckChoices(TBrandSettings Settings)
{
    const QByteArrayList welcomes = Settings.WelcomeList;
    ChooseWelcomePage(Settings);
    FUZZ_CHECK(welcomes.isEmpty() ? Settings.WelcomePage.isEmpty() : welcomes.contains(Settings.WelcomePage));

    const int banner = ChooseBanner(Settings);
    FUZZ_CHECK((banner < 0) == Settings.BannerList.isEmpty());
    if (banner >= 0) {
        FUZZ_CHECK(banner < Settings.BannerList.size());
        const EntryFields fields = SplitEntry(Settings.BannerList[banner]);
        FUZZ_CHECK(fields.First == Settings.BannerImageName && fields.Second == Settings.BannerURL);
        const QByteArray picture = BannerPictureName(Settings.BannerImageName);
        FUZZ_CHECK(!picture.contains('/') && !picture.contains('\\') && !picture.contains(':'));
        const QByteArray format = BannerPictureFormat(picture);
        FUZZ_CHECK(format == format.toLower());
        IsAnimatedBannerName(picture);
        FUZZ_CHECK(BannerFilePath(QStringLiteral("/brand/"), banner).startsWith(QStringLiteral("/brand/banner")));
    }

    const qsizetype links = Settings.LinkList.size();
    ChooseLinks(Settings);
    FUZZ_CHECK(Settings.LinkList.size() == links - std::min<qsizetype>(links, 2));
    FUZZ_CHECK(links > 0 || (Settings.Link1Caption.isEmpty() && Settings.Link1URL.isEmpty()));
    FUZZ_CHECK(links > 1 || (Settings.Link2Caption.isEmpty() && Settings.Link2URL.isEmpty()));
    BytesToDisplay(Settings.Link1Caption);
    BytesToDisplay(Settings.Link2Caption);
}

// An id of digits written into a text without any LastNewsId tag reads back as itself.
void CheckLastNewsId(const QByteArray& Text, const QByteArray& Id)
{
    ExtractLastNewsId(Text);
    const QByteArrayList lines = WithLastNewsIdLine(SplitTextLines(Text), Id);
    if (IsDigits(Id) && IndexOfIgnoringCase(Text, LastNewsIdTag) < 0)
        FUZZ_CHECK(ExtractLastNewsId(JoinTextLines(lines)) == Id);
}

} // namespace

int FuzzBrandText(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray text = input.Rest();

    // One fixed draw per input length, so that a reproducer makes the same choices again.
    const int draw = static_cast<int>(Size % 251);
    SetBrandRandomIndex([draw](int Bound) { return draw % Bound; });

    const TBrandSettings settings = ParseBrandSettings(text);
    CheckFamily(settings.WelcomeList);
    CheckFamily(settings.BannerList);
    CheckFamily(settings.LinkList);
    BrandCaption(settings, "2.0");
    NewsButtonVisible(settings);
    FUZZ_CHECK(!MakeMoneyCaption(settings).isEmpty());
    BytesToDisplay(settings.AboutText);
    CheckChoices(settings);

    CheckLastNewsId(text, QByteArray::number(static_cast<qulonglong>(Size)));
    SkinStyleSheet(text);
    return 0;
}
