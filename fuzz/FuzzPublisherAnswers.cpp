// What the publisher's servers send: the three news answers (list, latest code, details) as the
// program trims and parses them, and the update descriptor with the version compare.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "publisher/IniFile.h"
#include "publisher/NewsProtocol.h"
#include "publisher/UpdateCheck.h"
#include "util/UUtils.h"

namespace {

const char RecordSeparator = '\xAF';

void CheckNewsList(const QByteArray& Answer)
{
    QByteArrayList records{"kept"};
    ParseNewsList(Answer, records);
    FUZZ_CHECK(records.value(0) == "kept"); // the list is appended to
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QByteArray& record = records[i];
        FUZZ_CHECK(!record.isEmpty() && record != "OK" && !record.contains(RecordSeparator));
        const TNewsRecord news = SplitNewsRecord(record);
        FUZZ_CHECK(!news.Id.contains('^') && !news.Title.contains('^') && !news.Published.contains('^'));
        FUZZ_CHECK(news.Id.size() + news.Title.size() + news.Published.size() <= record.size());
        BytesToDisplay(news.Title);
    }
}

void CheckAnswer(const QByteArray& Answer)
{
    const bool ok = IsSuccessfulAnswer(Answer);
    const QString listWarning = NewsWarningFor(TNewsRequestKind::List, Answer);
    const QString detailsWarning = NewsWarningFor(TNewsRequestKind::Details, Answer);
    FUZZ_CHECK(!ok || (listWarning.isEmpty() && detailsWarning.isEmpty()));
    if (!ok) return;
    CheckNewsList(Answer);
    const TLatestCode latest = ParseLatestCode(Answer);
    FUZZ_CHECK(!latest.Code.contains('^') && !latest.Title.contains('^'));
    const QByteArray html = ParseNewsDetails(Answer);
    FUZZ_CHECK(html.size() <= Answer.size());
    BytesToDisplay(html);
}

void CheckUpdateDescriptor(const QByteArray& IniText)
{
    const TUpdateDescriptor descriptor = ReadUpdateDescriptor(IniText);
    const TIniFile ini = TIniFile::FromText(IniText);
    FUZZ_CHECK(descriptor.Version == ini.ReadString("application", "VERSION"));
    const float remote = RemoteVersionNumber(descriptor.Version);
    FUZZ_CHECK(remote == remote); // "nan" is not a number either: it counts as 0
    const bool newer = IsNewerVersion(descriptor.Version, "2.0");
    FUZZ_CHECK(!newer || remote > 2.0f);
    LocalVersionNumber(descriptor.Name);
}

} // namespace

int FuzzPublisherAnswers(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray whole = input.Rest();
    CheckAnswer(TrimBlanks(whole));
    CheckUpdateDescriptor(whole);
    return 0;
}
