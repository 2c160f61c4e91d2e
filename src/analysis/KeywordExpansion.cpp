#include "analysis/KeywordExpansion.h"

#include <QStringList>

#include <algorithm>

std::optional<TExpansion> ParseExpansionChoices(const QString& Text)
{
    TExpansion expansion;
    for (const QString& word : Text.split(u',', Qt::SkipEmptyParts)) {
        const QString choice = word.trimmed();
        if (choice == u"letters")
            expansion.Letters = true;
        else if (choice == u"digits")
            expansion.Digits = true;
        else if (choice == u"questions")
            expansion.Questions = true;
        else if (choice == u"prepositions")
            expansion.Prepositions = true;
        else
            return std::nullopt;
    }
    return expansion;
}

QByteArrayList ExpandSeed(const QByteArray& Seed, const TExpansion& Expansion)
{
    const QByteArray seed = Seed.simplified();
    QByteArrayList texts = {seed};
    if (Expansion.Letters)
        for (char letter = 'a'; letter <= 'z'; ++letter) texts.append(seed + ' ' + letter);
    if (Expansion.Digits)
        for (char digit = '0'; digit <= '9'; ++digit) texts.append(seed + ' ' + digit);
    if (Expansion.Questions)
        for (const QByteArray& word : QuestionWords) texts.append(word + ' ' + seed);
    if (Expansion.Prepositions)
        for (const QByteArray& word : PrepositionWords) texts.append(seed + ' ' + word);
    return texts;
}

QByteArray NormalisedKeyword(QByteArrayView Keyword)
{
    // Most keywords are ASCII: folded byte by byte. Others go through Unicode case folding.
    if (std::any_of(Keyword.begin(), Keyword.end(), [](char c) { return uchar(c) >= 0x80; }))
        return QString::fromUtf8(Keyword).toCaseFolded().simplified().toUtf8();
    QByteArray out;
    out.reserve(Keyword.size());
    bool blank = false;
    for (const char c : Keyword) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            blank = !out.isEmpty();
            continue;
        }
        if (blank) out.append(' ');
        blank = false;
        out.append(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    }
    return out;
}

void TKeywordCollection::SetExcluded(const QByteArrayList& Words)
{
    FExcluded.clear();
    for (const QByteArray& word : Words)
        if (const QByteArray normal = NormalisedKeyword(word); !normal.isEmpty())
            FExcluded.push_back(' ' + normal + ' ');
}

void TKeywordCollection::Reserve(QByteArrayView Keyword)
{
    const QByteArray normal = NormalisedKeyword(Keyword);
    if (!normal.isEmpty()) FIndex.insert_or_assign(normal, -1);
}

bool TKeywordCollection::IsExcluded(QByteArrayView Normalised) const
{
    if (FExcluded.empty()) return false;
    const QByteArray padded = ' ' + Normalised.toByteArray() + ' ';
    return std::any_of(FExcluded.begin(), FExcluded.end(),
                       [&padded](const QByteArray& Word) { return padded.contains(Word); });
}

TKeywordCollection::TAdd TKeywordCollection::Add(const QByteArray& Keyword, QByteArray Normal, int Source, int Seed)
{
    QByteArray normal = std::move(Normal);
    if (normal.isEmpty()) return TAdd::Known;
    const auto [entry, added] = FIndex.try_emplace(std::move(normal), int(FFound.size()));
    if (!added) return TAdd::Known;
    if (IsExcluded(entry->first)) {
        entry->second = -1; // found again and again, it is looked at once
        return TAdd::Excluded;
    }
    FFound.push_back({Keyword, Source, Seed});
    return TAdd::Added;
}
