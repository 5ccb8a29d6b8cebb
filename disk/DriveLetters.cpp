#include "disk/DriveLetters.h"

namespace vexlo {

QString LetterOfPartition(const MountTable& mounts, const StorageIdentity& drive, int64_t startSector)
{
    if (startSector < 0 || uint64_t(startSector) > (StorageExtent::kToEnd - drive.extent.offset) / 512)
        return {};
    const uint64_t offset = drive.extent.offset + uint64_t(startSector) * 512;
    // volumes() is in letter order: a volume mounted twice shows its first letter.
    for (const LetteredVolume& volume : mounts.volumes()) {
        if (!volume.source.identity)
            continue;
        const StorageExtent& place = volume.source.identity->extent;
        if (place.base == drive.extent.base && place.offset == offset)
            return QLatin1Char('(') + volume.letter + QLatin1Char(')');
    }
    return {};
}

} // namespace vexlo
