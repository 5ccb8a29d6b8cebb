#pragma once

#include "disk/DiskReader.h"

#include <QString>

#include <cstdint>

namespace vexlo {

// The label of the NTFS, exFAT, FAT32 or FAT12/16 volume whose boot sector is
// at `startSector`, read through `reader`. Empty when none can be read. An
// NTFS or exFAT volume with an empty label gives "本地磁盘". Chains and walks
// are bounded: a damaged volume gives an empty label, never a hang.
QString ReadVolumeLabel(const DiskReader& reader, int64_t startSector);

} // namespace vexlo
