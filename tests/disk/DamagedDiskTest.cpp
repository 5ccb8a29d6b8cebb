#include "disk/DiskListing.h"
#include "disk/LittleEndian.h"
#include "disk/VolumeLabel.h"

#include "PatchedDrive.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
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

namespace {

uint32_t crc32Of(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// gpt-deleted.img (make-disk.sh): partitions 1 (2048) and 3 (43008) with a
// zero entry between them; the primary header at LBA 1, the backup header
// in the last of its 131072 sectors.
struct DamagedGuid {
    static constexpr int64_t kPrimary = 512;
    static constexpr int64_t kBackup = (131072 - 1) * 512;
    std::shared_ptr<PatchedDrive> drive;
    DiskReader reader;

    DamagedGuid()
    {
        RawDrivePtr base = FileDrive::open(vexlo::test::fixturePath("gpt-deleted.img"));
        EXPECT_TRUE(base);
        drive = std::make_shared<PatchedDrive>(base);
        reader.setDriveHandle(drive);
    }

    QVector<int64_t> starts()
    {
        QVector<int64_t> found;
        uint32_t signature = 0;
        EXPECT_TRUE(WalkPartitionTable(reader, &signature, [&](const FoundPartition& p) { found << p.startSector; }));
        return found;
    }

    // Changes fields of the header at `at` and gives it a CRC that fits
    // them: a header no CRC check can tell from a good one.
    void rewriteHeader(int64_t at, uint32_t entryCount, uint32_t entrySize)
    {
        uint8_t sector[512];
        reader.ReadSector(at, sector);
        QByteArray header(reinterpret_cast<const char*>(sector), 92);
        for (int i = 0; i < 4; ++i) {
            header[80 + i] = char(entryCount >> (8 * i));
            header[84 + i] = char(entrySize >> (8 * i));
            header[16 + i] = 0;
        }
        const uint32_t crc = crc32Of(header);
        for (int i = 0; i < 4; ++i)
            header[16 + i] = char(crc >> (8 * i));
        drive->patch(at, header);
    }
};

} // namespace

TEST(DamagedDisk, GuidHeaderThatFailsFallsBackToTheBackup)
{
    const QVector<int64_t> both{2048, 43008};
    struct Case {
        const char* what;
        std::function<void(DamagedGuid&)> damage;
        QVector<int64_t> starts;
    } const cases[] = {
        {"intact", [](DamagedGuid&) {}, both},
        {"a byte of the primary header changed: its CRC fails",
         [](DamagedGuid& d) { d.drive->patch(DamagedGuid::kPrimary + 56, QByteArray(1, 0x5A)); }, both},
        {"the primary header wiped", [](DamagedGuid& d) { d.drive->patch(DamagedGuid::kPrimary, QByteArray(512, 0)); },
         both},
        // Entry 0 of the primary array moved: the array's CRC fails and the
        // backup's array is read instead.
        {"the primary array damaged", [](DamagedGuid& d) { d.drive->patch32(1024 + 32, 9999); }, both},
        {"the primary claims 2^32-1 entries", [](DamagedGuid& d) { d.rewriteHeader(DamagedGuid::kPrimary, 0xFFFFFFFF, 128); },
         both},
        {"the primary claims entries of 100 bytes", [](DamagedGuid& d) { d.rewriteHeader(DamagedGuid::kPrimary, 128, 100); },
         both},
        {"the primary claims entries of 1 GiB", [](DamagedGuid& d) { d.rewriteHeader(DamagedGuid::kPrimary, 128, 1u << 30); },
         both},
        // Nothing to trust: the array at LBA 2, up to the first entry
        // without a first sector (the deleted one).
        {"both headers wiped",
         [](DamagedGuid& d) {
             d.drive->patch(DamagedGuid::kPrimary, QByteArray(512, 0));
             d.drive->patch(DamagedGuid::kBackup, QByteArray(512, 0));
         },
         {2048}},
        {"both headers claim 2^32-1 entries, CRCs fitting",
         [](DamagedGuid& d) {
             d.rewriteHeader(DamagedGuid::kPrimary, 0xFFFFFFFF, 128);
             d.rewriteHeader(DamagedGuid::kBackup, 0xFFFFFFFF, 128);
         },
         {2048}},
    };
    for (const Case& c : cases) {
        DamagedGuid disk;
        c.damage(disk);
        EXPECT_EQ(disk.starts(), c.starts) << c.what;
    }
}
