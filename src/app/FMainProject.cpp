// The main window's projects: the Project menu on the top bar (New project, Open project..., Save
// project as..., the recent projects), the label in the selection bar that names the open project,
// and what goes into it: every keyword added to the grid, the volumes imported, every answer.
//
// The window starts with an empty grid and no project. The first keyword makes an unnamed project
// in the per-user data folder, so that answers made before the user names a project are kept all
// the same; the recent list offers it after a restart.
#include "app/FMain.h"

#include "analysis/AnalysisSession.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/VolumeImport.h"
#include "results/AnswerHistory.h"
#include "results/KeywordScore.h"
#include "results/PostgresProject.h"
#include "results/Project.h"
#include "results/ProjectCopy.h"
#include "results/RecentProjects.h"
#include "results/ResultStore.h"
#include "util/FileDialog.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <vector>

// The open project and what the window knows about it.
class TWindowProject {
public:
    std::unique_ptr<TProject> Project;
    bool Loading = false;      // the grid is being filled from the project: nothing to record
    bool FailureShown = false; // a failure to record has been reported for this project
};

namespace {

// Rows read from a project are shown in batches, so that a big project never sits twice in memory.
constexpr size_t RowsPerBatch = 10000;
// The counts of an opened results file are kept this many at a time, each batch in one commit.
constexpr size_t AnswersPerCommit = 6000;

bool StartsLikeSqlite(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

QString ShownPath(const QString& Path) { return QDir::toNativeSeparators(Path); }

} // namespace

TProject* TfrmMain::OpenedProject() const { return FProjectState ? FProjectState->Project.get() : nullptr; }

void TfrmMain::CreateProjectControls()
{
    FProjectState = std::make_shared<TWindowProject>();

    // In the selection bar after Chart, where the bar is empty (the top bar's room after Key...
    // holds the spending limit).
    btnProject = new QPushButton(QStringLiteral("Project"), bsSkinPanel2);
    btnProject->setObjectName(QStringLiteral("btnProject"));
    btnProject->setGeometry(629, 6, 84, 25);
    btnProject->setToolTip(QStringLiteral("New, open and save projects: every keyword and answer is kept there"));
    btnProject->setCursor(Qt::PointingHandCursor);
    btnProject->setFocusPolicy(Qt::TabFocus);
    mnuProject = new QMenu(btnProject);
    mnuProject->setObjectName(QStringLiteral("mnuProject"));
    actNewProject = mnuProject->addAction(QStringLiteral("New project"));
    actOpenProject = mnuProject->addAction(QStringLiteral("Open project..."));
    actOpenServerProject = mnuProject->addAction(QStringLiteral("Database server..."));
    actOpenServerProject->setObjectName(QStringLiteral("actOpenServerProject"));
    actSaveProjectAs = mnuProject->addAction(QStringLiteral("Save project as..."));
    mnuProject->addSeparator();
    mnuRecentProjects = mnuProject->addMenu(QStringLiteral("Recent projects"));
    mnuRecentProjects->setObjectName(QStringLiteral("mnuRecentProjects"));
    btnProject->setMenu(mnuProject);
    connect(actNewProject, &QAction::triggered, this, &TfrmMain::actNewProjectClick);
    connect(actOpenProject, &QAction::triggered, this, &TfrmMain::actOpenProjectClick);
    connect(actOpenServerProject, &QAction::triggered, this, &TfrmMain::actOpenServerProjectClick);
    connect(actSaveProjectAs, &QAction::triggered, this, &TfrmMain::actSaveProjectAsClick);
    connect(mnuProject, &QMenu::aboutToShow, this, &TfrmMain::ListRecentProjects);

    // After the Project button.
    lblProject = new QLabel(bsSkinPanel2);
    lblProject->setObjectName(QStringLiteral("lblProject"));
    lblProject->setGeometry(719, 6, 165, 25);
    lblProject->setTextFormat(Qt::PlainText);
    lblProject->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    dlgOpenProject = new TFileDialog(TFileDialog::Mode::Open, this);
    dlgOpenProject->Title = QStringLiteral("Open project");
    dlgOpenProject->Filter =
        QStringLiteral("Projects and results files(*%1;*.csv)|*%1 *.csv|All files(*.*)|*.*").arg(ProjectFileSuffix);
    dlgSaveProject = new TFileDialog(TFileDialog::Mode::Save, this);
    dlgSaveProject->Title = QStringLiteral("Save project as");
    dlgSaveProject->Filter = QStringLiteral("Projects(*%1)|*%1").arg(ProjectFileSuffix);
    dlgSaveProject->AcceptFileName = IsAcceptableSaveName;
    dlgSaveProject->AdjustFileName = [](const QString& Name) {
        return ApplyDefaultExtension(Name, ProjectFileSuffix.mid(1));
    };

    connect(FKeywords, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int First, int Last) { RecordNewKeywords(First, Last); });
    ShowOpenedProject();
}

// ---- what the label says ----------------------------------------------------------------------

void TfrmMain::ShowOpenedProject()
{
    const TProject* project = OpenedProject();
    if (!project) {
        lblProject->setText(QStringLiteral("Project: new, unnamed"));
        lblProject->setToolTip(
            UnnamedProjectFolder().isEmpty()
                ? QString()
                : QStringLiteral("The first keyword starts a project in %1").arg(ShownPath(UnnamedProjectFolder())));
        return;
    }
    const QString name = IsPostgresAddress(project->Location()) ? project->Location().section(QLatin1Char('/'), -1)
                                                                : QFileInfo(project->Location()).completeBaseName();
    QString text = QStringLiteral("Project: %1").arg(name.isEmpty() ? project->Location() : name);
    if (project->IsReadOnly()) text += QStringLiteral(" (read only)");
    lblProject->setText(lblProject->fontMetrics().elidedText(text, Qt::ElideMiddle, lblProject->width()));
    lblProject->setToolTip(project->IsReadOnly()
                               ? QStringLiteral("%1\nOpened for reading: answers are not recorded. Save it "
                                                "under another name to go on.")
                                     .arg(ShownPath(project->Location()))
                               : QStringLiteral("%1\nEvery keyword and answer is recorded here as it arrives.")
                                     .arg(ShownPath(project->Location())));
}

// ---- the recent list --------------------------------------------------------------------------

QStringList TfrmMain::RecentProjects() const
{
    QStringList present;
    for (const QString& path : TRecentProjects().Read().Value)
        if (IsPostgresAddress(path) || QFileInfo(path).isFile()) present.append(path);
    return present;
}

void TfrmMain::ListRecentProjects()
{
    mnuRecentProjects->clear();
    const QStringList paths = RecentProjects();
    for (const QString& path : paths) {
        if (IsPostgresAddress(path)) {
            QAction* action = mnuRecentProjects->addAction(path);
            action->setData(path);
            connect(action, &QAction::triggered, this, [this, path] { OpenProjectFile(path); });
            continue;
        }
        QString text = QFileInfo(path).completeBaseName();
        if (!IsUnnamedProject(path)) text += QStringLiteral("  (%1)").arg(ShownPath(QFileInfo(path).absolutePath()));
        QAction* action = mnuRecentProjects->addAction(text);
        action->setData(path);
        action->setToolTip(ShownPath(path));
        connect(action, &QAction::triggered, this, [this, path] { OpenProjectFile(path); });
    }
    mnuRecentProjects->setEnabled(!paths.isEmpty());
}

void TfrmMain::RememberProject(const QString& Path)
{
    // The list is a convenience: a failure to write it loses no answer, so it is not reported.
    TRecentProjects().Add(IsPostgresAddress(Path) ? Path : QFileInfo(Path).absoluteFilePath());
}

// ---- recording --------------------------------------------------------------------------------

void TfrmMain::ReportRecordingFailure(const QString& Text)
{
    if (FProjectState->FailureShown) return;
    FProjectState->FailureShown = true;
    msgMain.MessageDlg(QStringLiteral("%1\nKeywords and answers are not recorded until a project can be saved "
                                      "(Project > Save project as...).")
                           .arg(Text),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
}

bool TfrmMain::EnsureProject()
{
    if (TProject* project = OpenedProject()) return !project->IsReadOnly();
    const QString folder = UnnamedProjectFolder();
    if (folder.isEmpty()) return false; // no per-user folder: the window records nowhere
    if (!QDir().mkpath(folder)) {
        ReportRecordingFailure(QStringLiteral("Cannot create the folder %1.").arg(ShownPath(folder)));
        return false;
    }
    TProjectOpening opened =
        OpenProject(NewUnnamedProjectPath(folder, QDateTime::currentDateTime()), TProjectAccess::CreateOrOpen);
    if (!opened) {
        ReportRecordingFailure(opened.ErrorText);
        return false;
    }
    UseProject(std::move(opened->Project));
    // The rows the grid holds already (the batch that asked for the project among them).
    QByteArrayList keywords;
    keywords.reserve(FKeywords->RowCount());
    for (int row = 0; row < FKeywords->RowCount(); ++row)
        keywords.append(FKeywords->CellText(row, TKeywordModel::colKeyword));
    if (const TResult<> added = OpenedProject()->AddKeywords(keywords); !added) ReportRecordingFailure(added.ErrorText);
    return true;
}

void TfrmMain::UseProject(std::unique_ptr<TProject> Project)
{
    Session().SetStore(nullptr);
    FProjectState->Project = std::move(Project);
    FProjectState->FailureShown = false;
    if (TProject* project = OpenedProject()) {
        RememberProject(project->Location());
        if (!project->IsReadOnly()) Session().SetStore(project, QStringLiteral("window"));
    }
    ShowOpenedProject();
}

void TfrmMain::RecordNewKeywords(int First, int Last)
{
    if (FProjectState->Loading) return;
    const bool created = !OpenedProject();
    if (!EnsureProject() || created) return; // a new project took every row of the grid
    QByteArrayList keywords;
    for (int row = First; row <= Last; ++row) keywords.append(FKeywords->CellText(row, TKeywordModel::colKeyword));
    if (const TResult<> added = OpenedProject()->AddKeywords(keywords); !added) ReportRecordingFailure(added.ErrorText);
}

void TfrmMain::RecordImportedVolumes(const TVolumeEntries& Entries, const QString& FileName)
{
    if (Entries.empty() || !EnsureProject()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<TStoredVolume> volumes;
    volumes.reserve(Entries.size());
    for (const TVolumeEntry& entry : Entries)
        volumes.push_back({entry.Keyword, entry.Volume, QFileInfo(FileName).fileName(), now});
    if (const TResult<> recorded = OpenedProject()->RecordVolumes(volumes); !recorded)
        ReportRecordingFailure(recorded.ErrorText);
}

void TfrmMain::PrepareProjectForRun()
{
    // A project that could not be made at the first keyword is tried again before it is needed.
    if (FKeywords->RowCount() > 0) EnsureProject();
}

// ---- showing a project ------------------------------------------------------------------------

TResult<> TfrmMain::ShowProjectRows()
{
    FKeywords->DeleteAll();
    ClearOutcomePanel();
    FProjectState->Loading = true;
    std::vector<TProjectRow> batch;
    std::vector<std::pair<int, int64_t>> volumes;
    const auto showBatch = [&] {
        QByteArrayList keywords;
        keywords.reserve(qsizetype(batch.size()));
        for (const TProjectRow& row : batch) keywords.append(row.Keyword);
        const int first = FKeywords->RowCount();
        FKeywords->AppendKeywords(std::move(keywords));
        for (size_t i = 0; i < batch.size(); ++i) {
            const int position = first + int(i);
            for (int sub = 0; sub < CellOutcomeCount; ++sub) {
                const std::optional<TStoredAnswer>& answer = batch[i].Latest[size_t(sub)];
                if (!answer) continue;
                FKeywords->SetSubItem(position, sub, answer->Text);
                FKeywords->SetCellResult(position, sub, answer->Result);
                FKeywords->SetCellSource(position, sub, {answer->AnsweredAtMs, answer->Profile});
                if (answer->Top) FKeywords->SetTopResults(position, answer->Top);
            }
            if (batch[i].Volume) volumes.emplace_back(position, batch[i].Volume->Volume);
        }
        batch.clear();
    };
    const TResult<> read = OpenedProject()->ReadLatest([&](TProjectRow&& Row) {
        // The grid keeps no blank keyword (it would not take the row): such a row is left out.
        if (IsBlank(Row.Keyword)) return true;
        batch.push_back(std::move(Row));
        if (batch.size() >= RowsPerBatch) showBatch();
        return true;
    });
    showBatch();
    FKeywords->SetVolumes(volumes);
    FProjectState->Loading = false;
    SetRowCountText(QStringLiteral("Total: "));
    RefreshCountFlags();
    return read;
}

// ---- the menu's commands ----------------------------------------------------------------------

bool TfrmMain::RefuseProjectChangeWhileSearching()
{
    if (!Session().Searching()) return false;
    msgMain.MessageDlg(QStringLiteral("You can't change the project while you are getting data. Please stop the "
                                      "search or wait until process finish."),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return true;
}

void TfrmMain::actNewProjectClick()
{
    if (RefuseProjectChangeWhileSearching()) return;
    // The project that was open keeps every row: the grid only starts afresh.
    UseProject(nullptr);
    FProjectState->Loading = true;
    FKeywords->DeleteAll();
    FProjectState->Loading = false;
    ClearOutcomePanel();
    SetRowCountText(QString());
}

void TfrmMain::actOpenProjectClick()
{
    if (dlgOpenProject->Execute()) OpenProjectFile(dlgOpenProject->FileName);
}

void TfrmMain::actOpenServerProjectClick()
{
    bool accepted = false;
    const QString address =
        QInputDialog::getText(this, QStringLiteral("Open a project on a database server"),
                              QStringLiteral("The PostgreSQL database of the project, as\n"
                                             "postgresql://user@host[:port]/database\n\n"
                                             "The password is not part of the address: it is read from\n"
                                             "~/.pgpass or the PGPASSWORD environment variable."),
                              QLineEdit::Normal, QStringLiteral("postgresql://"), &accepted)
            .trimmed();
    if (!accepted || address.isEmpty()) return;
    if (!IsPostgresAddress(address)) {
        ShowError(QStringLiteral("A database server's address starts with postgresql://"));
        return;
    }
    OpenProjectFile(address);
}

void TfrmMain::OpenProjectFile(const QString& FileName)
{
    if (RefuseProjectChangeWhileSearching()) return;
    if (IsPostgresAddress(FileName)) {
        OpenProjectAt(FileName);
        return;
    }
    if (!QFileInfo(FileName).isFile()) {
        ShowError(QStringLiteral("Cannot open %1: there is no such file.").arg(ShownPath(FileName)));
        return;
    }
    // A project is a SQLite database; anything else may be a results file the program wrote.
    if (!StartsLikeSqlite(FileName)) {
        OpenResultsFile(FileName);
        return;
    }
    OpenProjectAt(FileName);
}

void TfrmMain::OpenProjectAt(const QString& Location)
{
    TProjectOpening opened = OpenProject(Location, TProjectAccess::OpenExisting);
    if (!opened && opened->PasswordWanted) opened = OpenWithDatabasePassword(Location, std::move(opened));
    if (!opened) {
        ShowError(opened.ErrorText);
        return;
    }
    UseProject(std::move(opened->Project));
    const TResult<> shown = ShowProjectRows();
    if (!shown) ShowError(shown.ErrorText);
    if (OpenedProject()->IsReadOnly())
        msgMain.MessageDlg(QStringLiteral("%1\nTo go on with this project, save it under another name (Project > "
                                          "Save project as...).")
                               .arg(opened->ReadOnlyText),
                           TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
}

// A database server that asks for a password found neither in PGPASSWORD nor in ~/.pgpass: the
// desktop keyring's, as for API keys, else the user's, which goes into the keyring once the server
// took it (never into engine.ini, where keys go without a keyring).
TProjectOpening TfrmMain::OpenWithDatabasePassword(const QString& Location, TProjectOpening Refused)
{
    const QString entry = TEngineKeys::DatabaseEntryName(Location);
    if (const QByteArray kept = FEngineKeys.SecretFor(entry); !kept.isEmpty()) {
        TProjectOpening opened = OpenProject(Location, TProjectAccess::OpenExisting, kept);
        if (opened || !opened->PasswordWanted) return opened;
    }
    const bool keyring = FEngineKeys.PlaceForNewKeys() == TKeyPlace::DesktopKeyring;
    bool accepted = false;
    const QString typed =
        QInputDialog::getText(this, QStringLiteral("Password of the database server"),
                              QStringLiteral("The server of %1 asks for a password.\n\n%2")
                                  .arg(Location, keyring ? QStringLiteral("It is kept in the desktop keyring.")
                                                         : QStringLiteral("It is not kept (no desktop keyring runs): "
                                                                          "put it in ~/.pgpass to be asked no more.")),
                              QLineEdit::Password, {}, &accepted);
    if (!accepted || typed.isEmpty()) return Refused;
    const QByteArray password = typed.toUtf8();
    TProjectOpening opened = OpenProject(Location, TProjectAccess::OpenExisting, password);
    if (opened && keyring && !FEngineKeys.KeepSecret(entry, password))
        ShowError(QStringLiteral("The password of %1 could not be kept in the desktop keyring: it will be asked "
                                 "for again next time.")
                      .arg(Location));
    return opened;
}

void TfrmMain::OpenResultsFile(const QString& FileName)
{
    const FileReadResult read = ReadWholeFile(FileName);
    if (!read) {
        ShowError(read.ErrorText);
        return;
    }
    // A history file (export --history) brings every answer back with its time and profile.
    const QList<QByteArrayList> records = ReadDelimitedRecords(read.Value.left(4096), ',');
    if (!records.isEmpty() && IsHistoryHeader(records.first())) {
        OpenHistoryFile(FileName, read.Value);
        return;
    }
    TKeywordModel results;
    if (const TResult<> loaded = LoadResultsCsv(read.Value, results); !loaded) {
        ShowError(QStringLiteral("%1 is neither a project nor a results file written by this program (%2).\nA "
                                 "plain list of keywords is added with Import Items.")
                      .arg(ShownPath(FileName), loaded.ErrorText));
        return;
    }
    // The export becomes a new unnamed project: what is shown is what the project holds.
    TProjectOpening opened = StartUnnamedProjectFromFile();
    if (!opened) return;
    const TResult<> copied = CopyResultsInto(*opened->Project, results, QFileInfo(FileName).fileName());
    UseProject(std::move(opened->Project));
    const TResult<> shown = ShowProjectRows();
    if (!copied)
        ShowError(copied.ErrorText);
    else if (!shown)
        ShowError(shown.ErrorText);
    MainStatusPanel->setText(
        QStringLiteral("Results opened as a new project: %1 keywords.").arg(FKeywords->RowCount()));
}

TProjectOpening TfrmMain::StartUnnamedProjectFromFile()
{
    UseProject(nullptr);
    FProjectState->Loading = true;
    FKeywords->DeleteAll();
    FProjectState->Loading = false;
    const QString folder = UnnamedProjectFolder();
    TProjectOpening opened =
        folder.isEmpty() || !QDir().mkpath(folder)
            ? TProjectOpening{}
            : OpenProject(NewUnnamedProjectPath(folder, QDateTime::currentDateTime()), TProjectAccess::CreateOrOpen);
    if (!opened)
        ShowError(opened.ErrorText.isEmpty() ? QStringLiteral("Cannot create a project in %1.").arg(ShownPath(folder))
                                             : opened.ErrorText);
    return opened;
}

void TfrmMain::OpenHistoryFile(const QString& FileName, const QByteArray& Bytes)
{
    TProjectOpening opened = StartUnnamedProjectFromFile();
    if (!opened) return;
    const TResult<> imported =
        ImportHistoryRecords(*opened->Project, ReadDelimitedRecords(Bytes, ','), QFileInfo(FileName).fileName());
    UseProject(std::move(opened->Project));
    const TResult<> shown = ShowProjectRows();
    if (!imported)
        ShowError(imported.ErrorText);
    else if (!shown)
        ShowError(shown.ErrorText);
    MainStatusPanel->setText(
        QStringLiteral("History opened as a new project: %1 keywords.").arg(FKeywords->RowCount()));
}

TResult<> TfrmMain::CopyResultsInto(TProject& Project, const TKeywordModel& Results, const QString& Source)
{
    QByteArrayList keywords;
    for (int row = 0; row < Results.RowCount(); ++row)
        keywords.append(Results.CellText(row, TKeywordModel::colKeyword));
    if (TResult<> added = Project.AddKeywords(keywords); !added) return added;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The counts came from a file: who asked them is not known, so the run names the file, and a
    // run with --fresh-days never takes them for its own profile's answers.
    TStoredRun run;
    run.StartedAtMs = now;
    run.Where = QStringLiteral("window");
    run.Profile = QStringLiteral("import of %1").arg(Source);
    const TRunStart started = Project.BeginRun(run);
    if (!started) return TResult<>::Failure(started.ErrorText);
    std::vector<TStoredVolume> volumes;
    std::vector<TStoredAnswer> answers;
    for (int row = 0; row < Results.RowCount(); ++row) {
        for (int sub = 0; sub < CellOutcomeCount; ++sub) {
            TStoredAnswer answer;
            answer.Keyword = keywords[row];
            answer.Column = sub;
            answer.Result = Results.CellResult(row, sub);
            answer.Text = Results.CellText(row, TKeywordModel::colTotal + sub);
            // A plain export says nothing of outcomes: a cell with a text is a count.
            if (answer.Result.Outcome == TCellOutcome::NotAsked) {
                if (answer.Text.isEmpty()) continue;
                answer.Result.Outcome = TCellOutcome::Counted;
            }
            answer.AnsweredAtMs = now;
            answer.Profile = run.Profile;
            answer.Run = started->Run;
            answers.push_back(std::move(answer));
        }
        // In batches: one commit each, and never the whole file's answers in memory at once.
        if (answers.size() >= AnswersPerCommit || row + 1 == Results.RowCount()) {
            if (TResult<> recorded = Project.RecordAnswers(answers); !recorded) return recorded;
            answers.clear();
        }
        if (const int64_t volume = Results.Volume(row); volume != NoVolume)
            volumes.push_back({keywords[row], volume, Source, now});
    }
    if (TResult<> recorded = Project.RecordVolumes(volumes); !recorded) return recorded;
    return Project.EndRun(started->Run, QDateTime::currentMSecsSinceEpoch(), 0);
}

void TfrmMain::actSaveProjectAsClick()
{
    if (RefuseProjectChangeWhileSearching()) return;
    dlgSaveProject->FileName.clear();
    if (dlgSaveProject->Execute()) SaveProjectAs(dlgSaveProject->FileName);
}

void TfrmMain::SaveProjectAs(const QString& FileName)
{
    if (!OpenedProject() && !EnsureProject()) {
        msgMain.MessageDlg(QStringLiteral("There is nothing to save yet."), TMsgDlgType::mtInformation,
                           TMsgDlgButtons::mbOK);
        return;
    }
    TProjectOpening copy = CopyProjectFile(OpenedProject()->Location(), FileName);
    if (!copy) {
        ShowError(copy.ErrorText);
        return;
    }
    UseProject(std::move(copy->Project));
    const TResult<> shown = ShowProjectRows();
    if (!shown) ShowError(shown.ErrorText);
}
