// The bookkeeping of a two-step run without the network: three questions with distinct keywords
// post their tasks, the service's answers give (or fail to give) task ids, each task's result is
// asked for at its address and the service's answers about the tasks come in any order. The run is
// played with the units the question run uses: the verdict on each answer, the task book, the
// request of each ask, the key masking of every text.
//
// The input is parts (see FuzzInput.h):
//   1. the key (its bytes mapped onto letters and the signs keys hold, so that it is no word of the
//      program's own texts);
//   2. the result's address: its first byte picks one of ResultAddresses;
//   3.-5. the answer to each question's post: a first byte "r" and then the whole body; otherwise
//      the task id's JSON token, then (after 0x1E) a note, put into {"task":{"id":TOKEN},"note":NOTE};
//   6.... the service's answers about the tasks: a byte picking a waiting question, a byte picking
//      the HTTP status, and the body; 0x06 in it stands for the count of the task asked for.
// In every body, 0x01 to 0x05 stand for the key as typed, percent-encoded, in Base64, in lower
// case and in upper case: the service echoes it.
//
// The service knows each task by the id its answer wrote (a text's characters, a number's own
// digits), as the first question it gave that id to.
//
// Properties:
// - a task id is read exactly as the answer wrote it: a token alone at the pointer is read as its
//   own digits or characters;
// - a count is only ever given to the question it answers: every ask about a question's task goes
//   to that question's task on the service, reaching it under the exact id the answer gave, and a
//   counted cell holds no other question's count;
// - no 8-character piece of the key appears in any text (reasons and status texts, masked as the
//   run masks them), in any letter case, as typed or percent-encoded;
// - the task id's token is found where QJsonDocument finds the value, and stands for the same value.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "analysis/EngineProfile.h"
#include "analysis/JsonToken.h"
#include "analysis/PageFetcher.h"
#include "analysis/TaskBook.h"
#include "analysis/TwoStepVerdict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace {

const char* const ResultAddresses[] = {
    "https://q.test/v1/tasks/{task}",           "https://q.test/v1/tasks/{task}/result?login={key:login}",
    "https://q.test/v1/result?task={task}&x=1", "https://q.test/v1/tasks/.{task}",
    "https://q.test/v1/t-{task}.json",
};
constexpr int QuestionCount = 3;
const QByteArray Keywords[QuestionCount] = {"alpha", "beta gamma", "delta"};
const char* const Columns[QuestionCount] = {"total", "intitle", "allintitle"};
constexpr int Statuses[] = {200, 200, 200, 200, 404, 500, 401, 429};
const QString TaskIdPointer = QStringLiteral("/task/id");
// QJsonDocument drops a byte order mark at the start of a text; the exact reader keeps it.
const QByteArray ByteOrderMark = "\xEF\xBB\xBF";

QByteArray CountOf(int Question)
{
    return QByteArray::number(100000 + 977 * Question + int(Keywords[Question].size()));
}

TEngineProfile ProfileWith(const char* ResultAddress)
{
    QJsonArray queries;
    for (const char* column : Columns)
        queries.append(QJsonObject{
            {"column", column}, {"url", "https://q.test/v1/tasks"}, {"body", QJsonObject{{"q", "{keyword}"}}}});
    const QJsonObject json{
        {"name", "queue"},
        {"title", "queue"},
        {"method", "POST"},
        {"headers", QJsonObject{{"Authorization", "Basic {key:basic}"}}},
        {"queries", queries},
        {"count", QJsonObject{{"json", "/hits"}}},
        {"blocked", QJsonObject{{"status", QJsonArray{429}}}},
        {"twoStep", QJsonObject{{"taskId", TaskIdPointer},
                                {"result", ResultAddress},
                                {"pending", QJsonObject{{"json", "/state"}, {"values", QJsonArray{"queued"}}}},
                                {"ready", QJsonObject{{"json", "/state"}, {"values", QJsonArray{"done"}}}},
                                {"interval", 1},
                                {"timeLimit", 60}}}};
    const TProfileLoad load = ParseEngineProfile(QJsonDocument(json).toJson());
    FUZZ_CHECK(load);
    return *load;
}

QByteArray KeyFrom(const QByteArray& Part)
{
    static const QByteArray Alphabet = "QXZqxzJKjkWwVv:+/=~-_.";
    QByteArray key;
    for (const char c : Part.left(40)) key += Alphabet[static_cast<unsigned char>(c) % Alphabet.size()];
    return key;
}

// The service echoes the key where a body has the bytes 0x01 to 0x05.
QByteArray EchoKey(QByteArray Body, const QByteArray& Key)
{
    return Body.replace('\x01', Key)
        .replace('\x02', Key.toPercentEncoding())
        .replace('\x03', Key.toBase64())
        .replace('\x04', Key.toLower())
        .replace('\x05', Key.toUpper());
}

// The id the service means by a task id token: a text's characters, a number's own digits;
// nothing for a token that is neither on its own.
std::optional<QByteArray> MeantId(const QByteArray& Token)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + Token + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
    const QJsonValue value = document.array().at(0);
    if (value.isDouble()) return Token.trimmed();
    // A lone surrogate has no characters of its own: such an id means nothing the service can be asked for.
    if (!value.isString() || !value.toString().isValidUtf16() || Token.contains(ByteOrderMark)) return std::nullopt;
    return value.toString().toUtf8();
}

// The request target as the client sends it: its address parser reads the address, and the
// path goes out with its dot segments resolved.
QByteArray WireTarget(const QByteArray& Url)
{
    QByteArray escaped;
    for (const char c : Url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            escaped += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            escaped += c;
    }
    return QUrl::fromEncoded(escaped, QUrl::TolerantMode)
        .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

// Every piece of 8 characters of the key, as typed and percent-encoded.
QStringList KeyPieces(const QByteArray& Key)
{
    QStringList pieces;
    for (qsizetype at = 0; at + 8 <= Key.size(); ++at)
        for (const QByteArray& form : {Key.mid(at, 8), Key.mid(at, 8).toPercentEncoding()})
            pieces.append(QString::fromLatin1(form));
    pieces.removeDuplicates();
    return pieces;
}

class TTwoStepRun {
public:
    TTwoStepRun(TEngineProfile Profile, QByteArray Key)
        : FProfile(std::move(Profile)), FKey(std::move(Key)), FMask(FKey)
    {
        // The id under which the service receives an ask sits where this probe sits in its target.
        const TBuiltRequest probe = BuildTaskResultRequest(FProfile, FProfile.Queries[0], Probe, FKey);
        if (!probe) return;
        const QByteArray target = WireTarget(probe->Url);
        const qsizetype at = target.indexOf(Probe);
        FUZZ_CHECK(at >= 0);
        FBefore = target.left(at);
        FAfter = target.mid(at + Probe.size());
    }

    void Post(int Question, const QByteArray& Part)
    {
        QByteArray body;
        std::optional<QByteArray> meant;
        if (Part.startsWith('r')) {
            body = EchoKey(Part.mid(1), FKey);
        } else {
            const qsizetype split = Part.indexOf('\x1e');
            const QByteArray token = EchoKey(Part.left(split < 0 ? Part.size() : split), FKey);
            const QString note = QString::fromUtf8(EchoKey(split < 0 ? QByteArray() : Part.mid(split + 1), FKey));
            const QByteArray noteJson =
                QJsonDocument(QJsonArray{note}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            body = R"({"task":{"id":)" + token + R"(},"note":)" + noteJson + "}";
            meant = MeantId(token);
        }
        CheckTokenAgainstQt(body);
        // The service gave the question whatever id its answer says; where the answer holds the
        // token alone at the pointer, that is the token's own text.
        const TResult<QByteArray> read = ReadTaskId(*FProfile.TwoStep, body);
        if (meant && !meant->isEmpty() && meant->size() <= MaxTaskIdBytes) FUZZ_CHECK(read && *read == *meant);
        if (read) FServiceTasks.try_emplace(*read, Question);

        const THttpResult answer = Ok(body);
        const TAnswerVerdict verdict = JudgeQuestionAnswer(FProfile, Query(Question), answer, false, FMask);
        if (verdict.TaskId.isEmpty()) return Done(Question, verdict.Cell);
        FUZZ_CHECK(verdict.TaskId.size() <= MaxTaskIdBytes);
        if (const TResult<> claim = FBook.Claim(verdict.TaskId, quint64(Question)); !claim)
            return Done(Question, Failed(claim.ErrorText));
        FUZZ_CHECK(FBook.WaitingFor(verdict.TaskId) == std::optional<quint64>(quint64(Question)));
        FWaiting[Question] = verdict.TaskId;
    }

    bool AnyWaiting() const { return !FWaiting.empty(); }
    const QStringList& ShownTexts() const { return FShown; }

    // The service answers the ask about a waiting question's task.
    void Ask(const QByteArray& Part)
    {
        auto waiting = FWaiting.begin();
        std::advance(waiting, Part.isEmpty() ? 0 : static_cast<unsigned char>(Part[0]) % FWaiting.size());
        const int question = waiting->first;
        const QByteArray id = waiting->second;
        const TBuiltRequest built = BuildTaskResultRequest(FProfile, Query(question), id, FKey);
        if (!built) return Done(question, Failed(built.ErrorText));
        Shown(QLatin1String(StatusGettingUrl) + built->ShownUrl + QLatin1String("..."));

        // Where the ask goes: the result's address, under the id exactly as the answer gave it.
        const QByteArray target = WireTarget(built->Url);
        FUZZ_CHECK(!FBefore.isEmpty() || !FAfter.isEmpty());
        FUZZ_CHECK(target.startsWith(FBefore) && target.endsWith(FAfter) &&
                   target.size() >= FBefore.size() + FAfter.size());
        const QByteArray received =
            QByteArray::fromPercentEncoding(target.mid(FBefore.size(), target.size() - FBefore.size() - FAfter.size()));
        if (received != id)
            std::fprintf(stderr, "url %s target %s id %s\n", built->Url.constData(), target.constData(),
                         id.toHex().constData());
        FUZZ_CHECK(received == id);
        const auto task = FServiceTasks.find(received);
        // Never another question's task.
        FUZZ_CHECK(task == FServiceTasks.end() || task->second == question);

        const int status = Statuses[Part.size() < 2 ? 0 : static_cast<unsigned char>(Part[1]) % std::size(Statuses)];
        QByteArray body = EchoKey(Part.mid(2), FKey);
        body.replace('\x06', task == FServiceTasks.end() ? QByteArray("0") : CountOf(task->second));
        THttpResult answer = Ok(body);
        if (task == FServiceTasks.end() || status != 200) {
            answer.Ok = false;
            answer->Status = task == FServiceTasks.end() ? 404 : status;
            answer->Body.clear();
            // The client's words for an error status quote the server's reason phrase, which can echo the request.
            answer.ErrorText = QStringLiteral("The server answered %1 %2")
                                   .arg(answer->Status)
                                   .arg(QString::fromUtf8(body.split('\n').first()));
        }
        const TAnswerVerdict verdict = JudgeQuestionAnswer(FProfile, Query(question), answer, true, FMask);
        FUZZ_CHECK(verdict.TaskId.isEmpty());
        if (verdict.NotYet) return;
        Done(question, verdict.Cell);
    }

private:
    const TEngineQuery& Query(int Question) const { return FProfile.Queries[size_t(Question)]; }

    static THttpResult Ok(const QByteArray& Body)
    {
        THttpResult answer;
        answer.Ok = true;
        answer->Status = 200;
        answer->Body = Body;
        return answer;
    }

    static TCellAnswer Failed(const QString& Reason)
    {
        TCellAnswer cell;
        cell.Result = {TCellOutcome::Failed, 0, Reason};
        return cell;
    }

    void Done(int Question, const TCellAnswer& Cell)
    {
        if (Cell.Result.Outcome == TCellOutcome::Counted) {
            FUZZ_CHECK(Cell.Text.has_value());
            for (int other = 0; other < QuestionCount; ++other)
                if (other != Question) FUZZ_CHECK(*Cell.Text != CountOf(other));
        }
        Shown(Cell.Result.Reason);
        if (const auto waiting = FWaiting.find(Question); waiting != FWaiting.end()) {
            FBook.Finish(waiting->second);
            FUZZ_CHECK(!FBook.WaitingFor(waiting->second));
            FWaiting.erase(waiting);
        }
    }

    // A text shown to people, masked as the run masks it.
    void Shown(const QString& Text) { FShown.append(FMask.Hide(Text)); }

    // The exact reading agrees with QJsonDocument's wherever the latter reads the answer.
    static void CheckTokenAgainstQt(const QByteArray& Body)
    {
        const std::optional<TJsonToken> token = FindJsonToken(Body, TaskIdPointer);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(Body, &error);
        if (error.error != QJsonParseError::NoError) return;
        const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        const QJsonValue value = FollowJsonPointer(root, TaskIdPointer);
        FUZZ_CHECK(token.has_value() == !value.isUndefined());
        if (!token) return;
        const QByteArray text = Body.mid(token->Begin, token->End - token->Begin);
        switch (token->Kind) {
        case TJsonToken::TKind::String: {
            FUZZ_CHECK(value.isString());
            const std::optional<QByteArray> decoded = DecodeJsonString(text);
            FUZZ_CHECK(decoded.has_value() == value.toString().isValidUtf16());
            if (decoded && !text.contains(ByteOrderMark)) FUZZ_CHECK(QString::fromUtf8(*decoded) == value.toString());
            break;
        }
        case TJsonToken::TKind::Number: FUZZ_CHECK(value.isDouble() && text.toDouble() == value.toDouble()); break;
        case TJsonToken::TKind::Object: FUZZ_CHECK(value.isObject()); break;
        case TJsonToken::TKind::Array: FUZZ_CHECK(value.isArray()); break;
        case TJsonToken::TKind::Literal: FUZZ_CHECK(value.isBool() || value.isNull()); break;
        }
    }

    static inline const QByteArray Probe = "QqQprobeQqQ";
    TEngineProfile FProfile;
    QByteArray FKey;
    TKeyMask FMask;     // built once, as a run builds it
    QStringList FShown; // every text shown, masked
    QByteArray FBefore, FAfter;
    TTaskBook FBook;
    std::map<int, QByteArray> FWaiting;      // question: its task id, as the program read it
    std::map<QByteArray, int> FServiceTasks; // the service's tasks: id, the question it was given to
};

} // namespace

namespace {

// The texts a run shows with Key, the service's words being Input's parts after the key's.
QStringList PlayRun(const QByteArray& Key, TFuzzInput Input)
{
    const QByteArray address = Input.TakePart();
    const char* result =
        ResultAddresses[address.isEmpty() ? 0 : static_cast<unsigned char>(address[0]) % std::size(ResultAddresses)];
    TTwoStepRun run(ProfileWith(result), Key);
    for (int question = 0; question < QuestionCount; ++question) run.Post(question, Input.TakePart());
    // Asks until every task has its answer or the input ends; the rest would be stopped.
    for (int ask = 0; ask < 64 && run.AnyWaiting(); ++ask) {
        const QByteArray part = Input.TakePart();
        if (part.isEmpty() && Input.Rest().isEmpty()) break;
        run.Ask(part);
    }
    return run.ShownTexts();
}

// A key of the same shape (the same signs at the same places, other letters).
QByteArray OtherKey(const QByteArray& Key)
{
    static const QByteArray Upper = "QXZJKWV", Lower = "qxzjkwv";
    QByteArray other = Key;
    for (char& c : other)
        for (const QByteArray* letters : {&Upper, &Lower})
            if (const qsizetype at = letters->indexOf(c); at >= 0) {
                c = letters->at((at + 1) % letters->size());
                break;
            }
    return other;
}

bool AnyHolds(const QStringList& Texts, const QString& Piece)
{
    return std::any_of(Texts.begin(), Texts.end(),
                       [&Piece](const QString& Text) { return Text.contains(Piece, Qt::CaseInsensitive); });
}

} // namespace

int FuzzTwoStep(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray key = KeyFrom(input.TakePart());
    const QStringList shown = PlayRun(key, input);
    // A piece of the key in a shown text is an echo that masking missed, unless the same run with
    // another key of the key's shape shows it too: then the service wrote it itself (the fuzzer
    // learns the key's letters), or it joined from an echo's edge and the service's own letters.
    std::optional<QStringList> shownWithOtherKey;
    for (const QString& piece : KeyPieces(key)) {
        if (!AnyHolds(shown, piece)) continue;
        if (!shownWithOtherKey) shownWithOtherKey = PlayRun(OtherKey(key), input);
        // An echo's edge (the last Base64 digits and their padding, up to 3) may stand beside the
        // service's own letters: the piece less those 3 is then shown with the other key too.
        if (AnyHolds(*shownWithOtherKey, piece.mid(3)) || AnyHolds(*shownWithOtherKey, piece.chopped(3))) continue;
        std::fprintf(stderr, "key piece %s of %s shown\n", qPrintable(piece), key.constData());
        FUZZ_CHECK(!"a piece of the key is shown");
    }
    return 0;
}
