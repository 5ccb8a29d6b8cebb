/*
 * Checks LetterOfPartition against one fixed set of mounts: a partition gets a letter when a mount
 * begins at the same byte of the same storage, and an empty string otherwise. Mounts are given in
 * byte offsets, while a case gives its start in sectors, counted from a drive that may itself
 * begin partway into the storage.
 */
#include "disk/DriveLetters.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using namespace vexlo;

namespace {

// The image and its copy differ in the last number alone, which must be enough to keep their
// letters apart.
const StorageBase kImage{StorageBase::Kind::File, 0x801, 1234};
const StorageBase kCopyOfImage{StorageBase::Kind::File, 0x801, 5678};  // a dd copy: another file
const StorageBase kDisk{StorageBase::Kind::Device, makedev(8, 16), 0};

MountSource mounted(const QString& mountPoint, unsigned minor, StorageBase base, uint64_t offset, uint64_t length)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = QStringLiteral("/dev/loop%1").arg(minor);
    s.deviceId = makedev(7, minor);
    StorageIdentity identity;
    identity.extent = {base, offset, length};
    s.identity = identity;
    return s;
}

StorageIdentity drive(StorageBase base, uint64_t offset = 0)
{
    StorageIdentity identity;
    identity.extent = {base, offset, StorageExtent::kToEnd};
    return identity;
}

} // namespace

TEST(DriveLetters, OnlyTheVeryPartitionMountedHasALetter)
{
    MountSource root;
    root.mountPoint = QStringLiteral("/");  // C:, no block device
    MountTable mounts;
    // Letters follow the order of injection: C: for root, then D: to H:. D: and G: begin at the
    // same byte, and the earlier one wins.
    mounts.inject({root,
                   mounted("/a", 1, kImage, 2048 * 512, 20480 * 512),                // D: the image's first partition
                   mounted("/b", 2, kCopyOfImage, 102400 * 512, 20480 * 512),        // E: a copy's second one
                   mounted("/c", 3, kDisk, 0, 20480 * 512),                          // F: a whole disk
                   mounted("/d", 4, kImage, 2048 * 512, StorageExtent::kToEnd),      // G: D:'s partition again
                   mounted("/e", 5, kDisk, 63 * 512, 102400 * 512)});                // H: a partition of the disk
    struct Case {
        const char* what;
        StorageIdentity drive;
        int64_t start;
        QString letter;
    };
    // The second case adds up to D:'s start: 1048576 + 0 * 512 = 2048 * 512. Start 2048 on kDisk
    // lies inside both F: and H: but is the start of neither, so it has no letter: lying within a
    // mounted range is not enough.
    const Case cases[] = {
        {"the image's partition at its start", drive(kImage), 2048, QStringLiteral("(D:)")},
        {"the same place through a loop device from 1 MiB", drive(kImage, 1024 * 1024), 0, QStringLiteral("(D:)")},
        {"another partition of the image", drive(kImage), 102400, QString()},
        {"the copy's first partition, not the image's", drive(kCopyOfImage), 2048, QString()},
        {"the copy's second partition", drive(kCopyOfImage), 102400, QStringLiteral("(E:)")},
        {"a file system on the whole disk", drive(kDisk), 0, QStringLiteral("(F:)")},
        {"a disk's partition nothing mounts", drive(kDisk), 2048, QString()},
        {"a start before the drive", drive(kDisk), -1, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LetterOfPartition(mounts, c.drive, c.start), c.letter) << c.what;

    // Nothing mounted, nothing lettered.
    EXPECT_EQ(LetterOfPartition(MountTable(), drive(kImage), 2048), QString());
}
