#pragma once

#include "platform/MountTable.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace vexlo {

// What is known of the volume being recovered: its letter ("C:", or empty),
// the drive it is read from (a block device or an image file) and the start
// sectors of its volume rows on that drive.
struct SourceVolume {
    QString driveLetter;
    QString drivePath;
    QVector<int64_t> startSectors;
};

// Recovered data must never land on the volume it comes from. A folder is
// refused when the mount that holds its real path has a letter that occurs in
// the source's letter, and also (because a letter may be blank: no mount, a
// tie, a lost partition) when its file system lies on the same physical disk
// as the source and its partition's range of sectors contains the start of
// a recovered volume. Another partition of the same disk is accepted. A
// folder that does not exist is refused too.
bool FolderIsOnSource(const MountTable& mounts, const QString& folder, const SourceVolume& source);

// The folder itself when it exists, else its nearest existing ancestor (a
// relative path is taken from the current folder): where a folder that is
// still to be made would land.
QString NearestExistingFolder(const QString& folder);

// The notice the copy shows first and repeats when it refuses a folder.
QString SaveElsewhereNotice();

} // namespace vexlo
