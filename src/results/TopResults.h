#pragma once
// The first results of a search answer, as the plain question's answer lists them, and what they
// say about a keyword: how many of them stand on weak sites (forums, Q&A, social and
// user-generated sites; WeakSites.h) and how many titles lack a word of the keyword. A page one
// full of such results is the opening people look for beside the counts.

#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// How many results of an answer are read: the first result page.
constexpr int TopResultCount = 10;
// A title longer than this (in bytes of UTF-8) is cut there: no real title comes near it, and a
// row keeps ten of them.
constexpr qsizetype MaxTitleBytes = 1024;

struct TTopResult {
    // Lower case, international names in their ASCII (xn--) form, without a trailing dot.
    QByteArray Host;
    QByteArray Title; // UTF-8, at most MaxTitleBytes
    bool operator==(const TTopResult&) const = default;
};

struct TTopResults {
    std::vector<TTopResult> Items; // at most TopResultCount, in the answer's order
    // Why results of the answer were passed over ("result 3 has no http(s) address"); shown in the
    // cell's tooltip.
    QStringList Skipped;
    bool operator==(const TTopResults&) const = default;
};

// The host of an http or https address, as TTopResult keeps it; a failure, with the reason in
// ErrorText, for any other address or one without a host.
TResult<QByteArray> HostOfAddress(const QString& Address);
// A host as people read it: international names in Unicode.
QString ShownHost(const QByteArray& Host);

// The keyword's words (split at white space), case-folded and normalised for comparison.
QStringList KeywordWords(const QByteArray& Keyword);
// The title holds every word (ignoring case, Unicode-aware); a keyword without words is in every
// title.
bool TitleHoldsWords(const QByteArray& Title, const QStringList& Words);
// "Title Misses": how many titles lack a word of the keyword.
int TitleMissCount(const TTopResults& Top, const QByteArray& Keyword);

// The three bands both signals are read in: 0 to 2 of the ten, 3, 4 or more. Many weak results
// or titles without the keyword mean a new page has a chance: Opening is the good band.
enum class TSignalBand { Crowded, Some, Opening };
TSignalBand SignalBand(int Count);
QString SignalBandWord(TSignalBand Band);
// As 0xRRGGBB: the pale background of a signal cell (the KGR cells' tints: easy, possible,
// competitive).
uint32_t SignalBandTint(TSignalBand Band);

// The form a project keeps the list in (JSON text), and back; nothing for bytes that are not.
QByteArray EncodeTopResults(const TTopResults& Top);
std::optional<TTopResults> DecodeTopResults(const QByteArray& Bytes);
