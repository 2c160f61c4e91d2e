#pragma once
// The window-free part of dressing the main window in the publisher's brand: which values are
// chosen, which file a banner picture comes from and in what format, and what the optional skin
// file holds. The window (FMainBranding.cpp) only puts the results on its controls.

#include "branding/BrandSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// ---- Random choices ------------------------------------------------------------------------

// Returns an index in [0, Bound), Bound > 0.
using TRandomIndex = std::function<int(int Bound)>;

// Uniform index from a generator reseeded from the clock for this draw.
int ClockSeededRandomIndex(int Bound);

// The source every draw of the brand choices uses; tests replace it (an empty function restores
// the clock-seeded one).
void SetBrandRandomIndex(TRandomIndex Source);
int DrawBrandIndex(int Bound);

// An entry "field0^field1[^...]": the text before the first "^" and the text after it up to the
// next "^". An entry without "^" gives an empty field 1.
struct EntryFields {
    QByteArray First;
    QByteArray Second;
};
EntryFields SplitEntry(const QByteArray& Entry);

// Sets WelcomePage to a randomly drawn WelcomeList entry (left empty when there is none).
void ChooseWelcomePage(TBrandSettings& Settings);
// Sets BannerImageName and BannerURL from a randomly drawn BannerList entry; returns its index,
// or -1 when the list is empty.
int ChooseBanner(TBrandSettings& Settings);
// Sets Link1 and Link2 from two different randomly drawn LinkList entries (the drawn entries are
// removed from the list); Link2 stays empty when there is only one entry.
void ChooseLinks(TBrandSettings& Settings);

// ---- Window texts and visibility -----------------------------------------------------------

QString BrandCaption(const TBrandSettings& Settings, const char* Version);
// The News button shows only for a known brander type with its publisher id and news server set.
bool NewsButtonVisible(const TBrandSettings& Settings);
QString MakeMoneyCaption(const TBrandSettings& Settings);

// ---- Banner picture ------------------------------------------------------------------------

// The last path component of an image name from the brand file (cut at "/", "\" or ":"), so it
// can never name a place outside the executable's folder.
QByteArray BannerPictureName(const QByteArray& BannerImageName);
// "banner" + (Index + 1) + ".dat" in Folder.
QString BannerFilePath(const QString& Folder, int Index);
// The picture format the image name's extension names, lower-cased ("jpg", "png", ...); empty
// when the name has no extension.
QByteArray BannerPictureFormat(const QByteArray& PictureName);
// Animated GIF control or static picture: ".gif" anywhere in the lower-cased name.
bool IsAnimatedBannerName(const QByteArray& PictureName);

// ---- Skin ----------------------------------------------------------------------------------

inline constexpr char SkinFileName[] = "mainskin.dat";
inline constexpr char IconFileName[] = "main.ico";
// A larger mainskin.dat is not a style sheet and is not read.
inline constexpr qsizetype MaxSkinFileSize = 16 * 1024 * 1024;

// The style sheet held by the bytes of mainskin.dat: UTF-8 text, either plain or compressed with
// qCompress (zlib behind a 4-byte big-endian length). Nothing when the bytes are not a readable
// style sheet.
std::optional<QString> SkinStyleSheet(const QByteArray& FileBytes);
