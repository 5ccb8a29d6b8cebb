#include "ntfs/BootSector.h"

#include "ntfs/ByteView.h"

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
    if (exponent > 30)
        return 0;
    return 1 << exponent;
}

int sectorsPerCluster(const uint8_t* sector)
{
    return sectorsPerClusterFromByte(sector[13]);
}

int32_t mftCluster(const uint8_t* sector)
{
    return view(sector).i32(48);
}

uint64_t totalSectors64(const uint8_t* sector)
{
    return view(sector).u64(40);
}

uint64_t totalSectors48(const uint8_t* sector)
{
    return view(sector).u48(40);
}

int64_t mftOffsetSectors(int sectorsPerCluster, int32_t mftCluster)
{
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
