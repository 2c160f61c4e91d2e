// Not a test: shows the main window with keywords whose plain answers listed their top results,
// so that the grid has its Weak Spots and Title Misses columns, and saves a picture of it
// (weak-spots-grid.png) into the folder given as the first argument, for a check by eye; prints
// one cell's tooltip. Run it under Xvfb.
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Weak of the ten hosts on weak sites, Misses of the ten titles without the keyword's words.
std::shared_ptr<const TTopResults> TopOf(const QByteArray& Keyword, int Weak, int Misses)
{
    static const QByteArrayList WeakHosts = {"www.reddit.com",    "www.quora.com",   "medium.com",
                                             "www.pinterest.com", "www.youtube.com", "stackoverflow.com",
                                             "www.facebook.com"};
    auto top = std::make_shared<TTopResults>();
    for (int rank = 0; rank < 10; ++rank) {
        const QByteArray host =
            rank < Weak ? WeakHosts[rank % WeakHosts.size()] : "www.shop" + QByteArray::number(rank) + ".example";
        top->Items.push_back({host, rank < Misses ? QByteArray("Something else entirely") : Keyword + " guide"});
    }
    return top;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir programFolder;
    SetExecutableFolder(programFolder.path());

    TfrmMain window;
    window.resize(1280, 520);
    window.show();
    QTest::qWait(300);
    struct TRow {
        const char* Keyword;
        const char* Total;
        const char* AllInTitle;
        int64_t Volume;
        int Weak;
        int Misses;
    };
    const TRow rows[] = {
        {"red running shoes", "48,200,000", "41,300", 9900, 1, 0},
        {"best trail shoes for flat feet", "2,310,000", "38", 170, 5, 4},
        {"how to clean suede shoes at home", "12,700,000", "112", 240, 4, 2},
        {"shoe stretcher review", "903,000", "61", 90, 3, 3},
        {"waterproof hiking boots women", "5,870,000", "2,480", 1300, 2, 1},
        {"vegan leather sneakers uk", "1,120,000", "19", 110, 6, 7},
        {"barefoot shoes knee pain", "688,000", "44", 210, 3, 5},
        {"nike air max", "310,000,000", "1,900,000", 246000, 0, 0},
    };
    TKeywordModel& model = *window.FKeywords;
    QByteArrayList keywords;
    for (const TRow& row : rows) keywords.append(row.Keyword);
    model.AppendKeywords(keywords);
    std::vector<std::pair<int, int64_t>> volumes;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        model.SetSubItem(i, int(TResultColumnId::Total), rows[i].Total);
        model.SetSubItem(i, int(TResultColumnId::AllInTitle), rows[i].AllInTitle);
        model.SetCellResult(i, int(TResultColumnId::Total), {TCellOutcome::Counted, 200, {}});
        model.SetCellResult(i, int(TResultColumnId::AllInTitle), {TCellOutcome::Counted, 200, {}});
        model.SetTopResults(i, TopOf(rows[i].Keyword, rows[i].Weak, rows[i].Misses));
        volumes.emplace_back(i, rows[i].Volume);
    }
    model.SetVolumes(volumes);
    QTest::qWait(500);
    const QString path = folder + QStringLiteral("/weak-spots-grid.png");
    const bool saved = window.grab().save(path);
    std::printf("%s\n%s\n", qPrintable(path),
                qPrintable(model.index(1, TKeywordModel::colWeakSpots).data(Qt::ToolTipRole).toString()));
    return saved ? 0 : 1;
}
