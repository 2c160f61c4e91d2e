#pragma once
// One search for keywords: the seeds' expansion asked of each source (a suggestion profile),
// every source one question at a time with its own delay, the sources side by side, all through
// the program's one HTTP client. Keywords are collected as the answers come; a source that
// refuses (blocked, or its key refused) is asked no more, and the others go on. Stop ends every
// request at once; what was found stays.

#include "analysis/KeyMask.h"
#include "analysis/KeywordExpansion.h"
#include "analysis/SuggestProfile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QEventLoop>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class THttpClient;

struct TSuggestSource {
    TSuggestProfile Profile;
    QByteArray Key;             // for a profile that names {key}; empty otherwise
    std::optional<int> DelayMs; // in place of the profile's "delay"
};

struct TSuggestSetup {
    std::vector<TSuggestSource> Sources;
    QByteArrayList Seeds;
    TExpansion Expansion;
    QByteArrayList Excluded;
};

enum class TSourceState {
    Asking,
    Finished,   // every question asked
    Blocked,    // the service refused a question; the rest were not asked
    KeyRefused, // the service refused the key; the rest were not asked
    Stopped,    // Stop came first
};

struct TSourceProgress {
    QString Name;
    QString Title;
    TSourceState State = TSourceState::Asking;
    int Planned = 0;  // questions known so far (a second round adds to them)
    int Answered = 0; // answered with a list (perhaps an empty one)
    int Failed = 0;   // not answered: not JSON, not the list, the connection, refused
    QString Reason;   // Blocked, KeyRefused: why; else the last failure's reason
};

struct TSuggestRunResult {
    bool Stopped = false;
    std::vector<TSourceProgress> Sources;
    // Every question of every source answered: nothing failed, blocked, refused or stopped.
    bool AllAnswered() const;
};

class TSuggestRun : public QObject {
    Q_OBJECT
public:
    TSuggestRun(TSuggestSetup Setup, THttpClient& Client);
    ~TSuggestRun() override;

    // Asks every question, waiting in a nested event loop (where window messages and Stop are
    // handled), until every source has finished or Stop came.
    TSuggestRunResult Run();
    void Stop();

    const TKeywordCollection& Keywords() const { return FKeywords; }
    const QByteArrayList& Seeds() const { return FSetup.Seeds; }
    const std::vector<TSourceProgress>& Sources() const { return FProgress; }
    int Asked() const;   // questions answered or failed, over every source
    int Planned() const; // questions known so far, over every source

signals:
    void KeywordFound(int Index); // Keywords().Found()[Index] came
    void ProgressChanged();
    void SourceChanged(int Source); // its state changed

private:
    struct TAsk {
        QByteArray Text;
        int Seed = 0;
        int Round = 1;
    };
    struct TSourceRun {
        std::deque<TAsk> Queue;
        std::unordered_set<QByteArray> AskedTexts; // normalised: a text is asked once per source
        quint64 Flight = 0;                        // the client's id of the question on the wire
        bool InFlight = false;
        bool Waiting = false; // the delay before the next question runs
        std::unique_ptr<TKeyMask> Mask;
    };

    void Plan(int Source, const QByteArray& Text, int Seed, int Round);
    void StartNext(int Source);
    void Answered(int Source, const TAsk& Ask, const THttpResult& Result);
    void TakeSuggestions(int Source, const TAsk& Ask, const QByteArrayList& Suggestions);
    void EndSource(int Source, TSourceState State, const QString& Reason);
    bool Busy() const;

    TSuggestSetup FSetup;
    THttpClient& FClient;
    TKeywordCollection FKeywords;
    std::vector<TSourceRun> FRuns;
    std::vector<TSourceProgress> FProgress;
    bool FStopping = false;
    QEventLoop FLoop;
};
