#pragma once

#include "disk/DiskReader.h"

namespace vexlo {

// The logical sector size of the drive open in `reader`: the unit of its
// partition table's LBAs. The drive's own answer when it has one (the
// kernel's for a block device, or the one named with -d PATH:4096);
// otherwise, for an image file, 4096 when the GUID header stands at byte
// 4096 and not at 512 (or, the primary damaged, the backup header in the
// last 4096 bytes and not in the last 512), or when the first MBR
// partition's boot sector is found
// at start × 4096 and not at start × 512; else 512.
int LogicalSectorSize(const DiskReader& reader);

// How many 512-byte sectors one logical sector holds (1 or 8): positions
// and counts stay in 512-byte sectors everywhere above the table walk.
int SectorsPer512(int logicalSectorSize);

} // namespace vexlo
