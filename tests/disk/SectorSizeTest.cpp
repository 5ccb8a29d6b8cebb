// Drives of 4096-byte logical sectors: how the sector size is told, and the
// partition table walk in their LBAs, with every position coming out in
// 512-byte sectors. Small images built in memory, and the 4kn.img fixture
// (tests/fixtures/make-4kn.sh: sgdisk on a `losetup -b 4096` device).
#include "disk/DiskListing.h"
#include "disk/SectorSize.h"
#include "platform/FileDrive.h"
#include "platform/MemoryDrive.h"
#include "support/Fixtures.h"

#include "PatchedDrive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vexlo;

namespace {

struct Image {
    QByteArray bytes;
    explicit Image(int size) : bytes(size, '\0') {}
    void put(int64_t at, uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes[static_cast<int>(at + i)] = static_cast<char>(value >> (8 * i));
    }
    void text(int64_t at, const char* s) { std::memcpy(bytes.data() + at, s, std::strlen(s)); }
    void mbrEntry(int index, uint8_t type, uint32_t start, uint32_t count)
    {
        put(446 + 16 * index + 4, type, 1);
        put(446 + 16 * index + 8, start, 4);
        put(446 + 16 * index + 12, count, 4);
        put(510, 0xAA55, 2);
    }
    void bootSector(int64_t at)
    {
        text(at, "\xEB\x52\x90NTFS    ");
        put(at + 510, 0xAA55, 2);
    }
    // A protective MBR, the header at LBA 1 and entries at LBA 2 of `lba`.
    void gpt(int lba, std::initializer_list<std::pair<uint64_t, uint64_t>> entries)
    {
        mbrEntry(0, 0xEE, 1, 0xFFFFFFFF);
        text(lba, "EFI PART");
        int i = 0;
        for (const auto& e : entries) {
            put(2 * lba + 128 * i + 32, e.first, 8);
            put(2 * lba + 128 * i + 40, e.second, 8);
            ++i;
        }
    }
    DiskReader reader(int known = 0) const
    {
        auto drive = std::make_shared<MemoryDrive>(bytes);
        drive->setKnownSectorSize(known);
        DiskReader r;
        r.setDriveHandle(drive);
        return r;
    }
};

QVector<FoundPartition> walk(const DiskReader& reader)
{
    QVector<FoundPartition> found;
    uint32_t signature = 0;
    WalkPartitionTable(reader, &signature, [&](const FoundPartition& p) { found << p; });
    return found;
}

bool has(const QVector<FoundPartition>& found, int64_t start, int64_t count)
{
    for (const FoundPartition& p : found)
        if (p.startSector == start && p.sectorCount == count)
            return true;
    return false;
}

} // namespace

TEST(LogicalSectorSize, ToldFromWhereTheTableLies)
{
    Image gpt4k(1 << 20);
    gpt4k.gpt(4096, {{6, 255}, {256, 1000}});
    Image gpt512(1 << 20);
    gpt512.gpt(512, {{34, 2047}, {2048, 9000}});
    Image gptBoth = gpt512;
    gptBoth.text(4096, "EFI PART");
    Image mbr4k(2 << 20);
    mbr4k.mbrEntry(0, 0x07, 256, 1000);
    mbr4k.bootSector(256 * 4096);
    Image mbr512(2 << 20);
    mbr512.mbrEntry(0, 0x07, 256, 1000);
    mbr512.bootSector(256 * 512);
    Image mbrBoth = mbr4k;
    mbrBoth.bootSector(256 * 512);
    Image blank(1 << 20);

    struct Case {
        const char* what;
        const Image* image;
        int known;
        int size;
    } const cases[] = {
        {"GUID header at 4096 only", &gpt4k, 0, 4096},
        {"GUID header at 512", &gpt512, 0, 512},
        {"GUID header at both", &gptBoth, 0, 512},
        {"MBR partition's boot sector at start x 4096", &mbr4k, 0, 4096},
        {"MBR partition's boot sector at start x 512", &mbr512, 0, 512},
        {"boot sector at both", &mbrBoth, 0, 512},
        {"no table", &blank, 0, 512},
        {"the kernel's (or -d :4096) answer wins", &blank, 4096, 4096},
        {"forced 512 on a 4K table", &gpt4k, 512, 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogicalSectorSize(c.image->reader(c.known)), c.size) << c.what;
}

TEST(LogicalSectorSize, TableWalkGivesFiveHundredTwelveByteSectors)
{
    // (Large enough to hold the partitions: entries past the end are left out.)
    Image gpt4k(8 << 20);
    gpt4k.gpt(4096, {{6, 255}, {256, 1000}});
    EXPECT_TRUE(has(walk(gpt4k.reader()), 256 * 8, (1000 - 256 + 1) * 8));
    // Read as 512-byte LBAs the entries are not where the walk looks.
    EXPECT_TRUE(walk(gpt4k.reader(512)).isEmpty());

    Image mbr4k(2 << 20);
    mbr4k.mbrEntry(0, 0x07, 256, 1000);
    mbr4k.bootSector(256 * 4096);
    const QVector<FoundPartition> found = walk(mbr4k.reader());
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(has(found, 2048, 8000));

    // An extended chain in 4096-byte LBAs: the EBR at LBA 100, its logical
    // partition 10 LBAs further on.
    Image chain(1 << 20);
    chain.mbrEntry(0, 0x05, 100, 200);
    chain.put(100 * 4096 + 454, 10, 4);
    chain.put(100 * 4096 + 458, 50, 4);
    chain.put(100 * 4096 + 510, 0xAA55, 2);
    EXPECT_TRUE(has(walk(chain.reader(4096)), 110 * 8, 50 * 8));

    // Entries no drive could hold end the array instead of wrapping.
    Image huge(1 << 20);
    huge.gpt(4096, {{6, 255}, {uint64_t(1) << 62, (uint64_t(1) << 62) + 10}});
    for (const FoundPartition& p : walk(huge.reader()))
        EXPECT_GE(p.startSector, 0);
}

TEST(LogicalSectorSize, FourKnFixtureListsItsPartition)
{
    RawDrivePtr drive = FileDrive::open(test::fixturePath(QStringLiteral("4kn.img")));
    ASSERT_TRUE(drive) << "run tests/fixtures/make-4kn.sh";
    DiskReader reader;
    reader.setDriveHandle(drive);
    EXPECT_EQ(LogicalSectorSize(reader), 4096);
    // sgdisk put the NTFS partition at LBA 256 of 4096 bytes: byte 1 MiB.
    bool ntfs = false;
    for (const FoundPartition& p : walk(reader))
        ntfs = ntfs || p.startSector == 2048;
    EXPECT_TRUE(ntfs);

    // The primary header wiped: the backup header in the last 4096 bytes
    // tells the size and holds the table.
    auto damaged = std::make_shared<test::PatchedDrive>(drive);
    damaged->patch(4096, QByteArray(4096, '\0'));
    DiskReader fallback;
    fallback.setDriveHandle(damaged);
    EXPECT_EQ(LogicalSectorSize(fallback), 4096);
    bool found = false;
    for (const FoundPartition& p : walk(fallback))
        found = found || p.startSector == 2048;
    EXPECT_TRUE(found);
}
