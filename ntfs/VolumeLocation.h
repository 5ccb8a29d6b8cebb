#pragma once

#include <cstdint>

namespace vexlo {

// Where a volume lies on its drive: what every reader of its records, index
// blocks and clusters needs besides a record number, handed on as one value.
struct VolumeLocation {
    int64_t partitionStartSector = 0;
    int64_t mftStartSector = 0;   // absolute sector of the $MFT's first run
    int sectorsPerCluster = 0;
};

} // namespace vexlo
