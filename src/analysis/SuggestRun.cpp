#include "analysis/SuggestRun.h"

#include "util/HttpClient.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

bool TSuggestRunResult::AllAnswered() const
{
    return !Stopped && std::all_of(Sources.begin(), Sources.end(), [](const TSourceProgress& Source) {
        return Source.State == TSourceState::Finished && Source.Failed == 0;
    });
}

TSuggestRun::TSuggestRun(TSuggestSetup Setup, THttpClient& Client) : FSetup(std::move(Setup)), FClient(Client)
{
    FKeywords.SetExcluded(FSetup.Excluded);
    for (const QByteArray& seed : FSetup.Seeds) FKeywords.Reserve(seed);
    FRuns.resize(FSetup.Sources.size());
    for (size_t source = 0; source < FSetup.Sources.size(); ++source) {
        const TSuggestSource& given = FSetup.Sources[source];
        FRuns[source].Mask = std::make_unique<TKeyMask>(given.Key);
        FProgress.push_back({given.Profile.Name, given.Profile.Title, TSourceState::Asking, 0, 0, 0, {}});
        for (int seed = 0; seed < FSetup.Seeds.size(); ++seed)
            for (const QByteArray& text : ExpandSeed(FSetup.Seeds[seed], FSetup.Expansion))
                Plan(int(source), text, seed, 1);
    }
}

TSuggestRun::~TSuggestRun()
{
    for (TSourceRun& run : FRuns)
        if (run.InFlight) FClient.Abort(run.Flight);
}

int TSuggestRun::Asked() const
{
    int asked = 0;
    for (const TSourceProgress& source : FProgress) asked += source.Answered + source.Failed;
    return asked;
}

int TSuggestRun::Planned() const
{
    int planned = 0;
    for (const TSourceProgress& source : FProgress) planned += source.Planned;
    return planned;
}

void TSuggestRun::Plan(int Source, const QByteArray& Text, int Seed, int Round)
{
    TSourceRun& run = FRuns[size_t(Source)];
    if (!run.AskedTexts.insert(NormalisedKeyword(Text)).second) return;
    run.Queue.push_back({Text, Seed, Round});
    ++FProgress[size_t(Source)].Planned;
}

TSuggestRunResult TSuggestRun::Run()
{
    for (int source = 0; source < int(FRuns.size()); ++source) StartNext(source);
    while (Busy() && !FStopping) FLoop.exec();
    // Stop: every question on the wire ends now; its answer is not waited for.
    for (int source = 0; source < int(FRuns.size()); ++source) {
        TSourceRun& run = FRuns[size_t(source)];
        if (run.InFlight) FClient.Abort(run.Flight);
        run.InFlight = false;
        if (FProgress[size_t(source)].State == TSourceState::Asking)
            EndSource(source, TSourceState::Stopped, QStringLiteral("Stopped."));
    }
    emit ProgressChanged();
    return {FStopping, FProgress};
}

void TSuggestRun::Stop()
{
    FStopping = true;
    FLoop.quit();
}

bool TSuggestRun::Busy() const
{
    for (size_t source = 0; source < FRuns.size(); ++source)
        if (FProgress[source].State == TSourceState::Asking) return true;
    return false;
}

void TSuggestRun::StartNext(int Source)
{
    TSourceRun& run = FRuns[size_t(Source)];
    run.Waiting = false;
    if (FStopping || FProgress[size_t(Source)].State != TSourceState::Asking) return;
    if (run.Queue.empty()) {
        EndSource(Source, TSourceState::Finished, {});
        return;
    }
    const TAsk ask = run.Queue.front();
    run.Queue.pop_front();
    const TSuggestSource& source = FSetup.Sources[size_t(Source)];
    TBuiltRequest built = BuildSuggestRequest(source.Profile, ask.Text, source.Key);
    if (!built) {
        ++FProgress[size_t(Source)].Failed;
        FProgress[size_t(Source)].Reason = run.Mask->Hide(built.ErrorText);
        emit ProgressChanged();
        StartNext(Source);
        return;
    }
    run.InFlight = true;
    run.Flight = FClient.Start(built.Value, [self = QPointer<TSuggestRun>(this), Source, ask](THttpResult Result) {
        if (self) self->Answered(Source, ask, Result);
    });
}

void TSuggestRun::Answered(int Source, const TAsk& Ask, const THttpResult& Result)
{
    TSourceRun& run = FRuns[size_t(Source)];
    if (!run.InFlight) return; // ended by Stop
    run.InFlight = false;
    TSourceProgress& progress = FProgress[size_t(Source)];
    const TSuggestAnswer answer = JudgeSuggestAnswer(FSetup.Sources[size_t(Source)].Profile, Result, *run.Mask);
    switch (answer.Outcome) {
    case TSuggestOutcome::Answered:
        ++progress.Answered;
        TakeSuggestions(Source, Ask, answer.Suggestions);
        break;
    case TSuggestOutcome::Failed:
        ++progress.Failed;
        progress.Reason = answer.Reason;
        break;
    case TSuggestOutcome::Stopped: return;
    case TSuggestOutcome::Blocked:
    case TSuggestOutcome::KeyRefused:
        ++progress.Failed;
        emit ProgressChanged();
        EndSource(Source, answer.Outcome == TSuggestOutcome::Blocked ? TSourceState::Blocked : TSourceState::KeyRefused,
                  answer.Reason);
        return;
    }
    emit ProgressChanged();
    const TSuggestSource& source = FSetup.Sources[size_t(Source)];
    const int delay = source.DelayMs.value_or(source.Profile.DelayMs);
    if (delay <= 0) {
        StartNext(Source);
        return;
    }
    run.Waiting = true;
    QTimer::singleShot(delay, this, [this, Source] { StartNext(Source); });
}

void TSuggestRun::TakeSuggestions(int Source, const TAsk& Ask, const QByteArrayList& Suggestions)
{
    const QByteArray asked = NormalisedKeyword(Ask.Text);
    for (const QByteArray& suggestion : Suggestions) {
        // The text asked, echoed back, is no find.
        QByteArray normal = NormalisedKeyword(suggestion);
        if (normal == asked) continue;
        const TKeywordCollection::TAdd added = FKeywords.Add(suggestion, std::move(normal), Source, Ask.Seed);
        if (added == TKeywordCollection::TAdd::Excluded) continue;
        if (Ask.Round == 1 && FSetup.Expansion.Depth >= 2) Plan(Source, suggestion, Ask.Seed, 2);
        if (added == TKeywordCollection::TAdd::Added) emit KeywordFound(FKeywords.Size() - 1);
    }
}

void TSuggestRun::EndSource(int Source, TSourceState State, const QString& Reason)
{
    TSourceProgress& progress = FProgress[size_t(Source)];
    progress.State = State;
    if (!Reason.isEmpty()) progress.Reason = Reason;
    FRuns[size_t(Source)].Queue.clear(); // the questions left stay not asked
    emit SourceChanged(Source);
    if (!Busy()) FLoop.quit();
}
