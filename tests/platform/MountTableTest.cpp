/*
 * Checks how mounted file systems become drive letters and how a folder is traced to the disk
 * extent below it. A MountSource carries the mount point, device path and identity; some are built
 * by hand, others by parseMountInfo from mountinfo text and a small sysfs tree. MountTable::inject
 * takes the list and has to come before GetLogicalDriveStrings, volumes and volumeForFolder, which
 * answer from it.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

using namespace vexlo;

namespace {

// A partition of disk `disk` (a whole-device base) mounted at mountPoint.
MountSource partition(const QString& mountPoint, const QString& device, unsigned disk, unsigned minor,
                      uint64_t start, uint64_t sectors)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = device;
    // deviceId is the partition's own number, while the extent below is based on the whole disk.
    // Both use major 8 throughout, even for the NVMe entry; the numbers only have to tell the
    // devices apart.
    s.deviceId = makedev(8, minor);
    StorageIdentity identity;
    identity.extent.base = {StorageBase::Kind::Device, makedev(8, disk), 0};
    // start and sectors count 512-byte units, the extent counts bytes: start 2048 becomes offset
    // 1048576.
    identity.extent.offset = start * 512;
    identity.extent.length = sectors * 512;
    s.identity = identity;
    return s;
}

// A machine: / on sda2, /boot on sda1, /home on sda3 (also bound at /srv),
// a USB stick at /media/usb, an NVMe disk at /data, tmpfs at /tmp.
QVector<MountSource> machine()
{
    MountSource tmp;
    tmp.mountPoint = "/tmp";
    return {
        partition("/", "/dev/sda2", 0, 2, 1050624, 200000000),
        partition("/boot", "/dev/sda1", 0, 1, 2048, 1048576),
        partition("/home", "/dev/sda3", 0, 3, 201050624, 400000000),
        tmp,
        partition("/media/usb", "/dev/sdb1", 16, 17, 2048, 30000000),
        partition("/data", "/dev/nvme0n1p1", 32, 33, 2048, 50000000),
        partition("/srv", "/dev/sda3", 0, 3, 201050624, 400000000),
    };
}

} // namespace

TEST(MountTable, LettersOnePerDeviceRootFirst)
{
    MountTable mounts;
    mounts.inject(machine());
    EXPECT_EQ(mounts.GetLogicalDriveStrings(), QStringList({"C:\\", "D:\\", "E:\\", "F:\\", "G:\\"}));

    QStringList devices;
    for (const LetteredVolume& v : mounts.volumes())
        devices << v.letter + "=" + v.source.devicePath;
    // Seven mounts give five letters: /tmp has no device and /srv shares sda3 with /home. After
    // the root, the letters follow the device paths, so nvme0n1p1 precedes sda1 although /data is
    // listed later than /boot.
    EXPECT_EQ(devices, QStringList({"C:=/dev/sda2", "D:=/dev/nvme0n1p1", "E:=/dev/sda1", "F:=/dev/sda3",
                                    "G:=/dev/sdb1"}));
}

TEST(MountTable, RootWithoutBlockDeviceIsStillC)
{
    MountSource overlay;
    overlay.mountPoint = "/";
    MountTable mounts;
    mounts.inject({overlay, partition("/mnt", "/dev/sdc1", 32, 33, 63, 1000000)});
    EXPECT_EQ(mounts.GetLogicalDriveStrings(), QStringList({"C:\\", "D:\\"}));
    // The root keeps C: but brings no identity, so a caller must test for one before using its
    // extent.
    EXPECT_FALSE(mounts.volumes().value(0).source.identity);
}

TEST(MountTable, FolderIsFoundThroughRealPathAndLongestMountPrefix)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link; the mount points must be resolved paths,
    // since the folder is matched by its real path.
    const QString base = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(base + "/disk/inner/out"));
    ASSERT_TRUE(QDir().mkpath(base + "/disk2"));
    ASSERT_EQ(::symlink((base + "/disk/inner").toLocal8Bit().constData(), (base + "/link").toLocal8Bit().constData()), 0);

    MountTable mounts;
    mounts.inject({partition("/", "/dev/sda2", 0, 2, 2048, 1000000),
                   partition(base + "/disk", "/dev/sdb1", 16, 17, 63, 5000),
                   partition(base + "/disk/inner", "/dev/sdc1", 32, 33, 2048, 7000)});

    // link/out resolves to disk/inner/out, which lies below all three mounts; the longest,
    // disk/inner, wins over disk and the root.
    auto where = mounts.volumeForFolder(base + "/link/out");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->realPath, base + "/disk/inner/out");
    EXPECT_EQ(where->mountPoint, base + "/disk/inner");
    EXPECT_EQ(where->letter, QStringLiteral("E:"));  // C: sda2, D: sdb1, E: sdc1
    EXPECT_EQ(where->devicePath, QStringLiteral("/dev/sdc1"));
    ASSERT_TRUE(where->identity);
    EXPECT_EQ(where->identity->extent.base.device, makedev(8, 32));
    EXPECT_EQ(where->identity->extent.offset, 2048u * 512);
    EXPECT_EQ(where->identity->extent.length, 7000u * 512);

    // "disk2" is not below "disk": prefixes count whole path components.
    where = mounts.volumeForFolder(base + "/disk2");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->letter, QStringLiteral("C:"));

    // A folder that does not exist has no real path, so there is no volume for it, not even the
    // root's.
    EXPECT_FALSE(mounts.volumeForFolder(base + "/missing"));
}

TEST(MountTable, ParsesMountInfoThroughSysfs)
{
    QTemporaryDir root;
    const QString sys = root.filePath("sys");
    const QString dev = root.filePath("dev");
    // sda with partition sda2 (start 4096, 100000 sectors) and sdb, a
    // file system on the whole disk.
    ASSERT_TRUE(QDir().mkpath(sys + "/block/sda/sda2"));
    ASSERT_TRUE(QDir().mkpath(sys + "/block/sdb"));
    ASSERT_TRUE(QDir().mkpath(sys + "/dev/block"));
    ASSERT_TRUE(QDir().mkpath(dev));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(sys + "/block/sda/dev", "8:0\n");
    write(sys + "/block/sda/size", "500000\n");
    write(sys + "/block/sda/sda2/dev", "8:2\n");
    write(sys + "/block/sda/sda2/partition", "2\n");
    write(sys + "/block/sda/sda2/start", "4096\n");
    write(sys + "/block/sda/sda2/size", "100000\n");
    write(sys + "/block/sdb/dev", "8:16\n");
    // sdb has neither a start nor a partition entry: its extent begins at 0 and spans 777 sectors.
    write(sys + "/block/sdb/size", "777\n");
    // The relative targets resolve from sys/dev/block, so 8:2 leads to block/sda/sda2, and the
    // folder above holds the disk's own number, 8:0.
    ASSERT_EQ(::symlink("../../block/sda", (sys + "/dev/block/8:0").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../../block/sda/sda2", (sys + "/dev/block/8:2").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../../block/sdb", (sys + "/dev/block/8:16").toLocal8Bit().constData()), 0);

    // The third field is the device number, the fourth the folder within the file system, the
    // fifth the mount point; type and source follow the lone dash. A space in a path is written as
    // octal 040 after a backslash.
    const QByteArray info =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 28 8:16 / /media/my\\040stick rw,nosuid - vfat /dev/sdb rw\n"
        "41 28 8:2 /srv /srv rw - ext4 /dev/sda2 rw\n"
        "42 28 0:50 / /media/fat rw - fuse.fusefat /dev/sdc1 rw\n"
        "garbage line\n";
    const QVector<MountSource> sources = MountTable::parseMountInfo(info, sys, dev);
    // Six lines, five sources: the malformed one is skipped without spoiling the rest.
    ASSERT_EQ(sources.size(), 5);
    EXPECT_EQ(sources[0].deviceId, 0u);
    EXPECT_FALSE(sources[0].identity);
    EXPECT_EQ(sources[1].mountPoint, QStringLiteral("/"));
    // The path lies under the dev folder passed in, although the mount line says /dev/sda2.
    EXPECT_EQ(sources[1].devicePath, dev + "/sda2");
    ASSERT_TRUE(sources[1].identity);
    const StorageExtent sda2 = sources[1].identity->extent;
    EXPECT_TRUE(sda2.base == (StorageBase{StorageBase::Kind::Device, makedev(8, 0), 0}));
    EXPECT_EQ(sda2.offset, 4096u * 512);
    EXPECT_EQ(sda2.length, 100000u * 512);
    EXPECT_EQ(sources[2].mountPoint, QStringLiteral("/media/my stick"));
    ASSERT_TRUE(sources[2].identity);
    EXPECT_TRUE(sources[2].identity->extent.base == (StorageBase{StorageBase::Kind::Device, makedev(8, 16), 0}));
    EXPECT_EQ(sources[2].identity->extent.offset, 0u);
    EXPECT_EQ(sources[2].identity->extent.length, 777u * 512);
    ASSERT_TRUE(sources[3].identity);  // the bind at /srv: the same place
    EXPECT_TRUE(sources[3].identity->extent.base == sda2.base);
    EXPECT_EQ(sources[3].identity->extent.offset, sda2.offset);
    // A plain FUSE mount has an anonymous device: nothing to trace it by.
    EXPECT_EQ(sources[4].deviceId, 0u);
    EXPECT_FALSE(sources[4].identity);

    MountTable mounts;
    mounts.inject(sources);
    EXPECT_EQ(mounts.GetLogicalDriveStrings(), QStringList({"C:\\", "D:\\"}));  // the bind at /srv shares C:
}
