/*
 * Decides whether a chosen target folder would put data onto a volume being recovered. The
 * folder's file system and the source drive are both reduced to storage identities, and each
 * volume's sector range is turned into a byte extent that the first is tested against.
 */
#include "output/SameDriveRule.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vexlo {

QString NearestExistingFolder(const QString& folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(path).exists()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, which ends the climb.
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

QString SaveElsewhereNotice()
{
    return QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘");
}

bool FolderIsOnSource(const MountTable& mounts, const QString& folder, const SourceVolume& source)
{
    const std::optional<FolderVolume> volume = mounts.volumeForFolder(folder);
    if (!volume)
        return true;
    if (!volume->identity)
        return false;
    const std::optional<StorageIdentity> drive = IdentityOfPath(source.drivePath);
    if (!drive)
        return false;
    for (const SourceVolume::Range& range : source.volumes) {
        if (range.startSector < 0)
            continue;
        // The volume's bytes on the drive's base: from its start to its
        // end, or to the drive's end when its size is not known.
        StorageExtent bytes = drive->extent;
        // Compared in sectors, so the multiplication by 512 below cannot overflow and start stays
        // below bytes.length.
        if (uint64_t(range.startSector) >= bytes.length / 512)
            continue;  // past the drive's end
        const uint64_t start = uint64_t(range.startSector) * 512;
        // The offset is capped at kToEnd instead of wrapping round to a low address; a volume at
        // sector 2048 otherwise moves it by 1048576 bytes.
        bytes.offset = start > StorageExtent::kToEnd - bytes.offset ? StorageExtent::kToEnd : bytes.offset + start;
        bytes.length -= start;
        if (range.sectorCount && *range.sectorCount >= 0 && uint64_t(*range.sectorCount) < bytes.length / 512)
            bytes.length = uint64_t(*range.sectorCount) * 512;
        if (volume->identity->mayWriteInto(bytes))
            return true;
    }
    return false;
}

} // namespace vexlo
