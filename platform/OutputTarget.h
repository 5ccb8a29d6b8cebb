#pragma once

#include "platform/OutputFolder.h"

#include <QString>
#include <QStringList>

namespace vexlo {

// Why a name cannot take a file the program writes.
enum class TargetRefusal {
    None,
    ReadDrive,   // it is a drive or image being read (or the file behind a loop device of one)
    Device,      // a block or character device
    Pipe,        // a FIFO or a socket
    Link,        // a symbolic link
    Folder,      // a folder
};

// Judges what stands at `name` in `folder` as the place of a new or
// replaced file: nothing there, or a regular file that is none of the drives
// `drivePaths` (image files and block devices, compared by identity, so a
// hard link or another path to an image is found too).
TargetRefusal JudgeOutputTarget(const OutputFolder& folder, const QString& name, const QStringList& drivePaths);

} // namespace vexlo
