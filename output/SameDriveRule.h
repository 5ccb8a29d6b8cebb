#pragma once

#include "platform/MountTable.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

namespace vexlo {

// What is being recovered: the drive it is read from (a block device, a
// loop device or an image file) and the volumes on that drive.
struct SourceVolume {
    struct Range {
        int64_t startSector = 0;                 // 512-byte sectors from the drive's start
        std::optional<int64_t> sectorCount;      // unset: up to the drive's end
    };
    QString drivePath;
    QVector<Range> volumes;
};

// Recovered data must never land on the volume it comes from. A folder is
// refused when the file system that holds it may write into the bytes of a
// recovered volume: its identity (platform/StorageIdentity.h) has the same
// file or disk underneath as the drive being read, and its bytes overlap
// the volume's there. That finds a partition of the image mounted through
// any loop device, the disk mounted through any partition device, and a
// file system in a file that lies on the recovered volume; neither a drive
// letter nor a size is taken for proof. Another partition of the same
// drive is accepted. A folder that does not exist is refused; a file system
// that cannot be traced (tmpfs, overlay, a plain FUSE mount such as
// fusefat, whose device number is anonymous) is accepted.
bool FolderIsOnSource(const MountTable& mounts, const QString& folder, const SourceVolume& source);

// The folder itself when it exists, else its nearest existing ancestor (a
// relative path is taken from the current folder): where a folder that is
// still to be made would land.
QString NearestExistingFolder(const QString& folder);

// The notice the copy shows first and repeats when it refuses a folder.
QString SaveElsewhereNotice();

} // namespace vexlo
