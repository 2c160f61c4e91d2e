#pragma once
// A session without a window: the recording view and scripted pacing of AnalysisRig.h, rows with
// handles that keep outcomes and log every answer in the order it came, and profile files.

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

struct TSessionRow {
    QByteArray Caption;
    std::array<QByteArray, 6> Texts;
    std::array<TCellResult, 6> Results;
    bool Selected = true;
};

class TVectorSessionRows : public TSessionRows {
public:
    std::vector<TSessionRow> Rows;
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
    // The handle is the position: these rows never move.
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
        AnswerOrder.emplace_back(Row, Answer.SubItem);
        TSessionRow& row = Rows[size_t(Row)];
        if (Answer.Text) row.Texts[size_t(Answer.SubItem)] = *Answer.Text;
        row.Results[size_t(Answer.SubItem)] = Answer.Result;
    }
    void ReleaseRow(TRowHandle) override { ++Released; }
};

struct TSessionRig {
    QTemporaryDir Folder;
    TRecordingView View;
    std::shared_ptr<TRetryPacing> Pacing = std::make_shared<TRetryPacing>();
    TAnalysisSession Session{View};
    TVectorSessionRows Rows;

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
        Rows.Rows.push_back({Caption, Texts, {}, true});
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
