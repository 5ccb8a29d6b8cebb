#pragma once

#include "disk/DiskReader.h"

#include <cstdint>

namespace vexlo {

// The $MFT record size of a volume known by where it starts and where its
// $MFT begins (a scan record keeps both, not the size): the boot sector's
// (0x40) when `partitionStartSector` holds an NTFS boot sector; else the
// allocated size (28) of a record at `mftStartSector` when it is one a volume
// can have; else 1024, the size almost every volume has.
int VolumeRecordSize(const DiskReader& disk, int64_t partitionStartSector, int64_t mftStartSector);

} // namespace vexlo
