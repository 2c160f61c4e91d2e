#include "app/FFindKeywords.h"

#include "analysis/SuggestRun.h"
#include "keywords/VolumeImport.h"
#include "util/HttpClient.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum TColumn { KeywordColumn, SourceColumn, SeedColumn, NoteColumn };

QString StateText(const TSourceProgress& Source)
{
    switch (Source.State) {
    case TSourceState::Asking: return QStringLiteral("asking...");
    case TSourceState::Finished:
        return Source.Failed == 0 ? QStringLiteral("finished")
                                  : QStringLiteral("finished, %1 failed").arg(Source.Failed);
    case TSourceState::Blocked: return QStringLiteral("blocked");
    case TSourceState::KeyRefused: return QStringLiteral("refused the key");
    case TSourceState::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

QByteArrayList Lines(const QPlainTextEdit& Memo)
{
    QByteArrayList lines;
    for (QTextBlock block = Memo.document()->firstBlock(); block.isValid(); block = block.next())
        if (const QString line = block.text().simplified(); !line.isEmpty()) lines.append(line.toUtf8());
    return lines;
}

} // namespace

TfrmFindKeywords::TfrmFindKeywords(TSetup Setup, QWidget* Parent)
    : QDialog(Parent), FSetup(std::move(Setup)), FClient(std::make_unique<THttpClient>())
{
    setWindowTitle(QStringLiteral("Find keywords"));
    resize(760, 560);
    auto* layout = new QGridLayout(this);

    auto* seedsLabel = new QLabel(QStringLiteral("Seeds, one per line:"), this);
    memSeeds = new QPlainTextEdit(this);
    memSeeds->setObjectName(QStringLiteral("memSeeds"));
    ApplyMemoLook(*memSeeds);
    memSeeds->setTabChangesFocus(true);
    memSeeds->setFixedHeight(90);
    layout->addWidget(seedsLabel, 0, 0);
    layout->addWidget(memSeeds, 1, 0);
    layout->addWidget(CreateSourceBox(), 0, 1, 3, 1);
    layout->addWidget(CreateExpansionBox(), 2, 0);

    auto* findRow = new QHBoxLayout;
    btnFind = new QPushButton(QStringLiteral("Find"), this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setEnabled(false);
    prgFind = new QProgressBar(this);
    prgFind->setObjectName(QStringLiteral("prgFind"));
    prgFind->setRange(0, 1);
    prgFind->setValue(0);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setTextFormat(Qt::PlainText);
    findRow->addWidget(btnFind);
    findRow->addWidget(btnStop);
    findRow->addWidget(prgFind, 1);
    findRow->addWidget(lblProgress, 1);
    layout->addLayout(findRow, 3, 0, 1, 2);

    lvwFound = new QTreeWidget(this);
    lvwFound->setObjectName(QStringLiteral("lvwFound"));
    lvwFound->setHeaderLabels(
        {QStringLiteral("Keyword"), QStringLiteral("Source"), QStringLiteral("Seed"), QStringLiteral("Note")});
    lvwFound->setRootIsDecorated(false);
    lvwFound->setUniformRowHeights(true);
    lvwFound->header()->resizeSection(KeywordColumn, 300);
    layout->addWidget(lvwFound, 4, 0, 1, 2);
    layout->setRowStretch(4, 1);

    auto* bottom = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("Add to grid"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    bottom->addStretch(1);
    bottom->addWidget(btnAdd);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom, 5, 0, 1, 2);
    layout->setColumnStretch(0, 1);

    for (QPushButton* button : {btnFind, btnStop, btnAdd, btnClose}) button->setAutoDefault(false);
    connect(btnFind, &QPushButton::clicked, this, &TfrmFindKeywords::btnFindClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmFindKeywords::btnStopClick);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmFindKeywords::btnAddClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmFindKeywords::reject);
    QStringList seeds;
    for (const QByteArray& seed : FSetup.Seeds) seeds.append(BytesToDisplay(seed));
    memSeeds->setPlainText(seeds.join(u'\n'));
    memSeeds->setFocus();
}

TfrmFindKeywords::~TfrmFindKeywords()
{
    if (FRun) FRun->Stop();
}

QWidget* TfrmFindKeywords::CreateSourceBox()
{
    auto* box = new QGroupBox(QStringLiteral("Ask"), this);
    auto* grid = new QGridLayout(box);
    for (size_t i = 0; i < FSetup.Profiles.size(); ++i) {
        const TEngineProfileInfo& profile = FSetup.Profiles[i];
        auto* check = new QCheckBox(profile.Title, box);
        check->setObjectName(QStringLiteral("chkSource_") + profile.Name);
        check->setEnabled(profile.Usable);
        check->setChecked(profile.Usable && profile.Name == u"google-suggest");
        check->setToolTip(profile.Usable ? profile.Name : profile.ShownReason());
        auto* state = new QLabel(box);
        state->setTextFormat(Qt::PlainText);
        grid->addWidget(check, int(i), 0);
        grid->addWidget(state, int(i), 1);
        chkSources.push_back(check);
        lblSources.push_back(state);
    }
    if (FSetup.Profiles.empty())
        grid->addWidget(new QLabel(QStringLiteral("No suggestion profile is there."), box), 0, 0);
    grid->setRowStretch(int(FSetup.Profiles.size()), 1);
    return box;
}

QWidget* TfrmFindKeywords::CreateExpansionBox()
{
    auto* box = new QGroupBox(QStringLiteral("Expand each seed"), this);
    auto* grid = new QGridLayout(box);
    const auto check = [box](const char* Name, const char* Caption, bool Checked) {
        auto* choice = new QCheckBox(QString::fromUtf8(Caption), box);
        choice->setObjectName(QString::fromLatin1(Name));
        choice->setChecked(Checked);
        return choice;
    };
    chkLetters = check("chkLetters", "with a to z", true);
    chkDigits = check("chkDigits", "with 0 to 9", false);
    chkQuestions = check("chkQuestions", "after who, what, how...", true);
    chkPrepositions = check("chkPrepositions", "with for, with, near, vs...", false);
    chkSecondRound = check("chkSecondRound", "ask each keyword found again", false);
    grid->addWidget(chkLetters, 0, 0);
    grid->addWidget(chkDigits, 0, 1);
    grid->addWidget(chkQuestions, 1, 0);
    grid->addWidget(chkPrepositions, 1, 1);
    grid->addWidget(chkSecondRound, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Leave out keywords with:"), box), 3, 0);
    edtExclude = new QLineEdit(box);
    edtExclude->setObjectName(QStringLiteral("edtExclude"));
    edtExclude->setPlaceholderText(QStringLiteral("words, separated by commas"));
    grid->addWidget(edtExclude, 3, 1);
    return box;
}

void TfrmFindKeywords::btnFindClick()
{
    if (FRun) return;
    const QByteArrayList seeds = Lines(*memSeeds);
    TSuggestSetup setup;
    setup.Seeds = seeds;
    setup.Expansion = {chkLetters->isChecked(), chkDigits->isChecked(), chkQuestions->isChecked(),
                       chkPrepositions->isChecked(), chkSecondRound->isChecked() ? 2 : 1};
    for (const QString& word : edtExclude->text().split(u',', Qt::SkipEmptyParts))
        if (!word.trimmed().isEmpty()) setup.Excluded.append(word.trimmed().toUtf8());
    FRunSources.clear();
    for (size_t i = 0; i < FSetup.Profiles.size(); ++i) {
        lblSources[i]->clear();
        if (!chkSources[i]->isChecked()) continue;
        TSuggestProfileLoad load = LoadSuggestProfile(FSetup.Profiles[i].Name, FSetup.Folders);
        if (!load) {
            lblSources[i]->setText(QStringLiteral("cannot be used"));
            lblSources[i]->setToolTip(load.ErrorText);
            continue;
        }
        const QByteArray key = load->Asking.NeedsKey && FSetup.KeyFor ? FSetup.KeyFor(load->Name) : QByteArray();
        setup.Sources.push_back({std::move(*load), key, {}});
        FRunSources.push_back(int(i));
    }
    if (seeds.isEmpty() || setup.Sources.empty()) {
        TMessageBox(this).MessageDlg(seeds.isEmpty() ? QStringLiteral("Please type at least one seed.")
                                                     : QStringLiteral("Please tick at least one service to ask."),
                                     TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        return;
    }

    lvwFound->clear();
    btnAdd->setEnabled(false);
    TSuggestRun run(std::move(setup), *FClient);
    FRun = &run;
    connect(&run, &TSuggestRun::KeywordFound, this, &TfrmFindKeywords::ListFound);
    connect(&run, &TSuggestRun::ProgressChanged, this, &TfrmFindKeywords::ShowProgress);
    connect(&run, &TSuggestRun::SourceChanged, this, &TfrmFindKeywords::ShowSourceState);
    btnFind->setEnabled(false);
    btnStop->setEnabled(true);
    for (int source = 0; source < int(FRunSources.size()); ++source) ShowSourceState(source);
    ShowProgress();
    run.Run();
    ShowProgress();
    FRun = nullptr;
    btnFind->setEnabled(true);
    btnStop->setEnabled(false);
    btnAdd->setEnabled(lvwFound->topLevelItemCount() > 0);
}

void TfrmFindKeywords::btnStopClick()
{
    if (FRun) FRun->Stop();
}

void TfrmFindKeywords::reject()
{
    if (FRun) FRun->Stop();
    QDialog::reject();
}

void TfrmFindKeywords::ShowProgress()
{
    if (!FRun) return;
    const int planned = FRun->Planned();
    prgFind->setRange(0, std::max(planned, 1));
    prgFind->setValue(std::min(FRun->Asked(), std::max(planned, 1)));
    lblProgress->setText(QStringLiteral("Asked %1 of %2, %3 found")
                             .arg(FRun->Asked())
                             .arg(planned)
                             .arg(CountText(FRun->Keywords().Size(), "keyword", "keywords")));
}

void TfrmFindKeywords::ShowSourceState(int Source)
{
    if (!FRun) return;
    const TSourceProgress& progress = FRun->Sources()[size_t(Source)];
    QLabel* label = lblSources[size_t(FRunSources[size_t(Source)])];
    label->setText(StateText(progress));
    label->setToolTip(progress.Reason);
    // A source that refused stands out: the others go on.
    const bool refused = progress.State == TSourceState::Blocked || progress.State == TSourceState::KeyRefused;
    label->setStyleSheet(refused ? QStringLiteral("color: #b00020; font-weight: bold;") : QString());
}

void TfrmFindKeywords::MarkUnticked(QTreeWidgetItem& Item, const QString& Why)
{
    Item.setCheckState(KeywordColumn, Qt::Unchecked);
    Item.setText(NoteColumn, Why);
    Item.setForeground(KeywordColumn, QColor(0x70, 0x70, 0x70));
}

void TfrmFindKeywords::ListFound(int Index)
{
    const TKeywordCollection::TFound& found = FRun->Keywords().Found()[size_t(Index)];
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setText(KeywordColumn, QString::fromUtf8(found.Keyword));
    item->setData(KeywordColumn, Qt::UserRole, found.Keyword);
    item->setText(SourceColumn, FRun->Sources()[size_t(found.Source)].Name);
    item->setText(SeedColumn, QString::fromUtf8(FRun->Seeds()[found.Seed]));
    item->setCheckState(KeywordColumn, Qt::Checked);
    if (FSetup.InGrid && FSetup.InGrid(found.Keyword))
        MarkUnticked(*item, QStringLiteral("in the grid already"));
    else if (BeginsLikeFormula(found.Keyword))
        MarkUnticked(*item, QStringLiteral("begins like a spreadsheet formula"));
    lvwFound->addTopLevelItem(item);
}

QByteArrayList TfrmFindKeywords::TickedKeywords() const
{
    QByteArrayList keywords;
    for (int i = 0; i < lvwFound->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvwFound->topLevelItem(i);
        if (item->checkState(KeywordColumn) == Qt::Checked)
            keywords.append(item->data(KeywordColumn, Qt::UserRole).toByteArray());
    }
    return keywords;
}

void TfrmFindKeywords::btnAddClick()
{
    const QByteArrayList keywords = TickedKeywords();
    if (keywords.isEmpty() || !FSetup.AddToGrid) return;
    FSetup.AddToGrid(keywords);
    // Added once: now they are in the grid.
    for (int i = 0; i < lvwFound->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvwFound->topLevelItem(i);
        if (item->checkState(KeywordColumn) == Qt::Checked) MarkUnticked(*item, QStringLiteral("added to the grid"));
    }
    lblProgress->setText(QStringLiteral("%1 added to the grid").arg(CountText(keywords.size(), "keyword", "keywords")));
}
