// The text files users hand the program: a keyword import file (its lines appended as rows, as
// the import does after reading the file) and sett.dat (each line read as a delay value).

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "keywords/DelaySettings.h"
#include "keywords/KeywordModel.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

namespace {

void CheckLines(const QByteArray& Text, const QByteArrayList& Lines)
{
    for (const QByteArray& line : Lines)
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n') && !line.contains('\0'));
    const QByteArray joined = JoinTextLines(Lines);
    FUZZ_CHECK(NormalizeLineEnds(Text) == joined);
    FUZZ_CHECK(SplitTextLines(joined) == Lines);
}

void CheckKeywordRows(const QByteArrayList& Lines)
{
    TKeywordModel model;
    const int added = model.AppendKeywords(Lines);
    FUZZ_CHECK(added == model.RowCount());
    int row = 0;
    for (const QByteArray& line : Lines) {
        if (IsBlank(line)) continue;
        FUZZ_CHECK(row < added && model.CellText(row, TKeywordModel::colKeyword) == line);
        ++row;
    }
    FUZZ_CHECK(row == added);
}

bool IsPlainDecimal(const QByteArray& Line)
{
    return !Line.isEmpty() && Line.size() <= 9 &&
           std::all_of(Line.begin(), Line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckDelayLine(const QByteArray& Line)
{
    const std::optional<int32_t> value = ParseDelayLine(Line);
    if (IsPlainDecimal(Line)) FUZZ_CHECK(value == Line.toInt());
    // What the program writes back reads as the same value.
    if (value) FUZZ_CHECK(ParseDelayLine(QByteArray::number(*value)) == value);
}

} // namespace

int FuzzKeywordFiles(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray text = input.Rest();
    const QByteArrayList lines = SplitTextLines(text);
    CheckLines(text, lines);
    CheckKeywordRows(lines);
    for (const QByteArray& line : lines) CheckDelayLine(line);
    return 0;
}
