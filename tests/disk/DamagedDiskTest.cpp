#include "disk/DiskListing.h"
#include "disk/LittleEndian.h"
#include "disk/VolumeLabel.h"

#include "PatchedDrive.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vexlo;
using vexlo::test::PatchedDrive;

namespace {

// The mbr.img fixture (see make-disk.sh): EBRs at 22528, 61440 and 81920.
const int64_t kFirstEbr = 22528, kLastEbr = 81920;

struct Damaged {
    std::shared_ptr<PatchedDrive> drive;
    DiskReader reader;

    Damaged()
    {
        RawDrivePtr base = FileDrive::open(vexlo::test::fixturePath("mbr.img"));
        EXPECT_TRUE(base);
        drive = std::make_shared<PatchedDrive>(base);
        reader.setDriveHandle(drive);
    }

    QVector<int64_t> starts()
    {
        QVector<int64_t> found;
        uint32_t signature = 0;
        EXPECT_TRUE(WalkPartitionTable(reader, &signature, [&](const FoundPartition& p) {
            found << p.startSector;
            EXPECT_LT(found.size(), 100);  // the walk must end on its own
        }));
        EXPECT_EQ(signature, 0x12345678u);
        return found;
    }

    uint32_t read32(int64_t byteOffset)
    {
        uint8_t sector[512];
        reader.ReadSector(byteOffset & ~int64_t(511), sector);
        return le32(sector + (byteOffset & 511));
    }
    uint8_t read8(int64_t byteOffset)
    {
        uint8_t sector[512];
        reader.ReadSector(byteOffset & ~int64_t(511), sector);
        return sector[byteOffset & 511];
    }
};

} // namespace

TEST(DamagedDisk, LoopingExtendedChainEnds)
{
    {
        Damaged disk;  // the last boot record links back to the first
        disk.drive->patch(kLastEbr * 512 + 466, QByteArray(1, 0x05));
        disk.drive->patch32(kLastEbr * 512 + 470, 0);
        EXPECT_EQ(disk.starts(), QVector<int64_t>({2048, 24576, 63488, 83968, 102400}));
    }
    {
        Damaged disk;  // the first boot record links to itself
        disk.drive->patch32(kFirstEbr * 512 + 470, 0);
        EXPECT_EQ(disk.starts(), QVector<int64_t>({2048, 24576, 102400}));
    }
}

TEST(DamagedDisk, NtfsLabelWalkStaysInItsSector)
{
    const int64_t start = 2048;
    Damaged disk;
    ASSERT_EQ(ReadVolumeLabel(disk.reader, start), QStringLiteral("SYSVOL"));
    const int64_t spc = disk.read8(start * 512 + 13);
    const int64_t record3 = (start + int64_t(disk.read32(start * 512 + 48)) * spc) * 512 + 3072;
    const int64_t firstAttribute = record3 + (disk.read32(record3 + 20) & 0xFFFF);

    // An attribute of length 0 would hold the walk in place.
    disk.drive->patch(firstAttribute + 4, QByteArray(2, '\0'));
    EXPECT_EQ(ReadVolumeLabel(disk.reader, start), QString());

    // A length that leads out of the 512 bytes read.
    disk.drive->patch(firstAttribute + 4, QByteArray("\xF0\x01", 2));
    EXPECT_EQ(ReadVolumeLabel(disk.reader, start), QString());

    // No end marker and no 0x60 attribute: lengths that march to the end.
    for (int64_t offset = firstAttribute; offset + 8 <= record3 + 512; offset += 8) {
        disk.drive->patch32(offset, 0x10);
        disk.drive->patch32(offset + 4, 8);
    }
    EXPECT_EQ(ReadVolumeLabel(disk.reader, start), QString());
}

TEST(DamagedDisk, LoopingFatChainEnds)
{
    const int64_t start = 24576;  // the FAT32 logical partition
    Damaged disk;
    const int64_t boot = start * 512;
    const int64_t reserved = disk.read32(boot + 14) & 0xFFFF;
    const int64_t fats = disk.read8(boot + 16);
    const int64_t fatSize = disk.read32(boot + 36);
    const uint32_t root = disk.read32(boot + 44);
    const int64_t spc = disk.read8(boot + 13);
    ASSERT_EQ(root, 2u);
    const int64_t rootDir = (start + reserved + fats * fatSize + (root - 2) * spc) * 512;
    // Hide the label entry (attribute 0x08 → 0x20), then let the root
    // directory's clusters 2 and 3 point at each other.
    int64_t labelEntry = -1;
    for (int64_t e = rootDir; e < rootDir + 512; e += 32)
        if (disk.read8(e + 11) == 0x08)
            labelEntry = e;
    ASSERT_GE(labelEntry, 0);
    disk.drive->patch(labelEntry + 11, QByteArray(1, 0x20));
    const int64_t fat = (start + reserved) * 512;
    disk.drive->patch32(fat + 2 * 4, 3);
    disk.drive->patch32(fat + 3 * 4, 2);
    EXPECT_EQ(ReadVolumeLabel(disk.reader, start), QString());
}

TEST(DamagedDisk, LoopingExfatChainEnds)
{
    const int64_t start = 83968;  // the exFAT logical partition
    Damaged disk;
    const int64_t boot = start * 512;
    const int64_t fatOffset = disk.read32(boot + 80);
    const uint32_t root = disk.read32(boot + 96);
    const int64_t fat = (start + fatOffset) * 512;
    // The root directory's cluster continues into a cluster that loops.
    const uint32_t loop = root >= 5 ? root : 5;
    if (root != loop)
        disk.drive->patch32(fat + root * 4, loop);
    disk.drive->patch32(fat + loop * 4, loop);
    EXPECT_FALSE(ReadVolumeLabel(disk.reader, start).isEmpty());
}

TEST(DamagedDisk, BootSectorsWithWildFieldsGiveNoLabel)
{
    Damaged disk;
    // An exFAT cluster shift no exFAT volume has.
    disk.drive->patch(83968 * 512 + 109, QByteArray(1, char(200)));
    EXPECT_EQ(ReadVolumeLabel(disk.reader, 83968), QString());
    // Far beyond the drive: zeros, no signature, no label.
    EXPECT_EQ(ReadVolumeLabel(disk.reader, int64_t(1) << 60), QString());
    EXPECT_EQ(ReadVolumeLabel(disk.reader, -1), QString());
}
