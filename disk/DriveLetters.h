#pragma once

#include "platform/MountTable.h"
#include "platform/StorageIdentity.h"

#include <QString>

#include <cstdint>

namespace vexlo {

// The drive-letter text "(D:)" of the partition at `startSector` (512-byte
// sectors) of the drive whose bytes `drive` names: the letter of a mounted
// volume whose bytes start at that very place (the same file or disk, the
// same byte offset), whatever path or loop device it was mounted through.
// Empty when no mounted volume starts there. Nothing else is taken for a
// match: neither a volume of about the same size, nor a copy of the disk
// with the same disk signature.
QString LetterOfPartition(const MountTable& mounts, const StorageIdentity& drive, int64_t startSector);

} // namespace vexlo
