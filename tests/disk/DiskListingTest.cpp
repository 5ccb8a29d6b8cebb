#include "disk/DiskListing.h"
#include "disk/VolumeLabel.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

using namespace vexlo;
using vexlo::test::fixturePath;

namespace {

DiskListing listImages(const QStringList& paths, const MountTable& mounts = MountTable())
{
    DriveTable drives;
    drives.setPaths(paths);
    drives.refresh();
    return ListDisks(drives, mounts, mounts);
}

struct Row {
    int64_t start;
    int64_t count;
    const char* label;
};

void expectPartitions(const DiskListing& listing, const std::vector<Row>& rows)
{
    ASSERT_EQ(listing.partitionList.size(), int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const PartitionEntry& p = listing.partitionList[int(i)];
        EXPECT_EQ(p.startSector, rows[i].start) << i;
        EXPECT_EQ(p.sectorCount, rows[i].count) << i;
        EXPECT_EQ(p.volumeLabel, QString::fromUtf8(rows[i].label)) << i;
        EXPECT_TRUE(p.driveLetter.isEmpty()) << i;
    }
}

QString padded(const QString& head, int64_t count)
{
    return head + QString(151, ' ') + '-' + QString::number(count);
}

} // namespace

TEST(DiskListing, MasterBootRecordWithExtendedChain)
{
    const DiskListing listing = listImages({fixturePath("mbr.img")});
    // Table order: entry 1, the chain where entry 2 stands, then entry 3.
    // Each logical start is its own boot record's sector plus 2048.
    expectPartitions(listing, {{2048, 20480, "SYSVOL"},
                               {24576, 36864, "MY"},  // "MY DISK": the FAT label stops at the first blank
                               {63488, 18432, "FAT16VOL"},
                               {83968, 18432, "ABCDEFGHIJK"},
                               {102400, 20480, "本地磁盘"}});  // NTFS without a label
    EXPECT_TRUE(listing.assignedLetters.isEmpty());
    ASSERT_EQ(listing.diskList.size(), 1);
    EXPECT_EQ(listing.diskList[0].diskNumber, 0);
    EXPECT_EQ(listing.diskList[0].sectorCount, 8 * 16065);  // 64 MiB holds 8 whole cylinders
    EXPECT_EQ(listing.diskRows, QStringList({padded("disk0:    SYSVOL 10.00MB", 20480),
                                             padded("disk0:    MY 18.00MB", 36864),
                                             padded("disk0:    FAT16VOL 9.00MB", 18432),
                                             padded("disk0:    ABCDEFGHIJK 9.00MB", 18432),
                                             padded("disk0:    本地磁盘 10.00MB", 20480),
                                             "物理盘0 62.75MB"}));
}

TEST(DiskListing, GuidEntriesFromOneOn)
{
    // Entries 0, 1 and 2 are in use; entry 0 is never examined, and a
    // GUID count is last LBA − first LBA.
    expectPartitions(listImages({fixturePath("gpt.img")}), {{22528, 20479, "GPTNTFS"}, {43008, 20479, ""}});
    // Entry 1 has first LBA = last LBA: the walk ends before entry 2.
    const DiskListing gap = listImages({fixturePath("gpt-gap.img")});
    EXPECT_TRUE(gap.partitionList.isEmpty());
    EXPECT_EQ(gap.diskRows, QStringList({"物理盘0 62.75MB"}));
}

TEST(DiskListing, PartitionsOfEightMiBOrLessAreHidden)
{
    const DiskListing listing = listImages({fixturePath("boundary.img")});
    expectPartitions(listing, {{18432, 16385, ""}});
    EXPECT_EQ(listing.diskRows.first(), padded("disk0:    本地磁盘 8.00MB", 16385));
}

TEST(DiskListing, DrivesZeroAndTwoWithOneMissing)
{
    // Drive 0 has no 55 AA mark: no partitions, but a physical-drive row.
    const DiskListing listing =
        listImages({fixturePath("blank.img"), fixturePath("no-such-drive.img"), fixturePath("boundary.img")});
    ASSERT_EQ(listing.partitionList.size(), 1);
    EXPECT_EQ(listing.partitionList[0].diskNumber, 2);
    ASSERT_EQ(listing.diskList.size(), 2);
    EXPECT_EQ(listing.diskList[0].diskNumber, 0);
    EXPECT_EQ(listing.diskList[1].diskNumber, 2);
    EXPECT_EQ(listing.drivesOpened, 2);
    EXPECT_EQ(listing.diskRows,
              QStringList({padded("disk2:    本地磁盘 8.00MB", 16385), "物理盘0 15.69MB", "物理盘2 15.69MB"}));
}

TEST(DiskListing, RowTextsTakeDiskTextInOnePass)
{
    EXPECT_EQ(PartitionRowText(0, "(C:)", "本地磁盘", 209715200),
              padded("disk0:(C:)本地磁盘 100.00GB", 209715200));
    // The letter at characters 7-8 and the caption at 10-19 hold for one-digit drives.
    const QString row = PartitionRowText(3, "(E:)", "DATA", 40000);
    EXPECT_EQ(row.mid(7, 2), QStringLiteral("E:"));
    EXPECT_EQ(row, padded("disk3:(E:)DATA 19.53MB", 40000));
    // A label that looks like a placeholder stays as it is.
    EXPECT_EQ(PartitionRowText(1, "    ", "%4%5%1", 20000), padded("disk1:    %4%5%1 9.77MB", 20000));
    EXPECT_EQ(DiskRowText(2, 1ull << 50), QStringLiteral("物理盘2 "));
    EXPECT_EQ(DiskRowText(0, 500107862016ull), QStringLiteral("物理盘0 465.76GB"));
}
