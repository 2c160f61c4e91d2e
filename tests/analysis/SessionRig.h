#pragma once
// A session without a window: the recording view, scripted pacing and rows of AnalysisRig.h, and
// profile files.

#include "AnalysisRig.h"
#include "analysis/AnalysisSession.h"
#include "analysis/EngineProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Records the retry waits instead of waiting.
class TRetryPacing : public TScriptedPacing {
public:
    std::vector<qint64> RetryWaits;
    void WaitForRetry(qint64 Milliseconds, const std::function<bool()>&) override
    {
        RetryWaits.push_back(Milliseconds);
    }
};

struct TSessionRig {
    QTemporaryDir Folder;
    TRecordingView View;
    std::shared_ptr<TRetryPacing> Pacing = std::make_shared<TRetryPacing>();
    TAnalysisSession Session{View};
    TVectorRows Rows;

    explicit TSessionRig(const LoopbackHttpServer& Server)
    {
        SetExecutableFolder(Folder.path());
        QObject::connect(&Session, &TAnalysisSession::TallyChanged,
                         [this](const TOutcomeTally& Tally) { View.Tallies.append(Tally.Text()); });
        Session.SetPacing(Pacing);
        Session.SetSearchHost(HostOf(Server));
    }
    ~TSessionRig() { SetExecutableFolder({}); }

    void AddRow(const QByteArray& Caption, std::array<QByteArray, 6> Texts = {})
    {
        Rows.Rows.push_back({Caption, Texts, true});
    }
    TRunResult Run(TRunScope Scope = TRunScope::AllCells) { return Session.AnalyzeSelected(Rows, Scope); }
    QString EnginesFolder() const { return Folder.filePath(QStringLiteral("engines")); }
};

// A profile file's JSON: six queries to Server's /api?c=<column>&q={keyword}, counted by Pointer.
inline QJsonObject JsonApiProfile(const LoopbackHttpServer& Server, const QString& Name = QStringLiteral("api"),
                                  const QString& Pointer = QStringLiteral("/search_information/total_results"))
{
    QJsonArray queries;
    for (const TResultColumn& column : ResultColumns)
        queries.append(QJsonObject{{"column", QLatin1String(column.Name)},
                                   {"url", QString::fromLatin1(Server.Url("/api?c=")) + QLatin1String(column.Name) +
                                               QStringLiteral("&q={keyword}")}});
    return QJsonObject{{"name", Name},
                       {"title", Name + QStringLiteral(" title")},
                       {"queries", queries},
                       {"keywordEncoding", "form"},
                       {"count", QJsonObject{{"json", Pointer}}},
                       {"blocked", QJsonObject{{"status", QJsonArray{429, 503}}}}};
}

inline TEngineProfile ProfileFrom(const QJsonObject& Object)
{
    const TProfileLoad load = ParseEngineProfile(QJsonDocument(Object).toJson());
    if (!load) qFatal("test profile rejected: %s", qPrintable(load.ErrorText));
    return *load;
}

inline bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}
