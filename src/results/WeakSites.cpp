#include "results/WeakSites.h"

#include "util/RegularFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

// The text of the shipped list (DefaultWeakSites.txt), built into the program by CMake.
extern const char DefaultWeakSitesText[];

namespace {

// The reasons kept one by one; the rest are counted.
constexpr int SkippedShown = 5;

class TSkipNotes {
public:
    void Add(QString Reason)
    {
        if (FNotes.size() < SkippedShown)
            FNotes.append(std::move(Reason));
        else
            ++FMore;
    }
    QStringList Notes() const
    {
        QStringList notes = FNotes;
        if (FMore > 0) notes.append(QStringLiteral("%1 more lines passed over").arg(FMore));
        return notes;
    }

private:
    QStringList FNotes;
    int FMore = 0;
};

bool IsHostCharacter(QChar Char) { return Char.isLetterOrNumber() || Char == u'-' || Char == u'.' || Char == u'_'; }

} // namespace

TResult<QByteArray> WeakSiteEntryHost(const QString& Entry)
{
    QString text = Entry.trimmed();
    if (text.contains(QLatin1String("://"))) return HostOfAddress(text);
    if (text.startsWith(QLatin1String("*."))) text = text.mid(2);
    while (text.endsWith(u'.')) text.chop(1);
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), IsHostCharacter);
    // toAce checks the labels of an international name and gives its ASCII form in lower case.
    const QByteArray host = plain ? QUrl::toAce(text) : QByteArray();
    if (host.isEmpty() || host.startsWith('.') || host.contains(".."))
        return TResult<QByteArray>::Failure(QStringLiteral("\"%1\" is not a host name").arg(Entry.trimmed().left(80)));
    return TResult<QByteArray>::Success(host.toLower());
}

TWeakSiteList TWeakSiteList::Parse(QByteArrayView Text)
{
    TWeakSiteList list;
    TSkipNotes skipped;
    qsizetype lineNumber = 0;
    for (qsizetype begin = 0; begin < Text.size();) {
        qsizetype end = Text.indexOf('\n', begin);
        if (end < 0) end = Text.size();
        ++lineNumber;
        QByteArrayView line = Text.sliced(begin, end - begin);
        begin = end + 1;
        if (const qsizetype comment = line.indexOf('#'); comment >= 0) line = line.first(comment);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString entry = utf8(line);
        if (utf8.hasError()) {
            skipped.Add(QStringLiteral("line %1 is not UTF-8 text").arg(lineNumber));
            continue;
        }
        const TResult<QByteArray> host = WeakSiteEntryHost(entry);
        if (!host) {
            skipped.Add(QStringLiteral("line %1: %2").arg(lineNumber).arg(host.ErrorText));
            continue;
        }
        list.FHosts.insert(*host);
    }
    list.Skipped = skipped.Notes();
    return list;
}

std::shared_ptr<const TWeakSiteList> TWeakSiteList::Default()
{
    static const std::shared_ptr<const TWeakSiteList> Shipped = [] {
        auto list =
            std::make_shared<TWeakSiteList>(Parse(QByteArrayView(DefaultWeakSitesText, qstrlen(DefaultWeakSitesText))));
        list->Source = QStringLiteral("the weak-site list that ships with the program");
        return list;
    }();
    return Shipped;
}

bool TWeakSiteList::Matches(QByteArrayView Host) const
{
    // The host, then each domain it lies in: "a.b.reddit.com", "b.reddit.com", "reddit.com", "com".
    while (!Host.isEmpty()) {
        if (FHosts.contains(QByteArray::fromRawData(Host.data(), Host.size()))) return true;
        const qsizetype dot = Host.indexOf('.');
        if (dot < 0) return false;
        Host = Host.sliced(dot + 1);
    }
    return false;
}

int TWeakSiteList::WeakSpotCount(const TTopResults& Top) const
{
    int count = 0;
    for (const TTopResult& result : Top.Items)
        if (Matches(result.Host)) ++count;
    return count;
}

QString TopResultsToolTip(const TTopResults& Top, const TWeakSiteList& List, const QByteArray& Keyword,
                          bool ForWeakSpots)
{
    const int count = ForWeakSpots ? List.WeakSpotCount(Top) : TitleMissCount(Top, Keyword);
    QStringList lines;
    if (Top.Items.empty())
        lines << QStringLiteral("The answer listed no result that could be read, so there is no count.");
    else
        lines << (ForWeakSpots ? QStringLiteral("Weak Spots: %1 of the top %2 results are on weak sites.")
                               : QStringLiteral("Title Misses: %1 of the top %2 titles lack a word of the keyword."))
                     .arg(count)
                     .arg(Top.Items.size())
              << SignalBandWord(SignalBand(count)) + QLatin1Char('.');
    const QStringList words = KeywordWords(Keyword);
    for (size_t i = 0; i < Top.Items.size(); ++i) {
        const TTopResult& result = Top.Items[i];
        QString line = QStringLiteral("%1. %2").arg(i + 1).arg(ShownHost(result.Host));
        if (List.Matches(result.Host)) line += QStringLiteral("  [weak site]");
        if (!ForWeakSpots && !TitleHoldsWords(result.Title, words))
            line += QStringLiteral("  [title misses: %1]").arg(QString::fromUtf8(result.Title).left(80));
        lines << line;
    }
    for (const QString& skipped : Top.Skipped) lines << QStringLiteral("Passed over: %1.").arg(skipped);
    if (ForWeakSpots) {
        lines << QStringLiteral("Weak sites from %1 (%2 hosts).").arg(List.Source).arg(List.HostCount());
        for (const QString& skipped : List.Skipped) lines << QStringLiteral("In the list: %1.").arg(skipped);
    }
    return lines.join(QLatin1Char('\n'));
}

std::shared_ptr<const TWeakSiteList> LoadWeakSites(const QString& Folder)
{
    const QString path = Folder + QLatin1String(WeakSiteFileName);
    if (Folder.isEmpty() || !EntryExists(path)) return TWeakSiteList::Default();
    QFile file;
    const FileResult opened = OpenProgramFileForReading(file, path);
    QByteArray text;
    if (opened) text = file.read(MaxWeakSiteFileBytes + 1);
    if (!opened || file.error() != QFileDevice::NoError) {
        auto fallback = std::make_shared<TWeakSiteList>(*TWeakSiteList::Default());
        fallback->Skipped.prepend(QStringLiteral("%1; the shipped list is used instead")
                                      .arg(opened ? CannotReadFileText(path, file.errorString()) : opened.ErrorText));
        return fallback;
    }
    const bool cut = text.size() > MaxWeakSiteFileBytes;
    if (cut) text.truncate(text.lastIndexOf('\n', MaxWeakSiteFileBytes) + 1);
    auto list = std::make_shared<TWeakSiteList>(TWeakSiteList::Parse(text));
    list->Source = path;
    if (cut)
        list->Skipped.prepend(
            QStringLiteral("only the first %1 of the file were read").arg(ByteSizeText(MaxWeakSiteFileBytes)));
    return list;
}
