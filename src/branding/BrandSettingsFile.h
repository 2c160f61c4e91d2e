#pragma once
// The brand settings file dbsettings.dat: the tagged plain text inside it, and the three file
// operations over it (reading the settings, reading and saving the last news id).
//
// The container is decrypted into the temporary plain copy dbsettings.sim, readable by its owner
// only, which is removed again before each operation returns, whatever happened in between. The
// files are the program's own (see ReadProgramFile): a link or a FIFO under their names is refused.

#include "branding/BrandSettings.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// Names of the files in the executable's folder.
inline constexpr char BrandFileName[] = "dbsettings.dat";
inline constexpr char BrandPlainCopyName[] = "dbsettings.sim";

// The most entries a numbered family (Welcome, Banner, Link) holds.
inline constexpr int MaxNumberedEntries = 16;

// Fills the tagged values and the three numbered families from the joined plain text. The text is
// one consumable buffer: tags are looked for in their fixed order, each search starting where the
// previous value ended, so a tag standing before an already read one reads as empty.
TBrandSettings ParseBrandSettings(QByteArray Buffer);

// The value of the first LastNewsId tag anywhere in Text, the tag's letter case ignored.
QByteArray ExtractLastNewsId(const QByteArray& Text);

// Lines with the first line that holds "<%%LastNewsId%%>" (spelled exactly so) replaced whole by
// the tag line for Id, or with that tag line appended when there is none.
QByteArrayList WithLastNewsIdLine(QByteArrayList Lines, const QByteArray& Id);

// ---- File operations in Folder (the executable's folder by default) ------------------------

struct TBrandFile {
    bool Found = false; // dbsettings.dat exists
    TBrandSettings Settings;
};
using BrandReadResult = TResult<TBrandFile>;

// Reads dbsettings.dat. A missing file is not an error: Found stays false and every value empty.
// A container that does not open reads as an empty text, so every value is empty.
BrandReadResult ReadBrandSettingsFile(const QString& Folder);

using LastNewsIdResult = TResult<QByteArray>; // empty when there is none or dbsettings.dat is missing
LastNewsIdResult ReadLastNewsIdFile(const QString& Folder);

struct TNewsIdSave {
    bool Written = false; // false when dbsettings.dat is missing or does not open
};
using SaveLastNewsIdResult = TResult<TNewsIdSave>;

// A news id is stored only when it is 1 to 10 ASCII digits, kept as written (leading zeros too):
// the id comes from the news server, and anything else could add tags to the brand text.
bool IsStorableNewsId(const QByteArray& Id);

// Stores Id in dbsettings.dat; an id that IsStorableNewsId refuses is silently not stored. The
// publisher's file is never damaged: when its container does not open completely (another
// password, damaged, not a container) nothing is written back, and the new container replaces the
// old one only once it is complete.
SaveLastNewsIdResult SaveLastNewsIdFile(const QString& Folder, const QByteArray& Id);

// Removes what an operation that was killed midway leaves in Folder: the plain copy
// dbsettings.sim, and the temporary files "dbsettings.dat.XXXXXX" and "dbsettings.sim.XXXXXX"
// (six letters or digits) written while the container or the plain copy was being replaced.
// Run at start-up, before anything reads the brand file.
void RemoveStaleBrandCopies(const QString& Folder);
