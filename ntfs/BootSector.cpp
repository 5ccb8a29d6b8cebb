/*
 * Turns raw fields of an NTFS boot sector into volume geometry counted in 512-byte sectors.
 * Callers pass a pointer to 512 readable bytes, and nothing is kept between calls. Cluster sizes
 * and totals are scaled by the volume's own sector size over 512, and the $MFT position is then
 * formed from the scaled cluster size and a cluster number.
 */
#include "ntfs/BootSector.h"

#include "ntfs/ByteView.h"
#include "ntfs/MftRecord.h"

#include <limits>

namespace vexlo::BootSector {

namespace {
ByteView view(const uint8_t* sector) { return ByteView(sector, kSize); }
} // namespace

bool IsNtfsBootSector(const uint8_t* sector)
{
    return sector[0] == 0xEB && sector[1] == 0x52 && sector[2] == 0x90
        && sector[510] == 0x55 && sector[511] == 0xAA;
}

int sectorsPerClusterFromByte(uint8_t byte13)
{
    if (byte13 <= 0x80)
        return byte13;
    // Clusters above 64 KiB: the byte is the negative power of two, in sectors.
    const int exponent = 256 - byte13;
    // 1 << 31 does not fit an int: byte 0xE2 gives exponent 30 and is still shifted, 0xE1 gives 31
    // and returns 0.
    if (exponent > 30)
        return 0;
    return 1 << exponent;
}

int bytesPerSector(const uint8_t* sector)
{
    const int bytes = view(sector).u16(11);
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096 ? bytes : 512;
}

namespace {

// Exactly 1, 2, 4 or 8, because bytesPerSector returns nothing else; inSectors512 therefore never
// divides by zero.
int scaleTo512(const uint8_t* sector) { return bytesPerSector(sector) / 512; }

uint64_t inSectors512(const uint8_t* sector, uint64_t count)
{
    const uint64_t scale = static_cast<uint64_t>(scaleTo512(sector));
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return count > limit / scale ? limit : count * scale;
}

int sizeFromByte(const uint8_t* sector, int offset, int largest, int fallback)
{
    const int8_t value = static_cast<int8_t>(sector[offset]);
    int64_t bytes = 0;
    // With 8 sectors per cluster, 1 gives 4096 bytes; 0xF6 is -10 and gives 2^10 = 1024. A value
    // of 0, or a cluster size of 0, leaves 0 bytes and so the fallback.
    if (value > 0)
        bytes = int64_t(value) * sectorsPerCluster(sector) * 512;
    else if (value < 0 && value >= -30)
        bytes = int64_t(1) << -value;
    return bytes >= 512 && bytes <= largest && bytes % 512 == 0 ? static_cast<int>(bytes) : fallback;
}

} // namespace

int sectorsPerCluster(const uint8_t* sector)
{
    // Formed in 64 bits because 2^30 sectors of 1024 bytes make 2^31, one more than an int holds.
    const int64_t sectors = int64_t(sectorsPerClusterFromByte(sector[13])) * scaleTo512(sector);
    return sectors > std::numeric_limits<int>::max() ? 0 : static_cast<int>(sectors);
}

int mftRecordBytes(const uint8_t* sector)
{
    return sizeFromByte(sector, 0x40, Record::kMaxSize, 1024);
}

int indexBlockBytes(const uint8_t* sector)
{
    return sizeFromByte(sector, 0x44, 65536, 4096);
}

int32_t mftCluster(const uint8_t* sector)
{
    return view(sector).i32(48);
}

uint64_t totalSectors64(const uint8_t* sector)
{
    return inSectors512(sector, view(sector).u64(40));
}

uint64_t totalSectors48(const uint8_t* sector)
{
    return inSectors512(sector, view(sector).u48(40));
}

int64_t mftOffsetSectors(int sectorsPerCluster, int32_t mftCluster)
{
    // Both factors are widened before multiplying: 128 × 33554432 is 2^32, which an int product
    // could not hold.
    return static_cast<int64_t>(sectorsPerCluster) * static_cast<int64_t>(mftCluster);
}

int64_t mftSector(int64_t partitionStartSector, int sectorsPerCluster, int32_t mftCluster)
{
    int64_t sector = 0;
    if (__builtin_add_overflow(partitionStartSector, mftOffsetSectors(sectorsPerCluster, mftCluster), &sector))
        return -1;
    return sector;
}

} // namespace vexlo::BootSector
