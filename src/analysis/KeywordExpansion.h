#pragma once
// The expansion of seeds into the texts asked of suggestion services ("alphabet soup"), and the
// collection of the keywords found: compared in a normal form (letter case and blanks aside),
// each listed once with the source and the seed it came from first, words to exclude left out.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

struct TExpansion {
    bool Letters = false;      // seed + " a" ... " z"
    bool Digits = false;       // seed + " 0" ... " 9"
    bool Questions = false;    // "who " ... "will " + seed
    bool Prepositions = false; // seed + " for" ... " or"
    int Depth = 1;             // 2: each keyword of the first round is asked on its own as well
};

inline const QByteArrayList QuestionWords = {"who",   "what", "when", "where", "why", "how",
                                             "which", "can",  "does", "is",    "are", "will"};
inline const QByteArrayList PrepositionWords = {"for", "with", "without", "near", "vs", "to", "like", "or"};

// "letters,digits,questions,prepositions" (any of them, in any order); nothing for another word.
std::optional<TExpansion> ParseExpansionChoices(const QString& Text);

// The first round's texts for Seed: the seed alone, then each chosen expansion.
QByteArrayList ExpandSeed(const QByteArray& Seed, const TExpansion& Expansion);

// The form keywords are compared in: letters in one case (Unicode case folding), blanks (spaces,
// tabs) collapsed to one space and trimmed.
QByteArray NormalisedKeyword(QByteArrayView Keyword);

class TKeywordCollection {
public:
    struct TFound {
        QByteArray Keyword; // as the service wrote it, blanks collapsed
        int Source = 0;     // index of the source that found it first
        int Seed = 0;       // index of the seed whose expansion found it
    };
    enum class TAdd { Added, Known, Excluded };

    // Keywords holding one of these words or phrases (whole words, compared normalised) are left out.
    void SetExcluded(const QByteArrayList& Words);
    // A keyword that counts as found without being listed (the seeds).
    void Reserve(QByteArrayView Keyword);
    TAdd Add(const QByteArray& Keyword, int Source, int Seed)
    {
        return Add(Keyword, NormalisedKeyword(Keyword), Source, Seed);
    }
    // The same, with the keyword's normal form at hand already.
    TAdd Add(const QByteArray& Keyword, QByteArray Normal, int Source, int Seed);
    bool Contains(QByteArrayView Keyword) const { return FIndex.count(NormalisedKeyword(Keyword)) > 0; }
    bool IsExcluded(QByteArrayView Normalised) const;

    const std::vector<TFound>& Found() const { return FFound; }
    int Size() const { return int(FFound.size()); }

private:
    std::unordered_map<QByteArray, int> FIndex; // normal form -> index into FFound, -1 for a reserved keyword
    std::vector<TFound> FFound;
    std::vector<QByteArray> FExcluded; // normalised, each with a space before and after
};
