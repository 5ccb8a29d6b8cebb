/*
 * Checks how the fields of an NTFS boot sector are decoded, on 512-byte sectors built in memory,
 * so no drive is needed. Each test sets just the bytes it is about and leaves the others 0, then
 * calls the static BootSector readers on the raw array. The readers are expected to answer in
 * 512-byte units whatever sector size the volume states, and to fall back to fixed values where a
 * field is damaged.
 */
#include "ntfs/BootSector.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vexlo;

namespace {
struct Sector {
    uint8_t b[512] = {};
    Sector(uint8_t j0, uint8_t j1, uint8_t j2, uint8_t s0 = 0x55, uint8_t s1 = 0xAA)
    {
        b[0] = j0; b[1] = j1; b[2] = j2; b[510] = s0; b[511] = s1;
    }
    // Little-endian, lowest byte first: put(11, 4096, 2) writes 0x00 then 0x10. Nothing checks the
    // range, so at + width must stay within 512.
    void put(int at, uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
};
} // namespace

TEST(BootSector, OnlyTheJumpAndTheEndMarkerDecide)
{
    struct Case { Sector s; bool ntfs; const char* what; };
    Sector otherOem(0xEB, 0x52, 0x90);
    std::memcpy(otherOem.b + 3, "MSDOS5.0", 8);
    const Case cases[] = {
        {Sector(0xEB, 0x52, 0x90), true, "bare signature bytes, everything else 0"},
        {otherOem, true, "OEM name is not NTFS"},
        {Sector(0xEB, 0x3C, 0x90), false, "FAT jump"},
        {Sector(0xEB, 0x58, 0x90), false, "FAT32 jump"},
        {Sector(0xEB, 0x52, 0x90, 0x55, 0x00), false, "end marker broken"},
        {Sector(0x00, 0x00, 0x00, 0x00, 0x00), false, "zeros of a failed read"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNtfsBootSector(c.s.b), c.ntfs) << c.what;
}

TEST(BootSector, SectorsPerClusterIncludingTheExponentForm)
{
    // Bytes above 0x80 are read as a negative exponent: 0xF8 is -8, giving 2^8 = 256, and 0xE2 is
    // -30, giving 2^30. 0xE1 would be 2^31, which no int holds, so 0 is expected. 0x80 itself
    // still counts as a plain 128.
    struct Case { uint8_t byte; int spc; };
    const Case cases[] = {
        {1, 1}, {8, 8}, {0x40, 64}, {0x80, 128},
        {0xF8, 256}, {0xF7, 512}, {0xF4, 4096},  // 128 KiB and 2 MiB clusters
        {0xFF, 2}, {0xE2, 1 << 30}, {0xE1, 0}, {0x81, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        // Bytes per sector stays 0 here, and the expected counts are unscaled, so a 0 there has to
        // read as 512.
        Sector s(0xEB, 0x52, 0x90);
        s.b[13] = c.byte;
        EXPECT_EQ(BootSector::sectorsPerCluster(s.b), c.spc) << int(c.byte);
    }
}

TEST(BootSector, FieldWidths)
{
    Sector s(0xEB, 0x52, 0x90);
    s.put(48, 0x100000005ull, 8);  // 2^32 + 5: only the low 32 bits
    EXPECT_EQ(BootSector::mftCluster(s.b), 5);
    s.put(48, 0xFFFFFFF0ull, 8);   // 2^32 - 16 reads as negative
    EXPECT_EQ(BootSector::mftCluster(s.b), -16);

    s.put(40, 0x0102030405060708ull, 8);
    EXPECT_EQ(BootSector::totalSectors64(s.b), 0x0102030405060708ull);
    EXPECT_EQ(BootSector::totalSectors48(s.b), 0x030405060708ull);  // modulo 2^48

    EXPECT_EQ(BootSector::mftOffsetSectors(2, 4), 8);
    EXPECT_EQ(BootSector::mftSector(1000, 2, 4), 1008);
    EXPECT_EQ(BootSector::mftOffsetSectors(8, -16), -128);
    // INT64_MAX - 4 plus 8 sectors would overflow, and -1 is expected instead of a wrapped sector.
    EXPECT_EQ(BootSector::mftSector(INT64_MAX - 4, 8, 1), -1);  // no wrap
}

TEST(BootSector, VolumeSectorSizeBecomesFiveHundredTwelveByteUnits)
{
    // The inputs are in the volume's own sectors, the expected counts in 512-byte ones. With
    // 4096-byte sectors the factor is 8: 16 sectors per cluster become 128 and a total of 10
    // becomes 80. A positive record or index value counts clusters, and 0xF6 means 2^10 = 1024
    // bytes; an unusable record size falls back to 1024 and an unusable index size to 4096.
    struct Case {
        const char* what;
        uint16_t bytesPerSector;
        uint8_t spc, record, index;
        uint64_t total;
        int bps, sectorsPerCluster, recordBytes, indexBytes;
        uint64_t total512;
    } const cases[] = {
        {"512-byte sectors, 4 KiB clusters", 512, 8, 0xF6, 1, 1000, 512, 8, 1024, 4096, 1000},
        {"mkntfs -s 4096 -c 4096", 4096, 1, 1, 1, 1000, 4096, 8, 4096, 4096, 8000},
        {"4096-byte sectors, 64 KiB clusters, 4 KiB records", 4096, 16, 0xF4, 0xF4, 10, 4096, 128, 4096, 4096, 80},
        {"2048-byte sectors", 2048, 2, 0xF6, 0xF4, 3, 2048, 8, 1024, 4096, 12},
        {"damaged sector size reads as 512", 3000, 8, 0xF6, 1, 5, 512, 8, 1024, 4096, 5},
        {"damaged record and index fields read as the common sizes", 512, 8, 0x7F, 0x80, 1, 512, 8, 1024, 4096, 1},
        {"a record of 2^-9 bytes is 512", 512, 1, 0xF7, 0xF6, 1, 512, 1, 512, 1024, 1},
        {"a record of one 64 KiB cluster is damage, an index block of one is not", 512, 128, 1, 1, 1, 512, 128, 1024,
         65536, 1},
    };
    for (const Case& c : cases) {
        Sector s(0xEB, 0x52, 0x90);
        s.put(11, c.bytesPerSector, 2);
        s.put(13, c.spc, 1);
        s.put(0x40, c.record, 1);
        s.put(0x44, c.index, 1);
        s.put(40, c.total, 8);
        EXPECT_EQ(BootSector::bytesPerSector(s.b), c.bps) << c.what;
        EXPECT_EQ(BootSector::sectorsPerCluster(s.b), c.sectorsPerCluster) << c.what;
        EXPECT_EQ(BootSector::mftRecordBytes(s.b), c.recordBytes) << c.what;
        EXPECT_EQ(BootSector::indexBlockBytes(s.b), c.indexBytes) << c.what;
        EXPECT_EQ(BootSector::totalSectors64(s.b), c.total512) << c.what;
    }
}
