#include "results/KeywordScore.h"

#include <QStringView>

#include <limits>

namespace {

bool IsDigit(QChar Char) { return Char >= QLatin1Char('0') && Char <= QLatin1Char('9'); }

bool IsGroupSeparator(QChar Char)
{
    return Char == QLatin1Char(',') || Char == QLatin1Char('.') || Char == QLatin1Char(' ') || Char == QChar(0x00A0) ||
           Char == QChar(0x202F) || Char == QLatin1Char('\'');
}

// Adds a digit to Value; false when the number no longer fits.
bool AddDigit(int64_t& Value, int Digit)
{
    if (Value > (std::numeric_limits<int64_t>::max() - Digit) / 10) return false;
    Value = Value * 10 + Digit;
    return true;
}

} // namespace

std::optional<int64_t> ReadCount(const QByteArray& Text)
{
    // The first run of digits, with the separators that stand between digits.
    qsizetype i = 0;
    while (i < Text.size() && !(Text[i] >= '0' && Text[i] <= '9')) ++i;
    if (i == Text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c >= '0' && c <= '9') {
            if (!AddDigit(value, c - '0')) return std::nullopt;
            continue;
        }
        const bool separator = c == ',' || c == '.' || c == ' ' || c == '\'';
        if (!separator || i + 1 >= Text.size() || !(Text[i + 1] >= '0' && Text[i + 1] <= '9')) break;
    }
    return value;
}

std::optional<int64_t> ParseVolume(QStringView Text)
{
    Text = Text.trimmed();
    if (Text.isEmpty()) return std::nullopt;
    int64_t value = 0;
    QChar separator;
    int groupDigits = 0; // digits since the start or the last separator
    bool grouped = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (IsDigit(c)) {
            if (!AddDigit(value, c.unicode() - '0')) return std::nullopt;
            ++groupDigits;
            continue;
        }
        if (!IsGroupSeparator(c)) return std::nullopt;
        // One kind of separator; the first group has 1 to 3 digits, every later one exactly 3.
        if (grouped ? (c != separator || groupDigits != 3) : (groupDigits < 1 || groupDigits > 3)) return std::nullopt;
        separator = c;
        grouped = true;
        groupDigits = 0;
    }
    if (groupDigits == 0 || (grouped && groupDigits != 3)) return std::nullopt;
    return value;
}

TKgrBand TKgr::Band() const
{
    // Exact comparisons in whole numbers: AllInTitle / Volume < 1/4, <= 1.
    if (AllInTitle * 4 < Volume) return TKgrBand::Easy;
    if (AllInTitle <= Volume) return TKgrBand::Possible;
    return TKgrBand::Competitive;
}

QByteArray TKgr::Text() const { return QByteArray::number(Ratio(), 'f', 2); }

std::optional<TKgr> ComputeKgr(const QByteArray& AllInTitleText, int64_t Volume)
{
    if (Volume <= 0) return std::nullopt;
    const std::optional<int64_t> count = ReadCount(AllInTitleText);
    // Large enough counts would overflow the band's arithmetic; no real count comes near.
    if (!count || *count > std::numeric_limits<int64_t>::max() / 4) return std::nullopt;
    return TKgr{*count, Volume};
}

QString KgrBandWord(TKgrBand Band)
{
    switch (Band) {
    case TKgrBand::Easy: return QStringLiteral("easy");
    case TKgrBand::Possible: return QStringLiteral("possible");
    case TKgrBand::Competitive: return QStringLiteral("competitive");
    case TKgrBand::OutsideMethod: return QStringLiteral("outside the method");
    }
    return {};
}

QString KgrToolTip(const TKgr& Kgr)
{
    QString tip;
    switch (Kgr.Band()) {
    case TKgrBand::Easy:
        tip = QStringLiteral("KGR below 0.25: a new page should rank in the top 100 soon after it is indexed.");
        break;
    case TKgrBand::Possible: tip = QStringLiteral("KGR from 0.25 to 1: ranking is possible."); break;
    case TKgrBand::Competitive: tip = QStringLiteral("KGR above 1: the keyword is competitive."); break;
    case TKgrBand::OutsideMethod: break; // Band() is one of the three
    }
    tip += QStringLiteral("\n%1 allintitle results / %2 searches a month").arg(Kgr.AllInTitle).arg(Kgr.Volume);
    if (Kgr.AboveVolumeLimit())
        tip = QStringLiteral("Outside the method: not counted as easy.\n") + tip +
              QStringLiteral("\nThe volume is above %1 searches a month: the ratio is not meant for it.")
                  .arg(KgrVolumeLimit);
    return tip;
}

uint32_t KgrBandTint(TKgrBand Band)
{
    switch (Band) {
    case TKgrBand::Easy: return 0xcff0cf;          // pale green
    case TKgrBand::Possible: return 0xffe9b8;      // pale amber
    case TKgrBand::Competitive: return 0xf8cccc;   // pale red
    case TKgrBand::OutsideMethod: return 0xe0e0e0; // pale grey: no verdict
    }
    return 0xffffff;
}

uint32_t KgrBandColour(TKgrBand Band)
{
    switch (Band) {
    case TKgrBand::Easy: return 0x1e9e3c;
    case TKgrBand::Possible: return 0xe08a00;
    case TKgrBand::Competitive: return 0xd02a2a;
    case TKgrBand::OutsideMethod: return 0x8c8c8c;
    }
    return 0x808080;
}
