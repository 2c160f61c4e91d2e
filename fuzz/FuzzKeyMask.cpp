// The key mask against answers that echo the key: a random key (a key "login:password" has its
// parts masked too), a recipe, and the answer's bytes. The recipe embeds pieces of the key into
// the answer, each in some form a server could write it in: as typed, in any letter case,
// percent-encoded with either case of hex digits or only in part, a blank as +, JSON-escaped, in
// the Base64 of a Basic sign-in. The result goes through every text the program builds from an
// answer: a count that is not a number (read by a JSON pointer and by markers), a status line, a
// two-step task's state, a plain masked text and excerpts of it.
//
// Property: no text shown holds eight characters of a secret form of the key (nor a whole form
// shorter than that), in any letter case.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "analysis/EngineProfile.h"
#include "analysis/KeyMask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

QByteArrayList PartsOf(const QByteArray& Key)
{
    QByteArrayList parts = {Key};
    if (const qsizetype colon = Key.indexOf(':'); colon >= 0) parts << Key.left(colon) << Key.mid(colon + 1);
    parts.removeAll(QByteArray());
    return parts;
}

// As a JSON writer that escapes "/" puts it in a string.
QByteArray JsonEscaped(const QByteArray& Text)
{
    QByteArray out;
    for (const char c : Text) {
        if (c == '"' || c == '\\' || c == '/')
            out += '\\' + QByteArray(1, c);
        else if (uchar(c) < 0x20)
            out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// Percent-encodes the characters whose bit in Choice is set, the hex digits in lower case.
QByteArray PartlyEncoded(const QByteArray& Text, uint8_t Choice)
{
    QByteArray out;
    for (qsizetype i = 0; i < Text.size(); ++i)
        out +=
            (Choice >> (i % 8)) & 1 ? Text.mid(i, 1).toPercentEncoding({}, Text.mid(i, 1)).toLower() : Text.mid(i, 1);
    return out;
}

QByteArray MixedCase(QByteArray Text, uint8_t Choice)
{
    for (qsizetype i = 0; i < Text.size(); ++i)
        if ((Choice >> (i % 8)) & 1) Text[i] = QChar::fromLatin1(Text[i]).toUpper().toLatin1();
    return Text;
}

QByteArray FormOf(const QByteArray& Key, const QByteArray& Part, uint8_t Kind, uint8_t Choice)
{
    switch (Kind % 10) {
    case 0: return Part;
    case 1: return Part.toUpper();
    case 2: return MixedCase(Part.toLower(), Choice);
    case 3: return Part.toPercentEncoding();
    case 4: return Part.toPercentEncoding().toLower();
    case 5: return PartlyEncoded(Part, Choice);
    case 6: return Part.toPercentEncoding(" ").replace(' ', '+');
    case 7: return JsonEscaped(Part);
    case 8: return Key.toBase64();
    default: return QByteArray(Choice % 3, 'x').append(Part).toBase64(); // the part at another alignment
    }
}

// The answer with pieces of the key's forms put in, four recipe bytes a piece: which part, its
// form, which piece of it and where it goes.
QByteArray Embed(QByteArray Answer, const QByteArray& Key, const QByteArray& Recipe)
{
    const QByteArrayList parts = PartsOf(Key);
    for (qsizetype at = 0; at + 4 <= Recipe.size() && at < 4 * 8; at += 4) {
        const auto byte = [&](qsizetype I) { return uint8_t(Recipe[at + I]); };
        const QByteArray form = FormOf(Key, parts[byte(0) % parts.size()], byte(1), byte(2));
        const QByteArray piece =
            byte(3) & 0x80 ? form : form.mid(byte(2) % form.size(), TKeyMask::PieceLength + byte(3) % 24);
        Answer.insert((byte(2) * 7 + byte(3)) % (Answer.size() + 1), piece);
    }
    return Answer;
}

// The key's secret forms as this check writes them, apart from the mask.
QStringList SecretForms(const QByteArray& Key)
{
    QStringList forms = {QString::fromLatin1(Key.toBase64())};
    for (const QByteArray& part : PartsOf(Key)) {
        forms << QString::fromUtf8(part) << QString::fromLatin1(part.toPercentEncoding())
              << QString::fromLatin1(part.toPercentEncoding(" ").replace(' ', '+'))
              << QString::fromUtf8(JsonEscaped(part)) << QString::fromLatin1(part.toBase64());
    }
    return forms;
}

// What no shown text may hold, case-folded: every eight characters of a longer form, and every
// shorter form whole.
struct TForbidden {
    QSet<QString> Pieces;
    QStringList ShortForms;
};

TForbidden ForbiddenOf(const QStringList& Forms)
{
    TForbidden forbidden;
    for (const QString& form : Forms) {
        const QString folded = form.toCaseFolded();
        if (folded.size() < TKeyMask::PieceLength) forbidden.ShortForms << folded;
        for (qsizetype at = 0; at + TKeyMask::PieceLength <= folded.size(); ++at)
            forbidden.Pieces.insert(folded.mid(at, TKeyMask::PieceLength));
    }
    return forbidden;
}

void CheckShown(const QString& Shown, const TForbidden& Forbidden)
{
    const QString folded = Shown.toCaseFolded();
    for (qsizetype at = 0; at + TKeyMask::PieceLength <= folded.size(); ++at)
        FUZZ_CHECK(!Forbidden.Pieces.contains(folded.mid(at, TKeyMask::PieceLength)));
    for (const QString& form : Forbidden.ShortForms) FUZZ_CHECK(!folded.contains(form));
}

TEngineProfile CountProfile(TCountRule Rule)
{
    TEngineProfile profile;
    profile.Name = QStringLiteral("fuzz");
    profile.Queries.push_back({0, "http://e.test/?q={keyword}&k={key}", std::nullopt, {}});
    profile.Count = std::move(Rule);
    return profile;
}

THttpResult Answered(int Status, const QByteArray& Body, const QString& ErrorText = {})
{
    THttpResult answer;
    answer->Status = Status;
    answer.Ok = Status == 200;
    answer->Body = Body;
    answer.ErrorText = ErrorText;
    return answer;
}

// What the program shows of Hostile: each text as a run's cell or a key check gets it, masked once
// more at the end as they do.
QStringList ShownTexts(const QByteArray& Hostile, const TKeyMask& Mask)
{
    QStringList shown = {Mask.Hide(QString::fromUtf8(Hostile)), Mask.Hide(QString::fromLatin1(Hostile))};
    for (const qsizetype length : {1, 8, 24, 64})
        shown << Mask.Excerpt(Hostile, length) << Mask.Excerpt(QString::fromLatin1(Hostile), length);

    TCountRule json;
    json.Kind = TCountRule::TKind::Json;
    json.JsonPointer = QStringLiteral("/n");
    const QByteArray jsonBody =
        QJsonDocument(QJsonObject{{QStringLiteral("n"), QString::fromUtf8(Hostile)}}).toJson(QJsonDocument::Compact);
    TCountRule markers;
    markers.Markers.emplace_back("<n>", "</n>");
    const QByteArray markedBody = "<n>" + Hostile + "</n>";
    const QString statusLine = QStringLiteral("The server answered 500 %1.").arg(QString::fromLatin1(Hostile));
    const std::pair<TEngineProfile, THttpResult> judged[] = {
        {CountProfile(json), Answered(200, jsonBody)},
        {CountProfile(markers), Answered(200, markedBody)},
        {CountProfile(json), Answered(500, {}, statusLine)},
    };
    for (const auto& [profile, answer] : judged)
        shown << Mask.Hide(JudgeAnswer(profile, profile.Queries[0], answer, Mask).Result.Reason);

    TTwoStep twoStep;
    twoStep.Pending = {QStringLiteral("/p"), QJsonArray{1}};
    twoStep.Ready = TJsonValueTest{QStringLiteral("/n"), QJsonArray{2}};
    shown << Mask.Hide(JudgeTaskAnswer(twoStep, jsonBody, Mask).ErrorText);
    return shown;
}

} // namespace

int FuzzKeyMask(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray key = input.TakePart();
    const QByteArray recipe = input.TakePart();
    // Masking promises nothing for a "key" made of the mask's own stars.
    if (key.isEmpty() || key.contains('*')) return 0;
    const QByteArray hostile = Embed(input.Rest(), key, recipe);
    const TKeyMask mask(key);
    const TForbidden forbidden = ForbiddenOf(SecretForms(key));
    for (const QString& text : ShownTexts(hostile, mask)) CheckShown(text, forbidden);
    return 0;
}
