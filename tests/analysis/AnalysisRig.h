#pragma once
// Stand-ins for the window around the page fetcher and the run: a view that records what it was
// shown, a random source and sleep that record their bounds instead of waiting, keyword rows in
// a vector, and a fetcher wired to a real search client.

#include "LoopbackHttpServer.h"
#include "TestData.h"
#include "TestFiles.h"
#include "analysis/AnalysisRun.h"
#include "analysis/PageFetcher.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class TRecordingView : public TAnalysisView {
public:
    QStringList StatusTexts;
    qint64 Max = 100;
    qint64 Value = 0;
    int Short = 0;
    int Long = 0;
    std::function<void()> OnProcessMessages; // a user action handled at the next processing point
    QStringList Tallies;                     // every outcome tally the session reported, as its text

    void SetStatusText(const QString& Text) override { StatusTexts.append(Text); }
    void SetGaugeMax(qint64 NewMax) override { Max = NewMax; }
    qint64 GaugeMax() const override { return Max; }
    void SetGaugeValue(qint64 NewValue) override { Value = NewValue; }
    void ProcessMessages() override
    {
        QCoreApplication::processEvents();
        if (OnProcessMessages) std::exchange(OnProcessMessages, nullptr)();
    }
    int ShortDelay() const override { return Short; }
    int LongDelay() const override { return Long; }
    QString LastStatus() const { return StatusTexts.isEmpty() ? QString() : StatusTexts.last(); }
};

// Draws nothing at random: returns the scripted numbers (then 0) and records every bound asked
// for and every sleep.
class TScriptedPacing : public TPacingServices {
public:
    std::vector<qint64> Bounds;
    std::vector<qint64> Sleeps;
    std::vector<qint64> Answers;
    int Reseeds = 0;

    void Reseed() override { ++Reseeds; }
    qint64 RandomBelow(qint64 Bound) override
    {
        Bounds.push_back(Bound);
        if (Answers.empty()) return 0;
        const qint64 answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer % Bound;
    }
    void SleepMs(qint64 Milliseconds) override { Sleeps.push_back(Milliseconds); }
};

struct TFakeRow {
    QByteArray Caption;
    std::array<QByteArray, 6> SubItems;
    bool Selected = true;
    std::array<TCellResult, 6> Results{}; // each cell's outcome, kept to be handed back when the row is taken
};

// Rows that never move: the handle is the position, and a result for a row deleted meanwhile is
// dropped. Every answer is logged in the order it came.
class TVectorRows : public TSessionRows {
public:
    std::vector<TFakeRow> Rows;
    std::vector<std::pair<TRowHandle, int>> AnswerOrder; // (row, sub-item) as the answers came
    int Released = 0;

    int RowCount() const override { return int(Rows.size()); }
    std::vector<int> SelectedPositions() const override
    {
        std::vector<int> positions;
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].Selected) positions.push_back(int(i));
        return positions;
    }
    bool TakeRow(int Position, TTakenRow& Row) override
    {
        if (Position >= RowCount()) return false;
        Row.Handle = Position;
        Row.Caption = Rows[size_t(Position)].Caption;
        for (int sub = 0; sub < 6; ++sub)
            Row.Outcomes[size_t(sub)] = Rows[size_t(Position)].Results[size_t(sub)].Outcome;
        return true;
    }
    void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) override
    {
        if (Row >= RowCount()) return;
        AnswerOrder.emplace_back(Row, Answer.SubItem);
        TFakeRow& row = Rows[size_t(Row)];
        if (Answer.Text) row.SubItems[size_t(Answer.SubItem)] = *Answer.Text;
        row.Results[size_t(Answer.SubItem)] = Answer.Result;
    }
    void ReleaseRow(TRowHandle) override { ++Released; }
};

// Whether a run failed, and as Kind.
inline bool FailedAs(const TRunResult& Result, TRunFailure Kind) { return !Result && Result.Kind == Kind; }

// The classic run of the built-in profile over Rows, asking Server.
inline TRunResult RunClassic(TPageFetcher& Fetcher, TSessionRows& Rows, const QByteArray& Host)
{
    return TAnalysisRun(Fetcher, Rows, ClassicEngineProfile(Host), TRunScope::AllCells).Run();
}

// The fetcher as the window wires it, with the executable's folder pointed at a fresh folder.
struct TFetchRig {
    TRunState State; // as a session owns it
    bool& AbortRequested = State.FAbortRequested;
    bool& Searching = State.FSearching;
    int32_t& FetchCount = State.FFetchCount;
    TRecordingView View;
    TScriptedPacing Pacing;
    THttpClient Client;
    TPageFetcher Fetcher{Client, View, State, Pacing};
    QTemporaryDir Folder;

    TFetchRig()
    {
        SetExecutableFolder(Folder.path());
        QObject::connect(&Client, &THttpClient::WorkBegin, [this](qint64 Total) { Fetcher.WorkBegin(Total); });
        QObject::connect(&Client, &THttpClient::Work, [this](qint64 Done) { Fetcher.Work(Done); });
        QObject::connect(&Client, &THttpClient::WorkEnd, [this] { Fetcher.WorkEnd(); });
    }
    ~TFetchRig() { SetExecutableFolder({}); }

    QStringList FilesInFolder() const { return QDir(Folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
};

inline QByteArray ResultPage(const QByteArray& Count)
{
    return "<html><body><font size=-1>Results <b>1</b> - <b>10</b> of about <b>" + Count +
           "</b> for <b>x</b>.</font></body></html>";
}

inline QByteArray HostOf(const LoopbackHttpServer& Server) { return "127.0.0.1:" + QByteArray::number(Server.Port()); }

inline QByteArray TestDataFile(const QString& Name)
{
    return ReadBytes(TestDataPath(QStringLiteral("analysis/") + Name));
}
