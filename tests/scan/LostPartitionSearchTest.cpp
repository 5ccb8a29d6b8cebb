// The lost-partition search on the sparse disks of make-lost.sh, and its
// arithmetic (gaps, strides) on tables of cases.

#include "LostDisk.h"

#include "ntfs/BootSector.h"
#include "ntfs/MftRecord.h"
#include "support/TreeItem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace vexlo::test {
namespace {

using Gap = LostPartitionSearch::Gap;
constexpr int64_t kGap = 0x9FFFFF;

PartitionEntry partition(int64_t start, int64_t count)
{
    PartitionEntry p;
    p.startSector = start;
    p.sectorCount = count;
    return p;
}

// A partition that ends on the geometry's last sector.
PartitionEntry toEnd(int64_t start, int64_t D)
{
    return partition(start, D - start);
}

// ---- Arithmetic -------------------------------------------------------------

TEST(LostSearchGaps, OnlyGapsLargerThan0x9FFFFFAreSearched)
{
    const int64_t D = 40000000;
    struct Case {
        const char* what;
        QVector<PartitionEntry> known;
        QVector<Gap> gaps;
    } cases[] = {
        {"no partition: the whole disk", {}, {{0, D}}},
        {"first starts at 0x9FFFFF: no gap before", {toEnd(kGap, D)}, {}},
        {"first starts at 0xA00000: a gap before", {toEnd(kGap + 1, D)}, {{0, kGap}}},
        {"0x9FFFFF free sectors between: no gap", {partition(2048, 100), toEnd(2148 + kGap, D)}, {}},
        {"0xA00000 free sectors between: a gap", {partition(2048, 100), toEnd(2148 + kGap + 1, D)},
         {{2148, 2148 + kGap}}},
        {"overlapping partitions make no gap",
         {partition(2048, 30000000), toEnd(20000000, D)}, {}},
        {"a partition inside another leaves no gap behind it",
         {partition(2048, 35000000), partition(3000, 100), partition(20000000, 100), toEnd(35002048, D)}, {}},
        {"0x9FFFFF sectors after the last: no gap", {partition(2048, D - kGap - 2048)}, {}},
        {"0xA00000 sectors after the last: a gap", {partition(2048, D - kGap - 1 - 2048)},
         {{D - kGap - 1, D}}},
        {"the last runs past the geometry's end: no gap", {partition(2048, D + 5000)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LostPartitionSearch::FreeGaps(c.known, D), c.gaps) << c.what;
}

TEST(LostSearchGaps, WholeDiskStridesNeverWrap)
{
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(0), 0);
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(8388608), 0);  // a 4 GiB stick
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(kGap), 0);
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(kGap + 9998), 0);
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(kGap + 9999 * 5), 5);
    EXPECT_EQ(LostPartitionSearch::WholeDiskStrides(25157790), (25157790 - kGap) / 9999);
}

// ---- Gaps on a real disk -------------------------------------------------------

// K1 | 0x9FFFFF (L1) | K2 | 0xA00000 (L2) | K3 | 0x9FFFFF + 40000 (L3a L3b) | K4
TEST(LostSearchImages, FreeSpaceSearchesOnlyTheLargeGapsAndHopsBackwards)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-gaps.img")));
    ASSERT_EQ(disk.session.partitionList.size(), 4);
    LostPartitionSearch search = disk.search();
    search.SearchFreeSpace(0);

    EXPECT_EQ(search.knownPartitions.size(), 4);
    // L2 at the end of its gap, then L3b and, one hop below, L3a; L1's gap
    // of exactly 0x9FFFFF sectors is not searched.
    EXPECT_EQ(disk.scannedStarts(), (QVector<int64_t>{disk.start("L2"), disk.start("L3b"), disk.start("L3a")}));
    // L3b's backup boot sector sends the $MFT 100 clusters too far: its
    // record 0 was found below that place, where mkntfs put it.
    const ScannedVolume& l3b = disk.session.mft().ScannedVolumes.at(1);
    ASSERT_FALSE(l3b.mft.isEmpty());
    EXPECT_EQ(l3b.mft.first().startSector, disk.start("L3b") + 32);
    EXPECT_EQ(l3b.sectorsPerCluster, 8);
    EXPECT_EQ(disk.ui.status, QStringLiteral("从硬盘空闲空间寻找丢失分区完毕"));
    EXPECT_TRUE(disk.ui.log.contains(QStringLiteral("scan-range: 0 %1").arg(2 * kGap + 40000 - 1)));
    // Three windows in the last gap, one in the second, no forward search.
    EXPECT_LT(disk.counter->reads, 5 * 20000 + 100);
}

TEST(LostSearchImages, RowsComeSortedByStartWithTheirFiles)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-gaps.img")));
    disk.search().SearchLostPartitions(0);

    EXPECT_EQ(disk.session.volumesFrom, VolumesFrom::LostPartitionSearch);
    EXPECT_EQ(disk.captions(), (QStringList{QStringLiteral("恢复的分区1"), QStringLiteral("恢复的分区2"),
                                           QStringLiteral("恢复的分区3")}));
    const QStringList labels{QStringLiteral("L2"), QStringLiteral("L3a"), QStringLiteral("L3b")};
    ASSERT_EQ(disk.session.mft().ScannedVolumes.size(), 3);
    for (int r = 0; r < 3; ++r) {
        const QString label = labels.at(r);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(disk.cell(r, TreeColumn::PartitionStart), QString::number(disk.start(label)));
        EXPECT_EQ(disk.cell(r, TreeColumn::MftStart), QStringLiteral("32"));
        EXPECT_EQ(disk.cell(r, TreeColumn::SectorsPerCluster), QStringLiteral("8"));
        EXPECT_EQ(disk.cell(r, TreeColumn::ReadState), QStringLiteral("寻"));
        EXPECT_EQ(disk.cell(r, TreeColumn::FileSystem), QStringLiteral("NTFS"));
        EXPECT_EQ(disk.children(r), (QStringList{label + QStringLiteral("-dir"), label + QStringLiteral(".txt")}));
        // Row r and entry r describe the same volume.
        EXPECT_EQ(disk.session.mft().ScannedVolumes.at(r).partitionStartSector, disk.start(label));
    }
    EXPECT_EQ(disk.ui.status, QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
    EXPECT_EQ(disk.ui.page, 1);
}

// ---- The end of the disk and the whole disk ---------------------------------------

TEST(LostSearchImages, WholeDiskFindsTheEndByTheProbeAndTheRestByStrides)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-wide.img")));
    LostPartitionSearch search = disk.search();
    search.SearchFreeSpace(0);
    EXPECT_TRUE(disk.scannedStarts().isEmpty());  // both gaps are 0x9FFFFF or less
    search.SearchWholeDisk(0);

    // The probe past the geometry meets W3's backup boot sector on the
    // disk's last sector; the hop below finds W2; stride 200 lands on W1's
    // record 0, whose neighbours are W1E below and W1B after it.
    EXPECT_EQ(disk.scannedStarts(), (QVector<int64_t>{disk.start("W3"), disk.start("W2"), disk.start("W1"),
                                                      disk.start("W1E"), disk.start("W1B")}));
    // Stride 1465 lands on W3's record 0 as well: met twice, taken once.
    uint8_t sector[512];
    disk.session.reader().ReadSectorAt(kGap + 9999 * 1465, sector);
    EXPECT_TRUE(IsValidFileRecord(sector, 0, kDefaultMftRecordSize));
    EXPECT_EQ(disk.start("W3") + 31562, disk.session.drives().OpenPhysicalDrive(0)->sizeBytes() / 512);
    EXPECT_LT(disk.counter->reads, 200000);
}

TEST(LostSearchImages, EmptyRootsGetNoRowAndTheNumbersCloseUp)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-wide.img")));
    disk.search().SearchLostPartitions(0);

    // W1E lists nothing: its row went and so did its entry.
    EXPECT_EQ(disk.captions(), (QStringList{QStringLiteral("恢复的分区1"), QStringLiteral("恢复的分区2"),
                                           QStringLiteral("恢复的分区3"), QStringLiteral("恢复的分区4")}));
    const QStringList labels{QStringLiteral("W1"), QStringLiteral("W1B"), QStringLiteral("W2"), QStringLiteral("W3")};
    ASSERT_EQ(disk.session.mft().ScannedVolumes.size(), labels.size());
    for (int r = 0; r < labels.size(); ++r) {
        SCOPED_TRACE(labels.at(r).toStdString());
        EXPECT_EQ(disk.cell(r, TreeColumn::PartitionStart), QString::number(disk.start(labels.at(r))));
        EXPECT_EQ(disk.session.mft().ScannedVolumes.at(r).partitionStartSector, disk.start(labels.at(r)));
        EXPECT_EQ(disk.children(r), (QStringList{labels.at(r) + QStringLiteral("-dir"), labels.at(r) + QStringLiteral(".txt")}));
    }
    EXPECT_TRUE(disk.ui.statusHistory.contains(QStringLiteral("正在构建分区0的目录树")) ||
                disk.ui.statusHistory.contains(QStringLiteral("正在构建分区1的目录树")));
}

TEST(LostSearchImages, APartitionToTheTrueEndIsNoGapAndNoFind)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-fullend.img")));
    const LayoutVolume full = layoutVolume(disk.layout, QStringLiteral("FULL"));
    // The known volume's backup boot sector lies past the geometry's end.
    uint8_t sector[512];
    disk.session.reader().ReadSectorAt(full.start + full.sectors - 1, sector);
    ASSERT_TRUE(IsNtfsBootSector(sector));

    disk.search().SearchLostPartitions(0);
    EXPECT_EQ(disk.model.rowCount(), 0);
    EXPECT_TRUE(disk.session.mft().ScannedVolumes.isEmpty());
    // One boot sector test, the probe, the strides: no reversed gap read.
    EXPECT_LT(disk.counter->reads, 11000);
    EXPECT_EQ(disk.ui.status, QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
}

// ---- Forward from the start of a gap ------------------------------------------------

TEST(LostSearchImages, ForwardFindsBootSectorMftAndMirror)
{
    struct Case {
        const char* image;
        int64_t mftStart;  // column 5
    } cases[] = {
        {"lost-front.img", 32},     // boot sector at 2048
        {"lost-noboot.img", 32},    // boot sector zeroed: record 0 + record 5
        {"lost-mirror.img", 33600}, // mirror first: records 0 + 1, then the $MFT at cluster 4200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        LostDisk disk(fixturePath(QString::fromLatin1(c.image)));
        EXPECT_TRUE(disk.session.partitionList.isEmpty());
        disk.search().SearchLostPartitions(0);
        ASSERT_EQ(disk.captions(), QStringList{QStringLiteral("恢复的分区1")});
        EXPECT_EQ(disk.cell(0, TreeColumn::PartitionStart), QStringLiteral("2048"));
        EXPECT_EQ(disk.cell(0, TreeColumn::MftStart), QString::number(c.mftStart));
        EXPECT_EQ(disk.children(0), (QStringList{QStringLiteral("L-dir"), QStringLiteral("L.txt")}));
        // A window from the end, the way forward to the find, the probe;
        // the disk is smaller than 0x9FFFFF sectors, so no strides.
        EXPECT_LT(disk.counter->reads, 20000 + 2048 + 40 + 10000 + 200);
        EXPECT_GE(disk.counter->lowest, 0);
    }
}

// ---- Bounds ---------------------------------------------------------------------

TEST(LostSearchImages, AFindWithoutALengthDoesNotSendTheSearchBack)
{
    // L's $Bitmap is gone, so the length found with it is 0 and the next
    // place to look would be L's start, behind the find: the gap is left.
    LostDisk disk(fixturePath(QStringLiteral("lost-nobitmap.img")));
    disk.search().SearchLostPartitions(0);
    ASSERT_EQ(disk.captions(), QStringList{QStringLiteral("恢复的分区1")});
    EXPECT_EQ(disk.cell(0, TreeColumn::PartitionStart), QStringLiteral("2048"));
    EXPECT_EQ(disk.children(0), (QStringList{QStringLiteral("L-dir"), QStringLiteral("L.txt")}));
    // The window from the end, 2081 sectors forward, the probe, the strides.
    EXPECT_LT(disk.counter->reads, 20000 + 2081 + 10000 + 3 * 1467 + 200);
}

TEST(LostSearchImages, ADiskBeyond2To31SectorsKeepsItsProgressInRange)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-huge.img")));
    const uint64_t D = disk.session.drives().DiskSectorsFromGeometry(0);
    ASSERT_GT(D, uint64_t(INT_MAX));
    // Without a table the disk list shows H as the partition at sector 0;
    // searched as a disk whose volume nobody knows, the whole disk is a gap.
    ASSERT_EQ(disk.session.partitionList.size(), 1);
    EXPECT_EQ(disk.session.partitionList.first().startSector, 0);
    disk.session.partitionList.clear();
    LostPartitionSearch search = disk.search();
    search.SearchLostPartitions(0);
    // The gap {0, D} is longer than an int: the bar's range stops at INT_MAX.
    EXPECT_TRUE(disk.ui.log.contains(QStringLiteral("scan-range: 0 %1").arg(INT_MAX)));
    EXPECT_TRUE(disk.ui.log.contains(QStringLiteral("scan-range: 0 %1").arg((D - kGap) / 9999)));
    // H fills the disk: its backup boot sector ends the first window at once.
    ASSERT_EQ(disk.captions(), QStringList{QStringLiteral("恢复的分区1")});
    EXPECT_EQ(disk.cell(0, TreeColumn::PartitionStart), QStringLiteral("0"));
    EXPECT_EQ(disk.children(0), (QStringList{QStringLiteral("H-dir"), QStringLiteral("H.txt")}));
    EXPECT_LT(disk.counter->reads, int64_t(10 + 10000 + 3 * ((D - kGap) / 9999) + 200));
}

TEST(LostSearchImages, AnEmpty4GiBStickEndsAfterABoundedNumberOfReads)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("stick.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(int64_t(4) * 1000 * 1000 * 1000));  // sparse
    }
    LostDisk disk(image);
    EXPECT_LE(disk.session.drives().DiskSectorsFromGeometry(0), uint64_t(kGap));
    disk.search().SearchLostPartitions(0);
    EXPECT_EQ(disk.model.rowCount(), 0);
    // One backward window, one forward reach, the probe as far as the
    // drive goes (nothing is read past its end); no strides.
    const int64_t driveSectors = int64_t(4) * 1000 * 1000 * 1000 / 512;
    const int64_t geometry = int64_t(disk.session.drives().DiskSectorsFromGeometry(0));
    EXPECT_EQ(disk.counter->reads, 20000 + 6391456 + (driveSectors - geometry));
    EXPECT_EQ(disk.ui.status, QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
}

TEST(LostSearchImages, ABackwardWindowEndsAtSectorZero)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("tiny.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(int64_t(16065 + 100) * 512));  // one cylinder and a bit
    }
    LostDisk disk(image);
    ASSERT_EQ(disk.session.drives().DiskSectorsFromGeometry(0), 16065u);
    LostPartitionSearch search = disk.search();
    search.SearchFreeSpace(0);
    // Sectors 16065 down to 0, then the forward reach up to the drive's end.
    EXPECT_EQ(disk.counter->reads, 16066 + 16165);
    EXPECT_GE(disk.counter->lowest, 0);
}

TEST(LostSearchImages, IsNewVolumeIgnoresTheDiskAndRefusesKnownAndFoundStarts)
{
    LostDisk disk(fixturePath(QStringLiteral("lost-wide.img")));
    LostPartitionSearch search = disk.search();
    search.SearchFreeSpace(0);  // fills knownPartitions
    const int64_t w1 = disk.start("W1");
    EXPECT_TRUE(search.IsNewVolume(0, w1, w1 + 32));
    EXPECT_TRUE(search.IsNewVolume(17, w1, w1 + 32));
    EXPECT_FALSE(search.IsNewVolume(0, w1, w1 + 34));     // record 1 is no record 0
    EXPECT_FALSE(search.IsNewVolume(0, w1, -1));          // nothing is read there
    const int64_t k2 = disk.start("K2");
    EXPECT_FALSE(search.IsNewVolume(0, k2, k2 + 32));     // a known partition
    disk.session.mft().ScannedVolumes.append({w1, 8, {}});
    EXPECT_FALSE(search.IsNewVolume(0, w1, w1 + 32));     // already found
}

} // namespace
} // namespace vexlo::test
