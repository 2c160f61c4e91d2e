// The main window's part of finding keywords: Add Items' "Find keywords..." and Ctrl+Shift+F open
// the Find keywords dialog, whose ticked keywords become rows.

#include "analysis/KeywordExpansion.h"
#include "analysis/SuggestProfile.h"
#include "app/FFindKeywords.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/UUtils.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <unordered_set>

void TfrmMain::CreateSuggestControls()
{
    // The window's bars hold their buttons with no room left: the dialog is reached from Add Items
    // (where keywords come in) and by this shortcut.
    actFindKeywords = new QAction(QStringLiteral("Find keywords..."), this);
    actFindKeywords->setObjectName(QStringLiteral("actFindKeywords"));
    actFindKeywords->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    actFindKeywords->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actFindKeywords->setToolTip(QStringLiteral("Keywords that suggestion services give for your seeds"));
    stsMain->addAction(actFindKeywords);
    connect(actFindKeywords, &QAction::triggered, this, &TfrmMain::actFindKeywordsClick);
}

void TfrmMain::actFindKeywordsClick() { FindKeywords({}); }

void TfrmMain::FindKeywords(const QByteArrayList& Seeds)
{
    auto inGrid = std::make_shared<std::unordered_set<QByteArray>>();
    for (int row = 0; row < FKeywords->RowCount(); ++row)
        inGrid->insert(NormalisedKeyword(FKeywords->Row(row).Caption));
    TfrmFindKeywords::TSetup setup;
    setup.Folders = DefaultEngineFolders();
    setup.Profiles = ListSuggestProfiles(setup.Folders);
    setup.KeyFor = [this](const QString& Profile) { return FEngineKeys.KeyFor(FEngineSettings, Profile)->Key; };
    setup.InGrid = [inGrid](const QByteArray& Keyword) { return inGrid->count(NormalisedKeyword(Keyword)) > 0; };
    setup.AddToGrid = [this, inGrid](const QByteArrayList& Keywords) {
        FKeywords->AppendKeywords(Keywords);
        for (const QByteArray& keyword : Keywords) inGrid->insert(NormalisedKeyword(keyword));
        SetRowCountText(QStringLiteral("Total: "));
        MainStatusPanel->setText(QStringLiteral("%1 found keywords added.").arg(Keywords.size()));
    };
    for (const QByteArray& seed : Seeds)
        if (!IsBlank(seed)) setup.Seeds.append(seed);
    TfrmFindKeywords dialog(std::move(setup), this);
    dialog.exec();
}
