#pragma once
// The brander types that have a news service: each with the product type its requests name and
// the brand values that hold its publisher id and news server. The brand settings and the news
// account name these values alike, so one table serves both.

#include <QByteArray>

#include <array>

inline constexpr char ProductTypeMaster[] = "BM";
inline constexpr char ProductTypePlatinum[] = "BP";
inline constexpr char ProductTypeGold[] = "BG";

template <typename Account> struct TBranderTier {
    const char* BranderType; // spelled exactly so
    const char* ProductType;
    QByteArray Account::*PublID;
    QByteArray Account::*NewsBaseURL;
};

template <typename Account>
inline constexpr std::array<TBranderTier<Account>, 3> BranderTiers{{
    {"Master", ProductTypeMaster, &Account::MasterPublID, &Account::MasterNewsBaseURL},
    {"Platinum", ProductTypePlatinum, &Account::PlatinumPublID, &Account::PlatinumNewsBaseURL},
    {"Gold", ProductTypeGold, &Account::GoldPublID, &Account::GoldNewsBaseURL},
}};

// The tier of a brander type (compared exactly); null for any other type.
template <typename Account> const TBranderTier<Account>* BranderTierOf(const QByteArray& BranderType)
{
    for (const TBranderTier<Account>& tier : BranderTiers<Account>)
        if (BranderType == tier.BranderType) return &tier;
    return nullptr;
}
