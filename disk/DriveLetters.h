#pragma once

#include "platform/MountTable.h"

#include <QString>

#include <cstdint>

namespace vexlo {

// The drive-letter text "(D:)" of the partition at `startSector` of the disk
// with master boot record signature `diskSignature`, from the MountedDevices
// values; empty when none matches; "Cannot open regedit!" when the key cannot
// be opened. A match is appended to `assignedLetters`.
QString LetterFromRegistry(const MountedDevicesKey& key, uint32_t diskSignature, int64_t startSector,
                           QString& assignedLetters);

// The drive-letter text of the mounted volume whose size is nearest to
// `sectorCount` (within 100000 sectors, no tie), skipping letters already in
// `assignedLetters`; 4 blanks otherwise. Sizes are compared in 64 bits.
QString LetterFromVolumeSize(const MountTable& mounts, int64_t sectorCount, const QString& assignedLetters);

} // namespace vexlo
