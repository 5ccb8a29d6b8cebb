#include "disk/DiskListing.h"
#include "disk/FileSystemKind.h"
#include "platform/FileDrive.h"
#include "disk/VolumeLabel.h"

#include "support/Fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace vexlo;
using vexlo::test::fixturePath;

namespace {

DiskListing listImages(const QStringList& paths, const MountTable& mounts = MountTable())
{
    DriveTable drives;
    drives.setPaths(paths);
    drives.refresh();
    return ListDisks(drives, mounts);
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

TEST(DiskListing, GuidEntriesFromZeroOn)
{
    // Entries 0, 1 and 2 are in use, and all are listed; a GUID count is
    // last LBA - first LBA + 1 (both ends belong to the partition).
    expectPartitions(listImages({fixturePath("gpt.img")}),
                     {{2048, 20480, ""}, {22528, 20480, "GPTNTFS"}, {43008, 20480, ""}});
    // Entry 1 has first LBA = last LBA: a partition of one sector, too
    // small to list; the walk goes on to entry 2.
    const DiskListing gap = listImages({fixturePath("gpt-gap.img")});
    expectPartitions(gap, {{2048, 20480, ""}, {24576, 20480, ""}});
    EXPECT_EQ(gap.diskRows, QStringList({padded("disk0:    本地磁盘 10.00MB", 20480),
                                         padded("disk0:    本地磁盘 10.00MB", 20480), "物理盘0 62.75MB"}));
}

TEST(DiskListing, GuidWalkPassesOverUnusedEntries)
{
    // sgdisk -d 2 left a zero entry between partitions 1 and 3.
    expectPartitions(listImages({fixturePath("gpt-deleted.img")}), {{2048, 20480, ""}, {43008, 20480, "THIRD"}});
    // 256 entries, the array moved to LBA 4096 (the header says where),
    // entry 200 in use after 198 unused ones.
    expectPartitions(listImages({fixturePath("gpt-wide.img")}), {{8192, 20480, ""}, {30720, 20480, "FARENTRY"}});
}

TEST(DiskListing, SmallPartitionsHoldingAFileSystemAreListed)
{
    // A 10 MiB disk laid out as Windows' diskpart does: one 8 MiB NTFS
    // partition, exactly the size the rule used to hide.
    const DiskListing small = listImages({fixturePath("gpt-small.img")});
    expectPartitions(small, {{2048, 16384, "SMALLNTFS"}});
    EXPECT_EQ(small.diskRows.first(), padded("disk0:    SMALLNTFS 8.00MB", 16384));
    // FAT16, exFAT and FAT12 of 8 MiB and less are listed; the empty 8 MiB
    // partition between them is not.
    expectPartitions(listImages({fixturePath("small-fs.img")}),
                     {{2048, 16384, "SMALLFAT"}, {18432, 16384, "SMALLEX"}, {51200, 4096, "TINY"}});
}

TEST(DiskListing, AVolumeWithoutATableIsOnePartitionAtSectorZero)
{
    // Partition images and sticks formatted whole: the boot code is no
    // table. Real volumes from Windows and Linux's ntfs3, one of them smaller
    // than the 8 MiB a table entry needs to be listed.
    struct Case { const char* image; int64_t count; const char* label; };
    const Case cases[] = {{"realworld/dissect_ntfs.bin", 14336, "New Volume"},
                          {"realworld/ntfs3.raw", 131072, "本地磁盘"},
                          {"realworld/colinfinck_testfs1.img", 4096, "mylabel"},
                          {"ntfs-4096.img", 0, nullptr},
                          // 2 MiB clusters: byte 13 is 0xF4, 4096 sectors a cluster
                          {"bigcluster.img", 0, "BIGCLUSTER"}};
    for (const Case& c : cases) {
        if (!QFile::exists(fixturePath(c.image))) {
            std::cout << "skipped " << c.image << ": not unpacked (../shared/realworld missing?)\n";
            continue;
        }
        const DiskListing listing = listImages({fixturePath(c.image)});
        ASSERT_EQ(listing.partitionList.size(), 1) << c.image;
        const PartitionEntry& p = listing.partitionList[0];
        EXPECT_EQ(p.startSector, 0) << c.image;
        const int64_t driveSectors = QFileInfo(fixturePath(c.image)).size() / 512;
        EXPECT_EQ(p.sectorCount, c.count ? c.count : driveSectors) << c.image;
        if (c.label) {
            EXPECT_EQ(p.volumeLabel, QString::fromUtf8(c.label)) << c.image;
        }
        EXPECT_TRUE(listing.diskRows.first().startsWith("disk0:")) << c.image;
        EXPECT_EQ(listing.diskRows.size(), 2) << c.image;
    }
}

TEST(DiskListing, AnEntryBeyondTheDriveEndGetsNoRow)
{
    // No tool writes such a table: two entries by hand on a 40 MiB drive,
    // one inside it, one starting past its end.
    QTemporaryDir dir;
    const QString path = dir.filePath("beyond.img");
    QByteArray mbr(512, '\0');
    auto entry = [&](int i, uint8_t type, uint32_t start, uint32_t count) {
        mbr[446 + 16 * i + 4] = char(type);
        for (int b = 0; b < 4; ++b) {
            mbr[446 + 16 * i + 8 + b] = char(start >> (8 * b));
            mbr[446 + 16 * i + 12 + b] = char(count >> (8 * b));
        }
    };
    entry(0, 0x07, 2048, 40960);
    entry(1, 0x07, 2u * 1024 * 1024 * 1024 / 512 * 800, 1815478272);  // 800 GiB in
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mbr);
    file.resize(40 * 1024 * 1024);
    file.close();
    expectPartitions(listImages({path}), {{2048, 40960, ""}});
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

TEST(DiskListing, FileSystemOfAFirstSector)
{
    struct Case {
        const char* image;
        int64_t start;
        FileSystemKind kind;
    } const cases[] = {
        {"mbr.img", 2048, FileSystemKind::Ntfs},    {"mbr.img", 24576, FileSystemKind::Fat32},
        {"mbr.img", 63488, FileSystemKind::Fat16},  {"mbr.img", 83968, FileSystemKind::ExFat},
        {"mbr.img", 22528, FileSystemKind::None},   // the extended partition's boot record
        {"small-fs.img", 51200, FileSystemKind::Fat12}, {"small-fs.img", 34816, FileSystemKind::None},
        {"small-fs.img", 0, FileSystemKind::None},  // the master boot record
        {"blank.img", 0, FileSystemKind::None},
    };
    for (const Case& c : cases) {
        DiskReader reader;
        reader.setDriveHandle(FileDrive::open(fixturePath(c.image)));
        ASSERT_TRUE(reader.isOpen()) << c.image;
        EXPECT_EQ(FileSystemAt(reader, c.start), c.kind) << c.image << " " << c.start;
    }
    EXPECT_EQ(FileSystemName(FileSystemKind::Fat32), QStringLiteral("FAT32"));
    EXPECT_EQ(FileSystemName(FileSystemKind::None), QString());
}
