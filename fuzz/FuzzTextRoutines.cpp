// The shared text routines and the result-count extraction. The input is up to three parts (start
// marker, end marker, offset digits) and then the text; the same bytes whole are also read as a
// result page, so the fixture pages serve as seeds unchanged.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "analysis/EngineProfile.h"
#include "analysis/SearchQueries.h"
#include "util/UUtils.h"

namespace {

QByteArray Joined(const QByteArrayList& Pieces, const QByteArray& Separator) { return Pieces.join(Separator); }

void CheckExtractBetween(const QByteArray& Start, const QByteArray& End, int Offset, const QByteArray& Text)
{
    QByteArray buffer = Text;
    const QByteArray value = ExtractBetween(Start, End, Offset, buffer);
    FUZZ_CHECK(Text.endsWith(buffer)); // only ever consumed from the front
    FUZZ_CHECK(value.isEmpty() || Text.contains(value));
    if (IndexOfIgnoringCase(Text, Start) < 0) FUZZ_CHECK(value.isEmpty() && buffer == Text);
    if (Offset == 0 && !value.isEmpty()) FUZZ_CHECK(IndexOfIgnoringCase(buffer, End) == 0);
}

void CheckIndexOfIgnoringCase(const QByteArray& Needle, const QByteArray& Text)
{
    const qsizetype found = IndexOfIgnoringCase(Text, Needle);
    // Folding only ASCII letters is what QByteArray::toUpper does for bytes.
    const qsizetype expected = Needle.isEmpty() ? -1 : Text.toUpper().indexOf(Needle.toUpper());
    FUZZ_CHECK(found == expected);
}

void CheckSplits(const QByteArray& Separator, const QByteArray& Text)
{
    if (!Separator.isEmpty()) {
        QByteArrayList pieces{"stale"};
        SplitByChar(Separator[0], Text, pieces);
        FUZZ_CHECK(Text.isEmpty() == pieces.isEmpty()); // cleared first
        const QByteArray sep(1, Separator[0]);
        FUZZ_CHECK(Joined(pieces, sep) + (Text.endsWith(Separator[0]) ? sep : QByteArray()) == Text);
    }
    QByteArrayList pieces{"kept"};
    SplitByString(Text, Separator, pieces);
    FUZZ_CHECK(pieces.size() >= 2 && pieces[0] == "kept"); // appended to
    pieces.removeFirst();
    if (Separator.isEmpty()) {
        FUZZ_CHECK(pieces.size() == 1 && pieces[0] == Text);
    } else {
        FUZZ_CHECK(Joined(pieces, Separator) == Text);
        for (const QByteArray& piece : pieces) FUZZ_CHECK(!piece.contains(Separator));
    }
}

void CheckDollarHex(const QByteArray& Text)
{
    const QByteArray decoded = DecodeDollarHex(Text);
    FUZZ_CHECK(decoded.size() <= Text.size());
    if (!Text.contains('$')) FUZZ_CHECK(decoded == Text);
}

void CheckResultCount(const QByteArray& Page)
{
    // What the built-in profile makes of the page: the count as printed, cleaned for sponsored
    // links; a refusal page keeps the old text.
    static const TEngineProfile Classic = ClassicEngineProfile("example.com");
    const QByteArray count = ReadCount(*Classic.Count, Page).value_or(QByteArray());
    FUZZ_CHECK(count.isEmpty() || Page.contains(count));
    THttpResult answer;
    answer.Ok = true;
    answer->Status = 200;
    answer->Body = Page;
    for (const TEngineQuery& query : Classic.Queries) {
        const TCellAnswer cell = JudgeAnswer(Classic, query, answer);
        if (!cell.Text) continue;
        if (ResultColumns[size_t(query.Column)].Id == TResultColumnId::Ads)
            FUZZ_CHECK(!cell.Text->isEmpty() && !cell.Text->contains(',') && *cell.Text == CleanAdsCount(count));
        else
            FUZZ_CHECK(*cell.Text == count);
    }
    const QByteArray trimmed = TrimBlanks(Page);
    FUZZ_CHECK(Page.contains(trimmed) && IsBlank(Page) == trimmed.isEmpty());
}

} // namespace

int FuzzTextRoutines(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray whole = input.Rest();
    const QByteArray start = input.TakePart();
    const QByteArray end = input.TakePart();
    const int offset = input.TakePart().left(4).toInt(); // -999 to 9999; junk reads as 0
    const QByteArray text = input.Rest();

    CheckExtractBetween(start, end, offset, text);
    CheckIndexOfIgnoringCase(start, text);
    CheckSplits(end, text);
    CheckDollarHex(text);
    CheckResultCount(whole);
    return 0;
}
