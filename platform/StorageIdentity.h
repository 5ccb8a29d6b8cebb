#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace vexlo {

// What finally holds some bytes: a regular file, or a block device that
// sysfs explains no further (a whole disk, or a device whose parts cannot
// be traced).
struct StorageBase {
    enum class Kind { File, Device };
    Kind kind = Kind::Device;
    uint64_t device = 0;  // File: st_dev of the file; Device: its st_rdev
    uint64_t inode = 0;   // File: st_ino; 0 for a device

    bool operator==(const StorageBase& o) const
    {
        return kind == o.kind && device == o.device && inode == o.inode;
    }
    bool operator!=(const StorageBase& o) const { return !(*this == o); }
};

// A run of bytes of a base.
struct StorageExtent {
    static constexpr uint64_t kToEnd = UINT64_MAX;

    StorageBase base;
    uint64_t offset = 0;
    uint64_t length = kToEnd;  // kToEnd: up to the base's end

    uint64_t end() const { return length > kToEnd - offset ? kToEnd : offset + length; }
    // The same base and at least one byte in common.
    bool overlaps(const StorageExtent& o) const
    {
        return base == o.base && offset < o.end() && o.offset < end();
    }
};

// Where the bytes of a drive or a mounted file system lie. `extent` is
// exactly where they are: a partition of a disk, a loop device's window of
// its file, partitions of that window, each level adding its start. `within`
// holds what they lie somewhere inside without a known place: the file
// system that holds a loop device's file, the parts under a device-mapper or
// RAID device. Writing to the device writes somewhere into each of those.
struct StorageIdentity {
    StorageExtent extent;
    QVector<StorageExtent> within;

    // Whether writing here could write into `range`.
    bool mayWriteInto(const StorageExtent& range) const;
};

// The identity of an image file or a block device given by path (symbolic
// links followed); nullopt for anything else or what cannot be read.
std::optional<StorageIdentity> IdentityOfPath(const QString& path, const QString& sysRoot = QStringLiteral("/sys"));

// The identity of block device `device` through sysfs: a partition adds its
// start to its disk's identity; a loop device stands for its backing file
// (or the device behind it) from its offset on, as large as the loop
// device; a device with parts under it (device mapper, RAID) is its own base
// and lies within each part. nullopt for a number sysfs does not know (the
// anonymous devices of tmpfs, overlay, btrfs and plain FUSE mounts).
std::optional<StorageIdentity> IdentityOfDevice(dev_t device, const QString& sysRoot = QStringLiteral("/sys"));

} // namespace vexlo
