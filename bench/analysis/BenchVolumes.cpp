// Volumes for 100,000 keywords through the ready DataForSEO profile against its twin on 127.0.0.1
// (pacing off): 100 requests of 1,000 keywords, each answer read keyword by keyword; against a
// plain QNetworkAccessManager loop posting the same 100 bodies to the same twin and reading the
// answers' bytes. The twin looks its answers up by body, so its own work is the same for both.
#include "LoopbackHttpServer.h"
#include "analysis/VolumeRun.h"
#include "util/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int KeywordCount = 100000;
const QByteArray Key = "bench.login@e.test:bench-password";

QByteArrayList Keywords()
{
    QByteArrayList keywords;
    keywords.reserve(KeywordCount);
    for (int i = 0; i < KeywordCount; ++i) keywords.append("pizza stone " + QByteArray::number(i));
    return keywords;
}

// A DataForSEO answer as its documentation shows it, with a year of monthly searches per keyword.
QByteArray AnswerFor(const QByteArrayList& Batch)
{
    QJsonArray result;
    for (const QByteArray& keyword : Batch) {
        QJsonArray monthly;
        for (int month = 12; month >= 1; --month)
            monthly.append(QJsonObject{{"year", 2026}, {"month", month}, {"search_volume", 100 + month}});
        result.append(QJsonObject{{"keyword", QString::fromLatin1(keyword)},
                                  {"location_code", 2840},
                                  {"language_code", "en"},
                                  {"search_partners", false},
                                  {"competition", "LOW"},
                                  {"competition_index", 12},
                                  {"search_volume", keyword.size() * 10},
                                  {"low_top_of_page_bid", 0.3},
                                  {"high_top_of_page_bid", 1.2},
                                  {"cpc", 0.5},
                                  {"monthly_searches", monthly}});
    }
    const QJsonObject task{
        {"id", "01011730-1535-0387-0000-bench"}, {"status_code", 20000}, {"status_message", "Ok."}, {"cost", 0.075},
        {"result_count", result.size()},         {"result", result}};
    return QJsonDocument(QJsonObject{{"version", "0.1.20260101"},
                                     {"status_code", 20000},
                                     {"status_message", "Ok."},
                                     {"tasks", QJsonArray{task}}})
        .toJson(QJsonDocument::Compact);
}

struct TTwin {
    LoopbackHttpServer Server;
    TVolumeProfile Profile;
    std::vector<THttpRequest> Requests;    // the run's requests, built as the run builds them
    QHash<QByteArray, QByteArray> Answers; // by request body
    qint64 AnswerBytes = 0;

    TTwin()
    {
        QFile file(QStringLiteral(ENGINES_DIR "/volume/dataforseo-volume-live.json"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("no profile");
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        object.insert("url", QString::fromLatin1(Server.Url("/v3/keywords_data/google_ads/search_volume/live")));
        object.remove("perMinute");
        Profile = *ParseVolumeProfile(QJsonDocument(object).toJson());
        const QByteArrayList keywords = Keywords();
        for (qsizetype first = 0; first < keywords.size(); first += Profile.Batch) {
            const QByteArrayList batch = keywords.mid(first, Profile.Batch);
            Requests.push_back(BuildVolumeRequest(Profile, batch, Key).Value);
            const QByteArray answer = AnswerFor(batch);
            AnswerBytes += answer.size();
            Answers.insert(Requests.back().Body, answer);
        }
        Server.SetHandler([this](const LoopbackHttpServer::RawRequest& Request) {
            return LoopbackHttpServer::Response::Ok(Answers.value(Request.Body, "{}"))
                .WithHeader("Content-Type", "application/json");
        });
    }
};

TTwin& Twin()
{
    static TTwin twin;
    return twin;
}

void BM_VolumeRun(benchmark::State& State)
{
    TTwin& twin = Twin();
    const QByteArrayList keywords = Keywords();
    THttpClient client;
    for (auto _ : State) {
        int withVolume = 0;
        const TVolumeRunSetup setup{twin.Profile,
                                    Key,
                                    client,
                                    {},
                                    [&](const TKeywordVolume& Answer) {
                                        if (Answer.Volume) ++withVolume;
                                    },
                                    {},
                                    {}};
        const TVolumeRunResult run = RunVolumes(setup, keywords);
        if (run->Requests != 100 || withVolume != KeywordCount) State.SkipWithError("not 100 requests, every volume");
        State.counters["requests"] = double(run->Requests);
    }
}

void BM_PlainPostLoop(benchmark::State& State)
{
    TTwin& twin = Twin();
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    for (auto _ : State) {
        qint64 received = 0;
        for (const THttpRequest& sent : twin.Requests) {
            QNetworkRequest request(QUrl::fromEncoded(sent.Url));
            request.setHeader(QNetworkRequest::ContentTypeHeader, sent.ContentType);
            for (const auto& [name, value] : sent.Headers) request.setRawHeader(name, value);
            QNetworkReply* reply = manager.post(request, sent.Body);
            QEventLoop wait;
            QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
            wait.exec();
            received += reply->readAll().size();
            if (reply->error() != QNetworkReply::NoError) State.SkipWithError("request failed");
            reply->deleteLater();
        }
        if (received != twin.AnswerBytes) State.SkipWithError("not every answer came");
        State.counters["requests"] = double(twin.Requests.size());
    }
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& run : Runs)
            if (run.run_type == Run::RT_Iteration) FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto run = FTimes.find("BM_VolumeRun");
        const auto plain = FTimes.find("BM_PlainPostLoop");
        if (run != FTimes.end() && plain != FTimes.end() && plain->second > 0)
            std::printf("Volume run / plain post loop (100,000 keywords, %.1f MB of answers): %.2fx (goal at most "
                        "1.2x)\n",
                        double(Twin().AnswerBytes) / 1e6, run->second / plain->second);
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

BENCHMARK(BM_PlainPostLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_VolumeRun)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int Argc, char** Argv)
{
    QCoreApplication app(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
