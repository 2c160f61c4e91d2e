// Every file of the fuzz corpora (and of the fixture folders that seed them) through its target's
// entry function, so that the seeds and every reproducer added to fuzz/corpus/<target>/ run in the
// normal build too. A broken property aborts
// the program with a message naming it, and QTest names the row it was replaying.

#include "FuzzTargets.h"
#include "TestData.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFuzzReplay : public QObject {
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestFuzzReplay::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    const QDir corpora(QStringLiteral(VANTOREL_FUZZ_CORPUS));
    for (int t = 0; t < int(std::size(FuzzTargets)); ++t) {
        const TFuzzTarget& target = FuzzTargets[t];
        const QDir corpus(corpora.filePath(QLatin1String(target.Name)));
        const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), qPrintable(corpus.path() + QStringLiteral(" holds no seeds")));
        for (const QString& file : files)
            QTest::addRow("%s/%s", target.Name, qPrintable(file)) << t << corpus.filePath(file);
        if (!target.Fixtures) continue;
        const QDir fixtures(TestDataPath(QLatin1String(target.Fixtures)));
        for (const QString& file : fixtures.entryList(QDir::Files, QDir::Name))
            QTest::addRow("%s/fixture %s", target.Name, qPrintable(file)) << t << fixtures.filePath(file);
    }
}

void TestFuzzReplay::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The library hands its targets a buffer of exactly the input's size; so does the replay.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    QCOMPARE(FuzzTargets[target].Entry(input.data(), input.size()), 0);
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "TestFuzzReplay.moc"
