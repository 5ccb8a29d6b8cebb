#include "disk/DiskReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vexlo {

namespace {
// The byte offset of a sector, or -1 when it cannot be formed.
int64_t sectorToByte(int64_t sector)
{
    if (sector < 0 || sector > std::numeric_limits<int64_t>::max() / DiskReader::kSectorSize)
        return -1;
    return sector * DiskReader::kSectorSize;
}
} // namespace

int64_t DiskReader::driveSectors() const
{
    if (!driveHandle_)
        return 0;
    return int64_t(std::min<uint64_t>(driveHandle_->sizeBytes() / kSectorSize,
                                      uint64_t(std::numeric_limits<int64_t>::max())));
}

size_t DiskReader::read(int64_t byteOffset, uint8_t* buffer, size_t length) const
{
    // A read of nothing touches no buffer: callers pass the data of an empty
    // vector (a null pointer) when a damaged run has no clusters.
    if (length == 0)
        return 0;
    if (!driveHandle_ || byteOffset < 0) {
        std::memset(buffer, 0, length);
        return 0;
    }
    return driveHandle_->readAt(byteOffset, buffer, length);
}

void DiskReader::ReadSectorAt(int64_t sector, uint8_t* buffer) const
{
    read(sectorToByte(sector), buffer, kSectorSize);
}

void DiskReader::ReadAtSector(int64_t sector, uint8_t* buffer, size_t length) const
{
    read(sectorToByte(sector), buffer, length);
}

void DiskReader::ReadBlock4KAt(int64_t sector, uint8_t* buffer) const
{
    read(sectorToByte(sector), buffer, kBlock4K);
}

} // namespace vexlo
