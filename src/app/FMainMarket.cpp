// The main window's country and language beside the Engine choice: where the chosen profile asks
// from. Each profile keeps its own choice in engine.ini; the first item of each box is the
// profile's default.
#include "app/FMain.h"

#include "analysis/AnalysisSession.h"
#include "analysis/EngineProfile.h"
#include "analysis/Market.h"

#include <QComboBox>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>

namespace {

QComboBox* MakeMarketCombo(const QString& Name, int X, QWidget* Parent)
{
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(Name);
    combo->setGeometry(X, 11, 50, 20);
    combo->setFocusPolicy(Qt::TabFocus);
    return combo;
}

QString NameOf(TMarketPart Part, const QString& Code)
{
    if (Part == TMarketPart::Country) return QLocale::territoryToString(QLocale::codeToTerritory(Code.toUpper()));
    return QLocale::languageToString(QLocale::codeToLanguage(Code, QLocale::ISO639Part1));
}

// Every code Qt knows of the standard, for a profile that sends the code itself.
QStringList AllCodes(TMarketPart Part)
{
    QStringList codes;
    if (Part == TMarketPart::Country) {
        for (int territory = QLocale::AnyTerritory + 1; territory <= QLocale::LastTerritory; ++territory)
            codes.append(QLocale::territoryToCode(QLocale::Territory(territory)).toLower());
    } else {
        for (int language = QLocale::AnyLanguage + 1; language <= QLocale::LastLanguage; ++language)
            codes.append(QLocale::languageToCode(QLocale::Language(language), QLocale::ISO639Part1));
    }
    codes.removeIf([Part](const QString& Code) { return !ReadMarketCode(Part, Code); });
    codes.removeDuplicates();
    codes.sort();
    return codes;
}

// The box for one part: the profile's default first, then the codes it can send, the stored one
// chosen; greyed out for a profile that does not ask by it.
void FillMarketCombo(QComboBox& Combo, TMarketPart Part, const TMarketCodes& Codes, bool Asks, const QString& Stored)
{
    const QSignalBlocker blocker(&Combo);
    Combo.clear();
    const QString what = Part == TMarketPart::Country ? QStringLiteral("country") : QStringLiteral("language");
    const QString standard = Part == TMarketPart::Country ? QStringLiteral("ISO 3166-1") : QStringLiteral("ISO 639-1");
    Combo.setEnabled(Asks);
    if (!Asks) {
        Combo.addItem(QStringLiteral("-"), QString());
        Combo.setToolTip(QStringLiteral("The chosen engine does not ask by %1").arg(what));
        return;
    }
    Combo.addItem(Codes.Default.isEmpty() ? QStringLiteral("-") : QStringLiteral("(%1)").arg(Codes.Default), QString());
    Combo.setItemData(0,
                      Codes.Default.isEmpty()
                          ? QStringLiteral("The engine's default: no %1 is sent").arg(what)
                          : QStringLiteral("The engine's default: %1").arg(NameOf(Part, Codes.Default)),
                      Qt::ToolTipRole);
    const QStringList codes = Codes.Map ? QStringList(Codes.Map->keys()) : AllCodes(Part);
    for (const QString& code : codes) {
        Combo.addItem(code, code);
        Combo.setItemData(Combo.count() - 1, NameOf(Part, code), Qt::ToolTipRole);
    }
    // A stored code the profile cannot send stays shown, so that the refusal names what is chosen.
    if (!Stored.isEmpty() && Combo.findData(Stored) < 0) Combo.addItem(Stored, Stored);
    Combo.setCurrentIndex(std::max(0, Combo.findData(Stored)));
    Combo.setToolTip(QStringLiteral("The %1 Analyze asks for (%2 code)").arg(what, standard));
}

} // namespace

void TfrmMain::CreateMarketChoice(QWidget* TopBar)
{
    // Right of the Engine box, on the bar's button line.
    cboCountry = MakeMarketCombo(QStringLiteral("cboCountry"), 484, TopBar);
    cboLanguage = MakeMarketCombo(QStringLiteral("cboLanguage"), 537, TopBar);
    connect(cboCountry, &QComboBox::activated, this, &TfrmMain::cboMarketChange);
    connect(cboLanguage, &QComboBox::activated, this, &TfrmMain::cboMarketChange);
}

void TfrmMain::ApplyMarketChoice(TEngineProfile& Profile)
{
    const QString country = FEngineSettings.Countries.value(Profile.Name);
    const QString language = FEngineSettings.Languages.value(Profile.Name);
    FillMarketCombo(*cboCountry, TMarketPart::Country, Profile.CountryCodes, Profile.AsksCountry, country);
    FillMarketCombo(*cboLanguage, TMarketPart::Language, Profile.LanguageCodes, Profile.AsksLanguage, language);
    // A choice the profile no longer takes (its file changed) is refused when Analyze is pressed.
    const TResult<> chosen =
        ChooseMarket(Profile, Profile.AsksCountry ? country : QString(), Profile.AsksLanguage ? language : QString());
    FMarketChoice = chosen;
}

void TfrmMain::cboMarketChange()
{
    if (RefuseEngineChangeWhileSearching()) {
        TEngineProfile running = Session().Profile(); // shows the running choice again
        ApplyMarketChoice(running);
        return;
    }
    const QString profile = ChosenEngine();
    const auto store = [&profile](QMap<QString, QString>& Entries, const QComboBox& Combo) {
        const QString code = Combo.currentData().toString();
        if (code.isEmpty())
            Entries.remove(profile);
        else
            Entries.insert(profile, code);
    };
    store(FEngineSettings.Countries, *cboCountry);
    store(FEngineSettings.Languages, *cboLanguage);
    SaveEngineSettings();
    ApplyEngineChoice();
}
