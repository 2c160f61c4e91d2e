// The packed form of a volume file's entries: offsets kept in their low bytes with the crossings of
// that range noted apart, volumes in 4 bytes with the rare big or negative ones kept apart. Offsets
// are tested with one byte for the low part, so that the crossings a file of several GiB makes
// with four bytes show with a few hundred.

#include "keywords/VolumeImport.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<uint64_t>)
Q_DECLARE_METATYPE(std::vector<int64_t>)

class TestVolumeEntries : public QObject {
    Q_OBJECT

private slots:
    void OffsetsKeepTheirHighPart_data()
    {
        QTest::addColumn<std::vector<uint64_t>>("Offsets");
        QTest::newRow("within the low range") << std::vector<uint64_t>{0, 1, 200, 255};
        QTest::newRow("crossing once") << std::vector<uint64_t>{10, 255, 256, 300, 511};
        QTest::newRow("landing on multiples") << std::vector<uint64_t>{256, 512, 768, 768, 1024};
        QTest::newRow("one step over several ranges") << std::vector<uint64_t>{3, 1000, 1001, 70000, 70000};
        QTest::newRow("repeated offsets at a crossing") << std::vector<uint64_t>{255, 256, 256, 256, 257};
        QTest::newRow("starting high") << std::vector<uint64_t>{5000, 5001, 6000};
    }
    void OffsetsKeepTheirHighPart()
    {
        QFETCH(std::vector<uint64_t>, Offsets);
        TPackedOffsets<uint8_t> packed;
        for (const uint64_t offset : Offsets) packed.push_back(offset);
        QCOMPARE(packed.size(), Offsets.size());
        for (size_t i = 0; i < Offsets.size(); ++i) QCOMPARE(packed[i], Offsets[i]);
    }

    void VolumesKeepTheirValue_data()
    {
        QTest::addColumn<std::vector<int64_t>>("Volumes");
        QTest::newRow("small") << std::vector<int64_t>{0, 1, 1300, 4294967294};
        QTest::newRow("the largest 4-byte value and above")
            << std::vector<int64_t>{4294967295, 7, 4294967296, 9, 1'000'000'000'000'000'000};
        QTest::newRow("below zero") << std::vector<int64_t>{-1, 5, INT64_MIN, 6};
        QTest::newRow("all big") << std::vector<int64_t>{INT64_MAX, 4294967295, 5'000'000'000};
    }
    void VolumesKeepTheirValue()
    {
        QFETCH(std::vector<int64_t>, Volumes);
        TVolumeEntries entries;
        for (size_t i = 0; i < Volumes.size(); ++i) entries.Append(QByteArray::number(qulonglong(i)), Volumes[i]);
        QCOMPARE(entries.size(), Volumes.size());
        size_t index = 0;
        for (const TVolumeEntry& entry : entries) {
            QCOMPARE(entry.Keyword, QByteArray::number(qulonglong(index)));
            QCOMPARE(entry.Volume, Volumes[index]);
            ++index;
        }
    }

    // The block of keywords is kept larger than its content: a keyword handed over as the first
    // entry, appends after it, and a copy of the entries appended to must each keep their own text.
    void KeywordsStayApartFromTheBlocksTail()
    {
        TVolumeEntries entries;
        entries.Append(QByteArray(70'000, 'k'), 1);
        entries.Append(QByteArrayView("second"), 2);
        entries.Append(QByteArrayView(""), 3);
        TVolumeEntries copy = entries;
        copy.Append(QByteArrayView("only in the copy"), 4);
        entries.Append(QByteArrayView("only in the first"), 5);
        QCOMPARE(entries.size(), size_t(4));
        QCOMPARE(copy.size(), size_t(4));
        QCOMPARE(entries.KeywordAt(0), QByteArray(70'000, 'k'));
        QCOMPARE(entries.KeywordAt(1), QByteArrayView("second"));
        QCOMPARE(entries.KeywordAt(2), QByteArrayView(""));
        QCOMPARE(entries.KeywordAt(3), QByteArrayView("only in the first"));
        QCOMPARE(copy.KeywordAt(3), QByteArrayView("only in the copy"));
        QCOMPARE(copy.VolumeAt(3), int64_t(4));
        entries.clear();
        QVERIFY(entries.empty());
        entries.Append(QByteArrayView("again"), 6);
        QCOMPARE(entries[0].Keyword, QByteArray("again"));
    }
};

QTEST_GUILESS_MAIN(TestVolumeEntries)
#include "TestVolumeEntries.moc"
