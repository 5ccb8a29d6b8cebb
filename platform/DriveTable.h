#pragma once

#include "platform/RawDrive.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace vexlo {

// The physical drives the program may read, numbered as Windows numbers
// \\.\PHYSICALDRIVEN. Built at each refresh and kept until the next, so the
// row numbers of the disk list and the drive a scan opens agree.
//
// With paths set (the -d options), drive N is the N-th path: an image file or
// a block device. Without them, the machine's whole disks from /sys/block
// (sd, vd, hd, xvd, nvme, mmcblk, and loop devices with a backing file), in
// natural name order, as drives 0 to 19.
class DriveTable {
public:
    static constexpr int kMaxDrives = 20;

    // Paths of the drives; an empty list means "the machine's whole disks".
    // A path may end in ":4096" or ":512", which forces the drive's logical
    // sector size (unless a file of that very name exists); the suffix is
    // not part of the drive's path.
    void setPaths(const QStringList& paths);
    const QStringList& paths() const { return paths_; }

    // Where /sys/block and /dev live (tests point them at a fake tree).
    void setSystemRoots(const QString& sysBlock, const QString& devDir);

    // Builds the table again: the paths as given, or the disks found now.
    void refresh();

    // Number of drives in the table (at most kMaxDrives).
    int count() const { return devices_.size(); }
    // The device or image path of drive n; empty outside the table.
    QString devicePath(int n) const;

    // Opens drive n read-only (O_RDONLY | O_CLOEXEC). nullptr stands for
    // INVALID_HANDLE_VALUE: n outside the table, or the open failed. A
    // sector size forced for it is set on the drive.
    RawDrivePtr OpenPhysicalDrive(int n) const;
    // Why the last OpenPhysicalDrive(n) failed (strerror text); empty after
    // a successful open or before any.
    QString openError(int n) const;
    // The same as errno (0 after a successful open or before any), and as
    // the window says it (OpenFailureText).
    int openErrorNumber(int n) const;
    QString openFailureText(int n) const;

    // The drive's size as Windows' geometry gives it: whole cylinders of
    // 255 tracks × 63 sectors, the partial last cylinder dropped. Opens and
    // closes a handle of its own; 0 when the drive cannot be opened.
    uint64_t DiskSectorsFromGeometry(int n) const;

    // The whole disks under sysBlock, as /dev paths in natural name order.
    static QStringList wholeDisks(const QString& sysBlock, const QString& devDir);

private:
    QStringList paths_;
    QVector<int> forcedSectorSizes_;  // per path; 0 where none was named
    QString sysBlock_ = QStringLiteral("/sys/block");
    QString devDir_ = QStringLiteral("/dev");
    QStringList devices_;
    QVector<int> deviceSectorSizes_;
    mutable QVector<QString> openErrors_;
    mutable QVector<int> openErrorNumbers_;
};

// Why a drive could not be opened, in the window's words: the common causes
// of an -d path that is wrong (missing, a folder, not a file or disk), and
// missing rights; strerror's text for the rest.
QString OpenFailureText(int errorNumber);
// Whether running as root would have opened it: a refusal for rights, while
// the program runs as someone else.
bool NeedsAdministrator(int errorNumber);

// Geometry translation shared by the table and the disk list.
constexpr uint64_t kTracksPerCylinder = 255;
constexpr uint64_t kSectorsPerTrack = 63;
inline uint64_t sectorsFromGeometry(uint64_t sizeBytes)
{
    const uint64_t cylinders = sizeBytes / (kTracksPerCylinder * kSectorsPerTrack * 512);
    return cylinders * kTracksPerCylinder * kSectorsPerTrack;
}

} // namespace vexlo
