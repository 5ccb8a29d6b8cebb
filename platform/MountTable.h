#pragma once

#include "platform/StorageIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace vexlo {

// One line of the mount table, with the block device behind it resolved.
struct MountSource {
    QString mountPoint;         // "/", "/home", "/media/usb"
    QString devicePath;         // "/dev/sda2"; empty when no block device is behind it
    uint64_t deviceId = 0;      // makedev(major, minor); 0 for no block device
    // Where the file system's bytes lie (platform/StorageIdentity.h); unset
    // when sysfs does not know the device: tmpfs, overlay, plain FUSE mounts
    // (fusefat), which cannot be traced to a drive.
    std::optional<StorageIdentity> identity;
};

// A mounted volume with its drive letter.
struct LetteredVolume {
    QString letter;             // "C:"
    MountSource source;         // the first mount of the device (bind mounts share it)
};

// The answer to "which letter and which device holds this folder".
struct FolderVolume {
    QString realPath;           // the folder's real path
    QString mountPoint;         // longest mount prefix
    QString letter;             // "D:"; empty when that mount has no letter
    QString devicePath;         // block device of the mount; empty when none
    std::optional<StorageIdentity> identity;  // where that mount's bytes lie; unset when unknown
};

// The drive letters of this machine. The file system mounted at / is C:;
// other mounted block devices get D:, E:, … in natural order of their device
// paths, one letter per device (bind mounts share it). The table is read
// from /proc/self/mountinfo and sysfs at each reload, or injected by tests.
class MountTable {
public:
    // Reads the system's mount table now (unless sources were injected).
    void reload();
    // Uses these sources instead of the system's from now on (tests).
    void inject(const QVector<MountSource>& sources);
    // Parses mountinfo text and resolves its block devices through sysfs
    // (sysRoot is "/sys" normally). Exposed for tests.
    static QVector<MountSource> parseMountInfo(const QByteArray& text, const QString& sysRoot,
                                               const QString& devDir);

    const QVector<MountSource>& sources() const { return sources_; }
    const QVector<LetteredVolume>& volumes() const { return volumes_; }

    // GetLogicalDriveStringsA: "C:\", "D:\", … in letter order.
    QStringList GetLogicalDriveStrings() const;

    // Which letter and which device hold `folder`, through its real path and
    // the longest mount prefix. nullopt when the folder does not exist.
    std::optional<FolderVolume> volumeForFolder(const QString& folder) const;

private:
    void assignLetters();

    bool injected_ = false;
    QVector<MountSource> sources_;
    QVector<LetteredVolume> volumes_;
};

} // namespace vexlo
