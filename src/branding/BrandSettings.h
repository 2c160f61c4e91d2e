#pragma once
// The publisher's brand settings, read once at start-up from dbsettings.dat. Every field is empty
// until read, and stays empty when the file is missing.

#include <QByteArray>
#include <QByteArrayList>

struct TBrandSettings {
    QByteArray ApplicationName;
    QByteArray BranderCode;
    QByteArray BranderType;  // "Master", "Platinum", "Gold" or "Free", spelled exactly so
    QByteArray AffiliateURL; // with every "%%AFFILIATEID%%" replaced by AffiliateID
    QByteArray AffiliateTYPE;
    QByteArray AffiliateID;
    QByteArray MasterNewsBaseURL;
    QByteArray PlatinumNewsBaseURL;
    QByteArray GoldNewsBaseURL;
    QByteArray MasterPublID;
    QByteArray PlatinumPublID;
    QByteArray GoldPublID;
    QByteArray MakeMoneyButton;
    QByteArray AppHelpURL;
    QByteArray CopyrightYears;
    QByteArray CopyrightCompany;
    QByteArray AboutText;

    // Numbered entries (1 to 16), used only while the settings are applied.
    QByteArrayList WelcomeList;
    QByteArrayList BannerList;
    QByteArrayList LinkList;

    // Chosen at random from the lists when the settings are applied.
    QByteArray WelcomePage;
    QByteArray BannerImageName;
    QByteArray BannerURL;
    QByteArray Link1Caption;
    QByteArray Link1URL;
    QByteArray Link2Caption;
    QByteArray Link2URL;
};
