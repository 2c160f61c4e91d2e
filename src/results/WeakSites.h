#pragma once
// The list of weak sites: forums, Q&A, social and user-generated sites, whose pages on the first
// result page tell that a keyword is within reach. A plain text file, one host a line, "#" starts a
// comment; a host stands for itself and every subdomain ("reddit.com" covers "old.reddit.com"),
// so "*.reddit.com" means the same as "reddit.com". The list that ships with the program is built
// in; weak-sites.txt in the per-user data folder, when present, replaces it.

#include "results/TopResults.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

inline constexpr char WeakSiteFileName[] = "weak-sites.txt";
// More of a weak-site file is not read: a list of 100,000 hosts takes about 2 MiB.
constexpr qint64 MaxWeakSiteFileBytes = 8 * 1024 * 1024;

class TWeakSiteList {
public:
    // Reads the text of a list. Lines that name no host are passed over, each with its reason in
    // Skipped (the first few, then how many more).
    static TWeakSiteList Parse(QByteArrayView Text);
    // The list that ships with the program.
    static std::shared_ptr<const TWeakSiteList> Default();

    // Host (as TTopResult keeps it) or one of the domains it lies in is on the list.
    bool Matches(QByteArrayView Host) const;
    // "Weak Spots": how many of the results stand on listed hosts.
    int WeakSpotCount(const TTopResults& Top) const;
    qsizetype HostCount() const { return FHosts.size(); }

    QString Source;      // for people: which list this is
    QStringList Skipped; // why lines or the file were not taken

private:
    QSet<QByteArray> FHosts;
};

// What a signal cell's tooltip says: the count and its band, the hosts of the top results in order
// with the weak ones marked (for Title Misses also the titles that lack a word), why results were
// passed over, and which weak-site list counted them and what it passed over.
QString TopResultsToolTip(const TTopResults& Top, const TWeakSiteList& List, const QByteArray& Keyword,
                          bool ForWeakSpots);

// The list to use: weak-sites.txt in Folder when present, read without following a link or
// waiting on a FIFO and at most MaxWeakSiteFileBytes of it; else, and when that file cannot be
// read (the reason then in Skipped), the shipped list.
std::shared_ptr<const TWeakSiteList> LoadWeakSites(const QString& Folder);
// The host as a list entry names it: "Reddit.COM.", "*.reddit.com", "https://reddit.com/r/x" and
// "bücher.de" give the host as TTopResult keeps it; a failure, with the reason in ErrorText, for a
// line that names none.
TResult<QByteArray> WeakSiteEntryHost(const QString& Entry);
