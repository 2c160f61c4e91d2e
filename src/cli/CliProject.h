#pragma once
// The project of vantorel-cli: analyze --project FILE records the keywords and every answer in it
// as they arrive, --fresh-days N fills from it what need not be asked again, and the export
// command writes its latest answers in the formats analyze writes.

#include "results/Project.h"
#include "results/ResultStore.h"
#include "util/Result.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TCliRows;
struct TCliOptions;

// The project of one analyze run. Every call goes on to the project; the first failure to record
// is kept, so that the run can end with the exit status of output that could not be written.
class TCliProject final : public TResultStore {
public:
    struct TOpenedCliProject {
        std::unique_ptr<TCliProject> Project;
    };
    using TOpening = TResult<TOpenedCliProject>;
    // Opens the project at Path, creating it when missing. A project that cannot be written is an
    // error here: the run must not ask what it cannot keep.
    static TOpening Open(const QString& Path);

    // Adds the table's keywords in its order (but the rows InProject marks, known to be there), and
    // its search volumes with Source (the volume file's name), dated now.
    TResult<> AddTable(const TCliRows& Table, const QString& VolumeSource, const std::vector<bool>& InProject = {});

    struct TFilledCells {
        int Cells = 0;                // cells filled from the project
        std::vector<bool> FilledRows; // by row: a cell of it was filled
    };
    using TFreshFill = TResult<TFilledCells>;
    // Fills each cell of AskedCells (bit n: cell n) that the table would ask and whose latest answer
    // in the project is counted or without a count, from Profile, no older than Days days.
    TFreshFill FillFresh(TCliRows& Table, uint8_t AskedCells, const QString& Profile, int Days) const;

    // A success while everything was kept, else the first failure to record.
    const TResult<>& Recorded() const { return FRecorded; }
    QString Location() const { return FProject->Location(); }

    // --- TResultStore ---
    TResult<> AddKeywords(const QByteArrayList& Keywords) override { return Noted(FProject->AddKeywords(Keywords)); }
    TRunStart BeginRun(const TStoredRun& Run) override;
    TResult<> RecordAnswer(const TStoredAnswer& Answer) override { return Noted(FProject->RecordAnswer(Answer)); }
    TResult<> RecordVolumes(const std::vector<TStoredVolume>& Volumes) override
    {
        return Noted(FProject->RecordVolumes(Volumes));
    }
    TResult<> EndRun(qint64 Run, qint64 EndedAtMs, qint64 QuestionsAsked) override
    {
        return Noted(FProject->EndRun(Run, EndedAtMs, QuestionsAsked));
    }

private:
    explicit TCliProject(std::unique_ptr<TProject> Project) : FProject(std::move(Project)) {}
    TResult<> Noted(TResult<> Result);

    std::unique_ptr<TProject> FProject;
    TResult<> FRecorded = TResult<>::Success();
};

// The project of an analyze run, ready before anything is asked: opened (created when missing),
// the table's keywords and volumes added, and with --fresh-days the fresh cells filled. ErrorText
// when the run must not start (exit 1); Notice says what was filled.
struct TPreparedRunProject {
    std::unique_ptr<TCliProject> Project;
    QString Notice;
    bool UsageError = false; // the output would replace the project (exit 2, not 1)
};
using TRunProject = TResult<TPreparedRunProject>;
TRunProject PrepareRunProject(const TCliOptions& Options, TCliRows& Table, uint8_t AskedCells, const QString& Profile);

// vantorel-cli export --project FILE [-o OUT] [--status-columns] [--format csv|jsonl]: the
// project's latest answers. Returns the exit status (TExitStatus).
int ExportProject(const TCliOptions& Options, const std::function<void(const QString& Line)>& Say);
