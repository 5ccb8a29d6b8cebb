#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

using namespace vexlo;

namespace {

MountSource partition(const QString& mountPoint, const QString& device, const QString& disk, unsigned minor,
                      uint64_t start, uint64_t sectors, std::optional<uint32_t> signature = std::nullopt)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = device;
    s.deviceId = makedev(8, minor);
    s.diskPath = disk;
    s.startSector = start;
    s.sectorCount = sectors;
    s.mbrDiskSignature = signature;
    return s;
}

// A machine: / on sda2, /boot on sda1, /home on sda3 (also bound at /srv),
// a USB stick at /media/usb, a GUID disk at /data, tmpfs at /tmp.
QVector<MountSource> machine()
{
    MountSource tmp;
    tmp.mountPoint = "/tmp";
    MountSource usb = partition("/media/usb", "/dev/sdb1", "/dev/sdb", 17, 2048, 30000000, 0xCAFEBABE);
    usb.removable = true;
    return {
        partition("/", "/dev/sda2", "/dev/sda", 2, 1050624, 200000000, 0x11223344),
        partition("/boot", "/dev/sda1", "/dev/sda", 1, 2048, 1048576, 0x11223344),
        partition("/home", "/dev/sda3", "/dev/sda", 3, 201050624, 400000000, 0x11223344),
        tmp,
        usb,
        partition("/data", "/dev/nvme0n1p1", "/dev/nvme0n1", 33, 2048, 50000000),  // GUID: no signature
        partition("/srv", "/dev/sda3", "/dev/sda", 3, 201050624, 400000000, 0x11223344),
    };
}

QByteArray entry(uint32_t signature, uint64_t offset)
{
    QByteArray data;
    for (int i = 0; i < 4; ++i)
        data.append(char((signature >> (8 * i)) & 0xFF));
    for (int i = 0; i < 8; ++i)
        data.append(char((offset >> (8 * i)) & 0xFF));
    return data;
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
    EXPECT_EQ(devices, QStringList({"C:=/dev/sda2", "D:=/dev/nvme0n1p1", "E:=/dev/sda1", "F:=/dev/sda3",
                                    "G:=/dev/sdb1"}));

    EXPECT_EQ(mounts.GetDriveType("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(mounts.GetDriveType("G:\\"), DRIVE_REMOVABLE);
    EXPECT_EQ(mounts.GetDriveType("H:\\"), DRIVE_NO_ROOT_DIR);
    uint64_t total = 0;
    ASSERT_TRUE(mounts.GetDiskTotalBytes("F:\\", &total));
    EXPECT_EQ(total, 400000000ull * 512);
    EXPECT_FALSE(mounts.GetDiskTotalBytes("H:\\", &total));
}

TEST(MountTable, RootWithoutBlockDeviceIsStillC)
{
    MountSource overlay;
    overlay.mountPoint = "/";
    MountTable mounts;
    mounts.inject({overlay, partition("/mnt", "/dev/sdc1", "/dev/sdc", 33, 63, 1000000, 7)});
    EXPECT_EQ(mounts.GetLogicalDriveStrings(), QStringList({"C:\\", "D:\\"}));
    EXPECT_EQ(mounts.GetDriveType("C:\\"), DRIVE_UNKNOWN);
    uint64_t total;
    EXPECT_FALSE(mounts.GetDiskTotalBytes("C:\\", &total));
}

TEST(MountTable, MountedDevicesHoldSignatureAndOffsetOfMbrPartitions)
{
    MountTable mounts;
    mounts.inject(machine());
    const QVector<RegistryValue> values = mounts.mountedDevices();
    QStringList names;
    for (const RegistryValue& v : values)
        names << QString::fromLatin1(v.name);
    // The GUID disk's D: has no value.
    EXPECT_EQ(names, QStringList({"\\DosDevices\\C:", "\\DosDevices\\E:", "\\DosDevices\\F:", "\\DosDevices\\G:"}));
    EXPECT_EQ(values[0].data, entry(0x11223344, 1050624ull * 512));
    EXPECT_EQ(values[3].data, entry(0xCAFEBABE, 2048ull * 512));

    ASSERT_EQ(mounts.valueCount(), 4);
    EXPECT_TRUE(mounts.open());
    RegistryValue v;
    EXPECT_TRUE(mounts.enumValue(2, &v));
    EXPECT_EQ(v.name, QByteArray("\\DosDevices\\F:"));
    EXPECT_FALSE(mounts.enumValue(4, &v));
}

TEST(MountTable, FolderIsFoundThroughRealPathAndLongestMountPrefix)
{
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(base + "/disk/inner/out"));
    ASSERT_TRUE(QDir().mkpath(base + "/disk2"));
    ASSERT_EQ(::symlink((base + "/disk/inner").toLocal8Bit().constData(), (base + "/link").toLocal8Bit().constData()), 0);

    MountTable mounts;
    mounts.inject({partition("/", "/dev/sda2", "/dev/sda", 2, 2048, 1000000, 1),
                   partition(base + "/disk", "/dev/sdb1", "/dev/sdb", 17, 63, 5000, 2),
                   partition(base + "/disk/inner", "/dev/sdc1", "/dev/sdc", 33, 2048, 7000, 3)});

    auto where = mounts.volumeForFolder(base + "/link/out");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->realPath, base + "/disk/inner/out");
    EXPECT_EQ(where->mountPoint, base + "/disk/inner");
    EXPECT_EQ(where->letter, QStringLiteral("E:"));  // C: sda2, D: sdb1, E: sdc1
    EXPECT_EQ(where->devicePath, QStringLiteral("/dev/sdc1"));
    EXPECT_EQ(where->diskPath, QStringLiteral("/dev/sdc"));
    EXPECT_EQ(where->startSector, 2048u);
    EXPECT_EQ(where->sectorCount, 7000u);

    // "disk2" is not below "disk": prefixes count whole path components.
    where = mounts.volumeForFolder(base + "/disk2");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->letter, QStringLiteral("C:"));

    EXPECT_FALSE(mounts.volumeForFolder(base + "/missing"));
}

TEST(MountTable, ParsesMountInfoThroughSysfs)
{
    QTemporaryDir root;
    const QString sys = root.filePath("sys");
    const QString dev = root.filePath("dev");
    // sda with partition sda2 (start 4096, 100000 sectors) and a removable sdb.
    ASSERT_TRUE(QDir().mkpath(sys + "/block/sda/sda2"));
    ASSERT_TRUE(QDir().mkpath(sys + "/block/sdb"));
    ASSERT_TRUE(QDir().mkpath(sys + "/dev/block"));
    ASSERT_TRUE(QDir().mkpath(dev));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(sys + "/block/sda/removable", "0\n");
    write(sys + "/block/sda/sda2/partition", "2\n");
    write(sys + "/block/sda/sda2/start", "4096\n");
    write(sys + "/block/sda/sda2/size", "100000\n");
    write(sys + "/block/sdb/removable", "1\n");
    write(sys + "/block/sdb/size", "777\n");
    ASSERT_EQ(::symlink("../../block/sda/sda2", (sys + "/dev/block/8:2").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../../block/sdb", (sys + "/dev/block/8:16").toLocal8Bit().constData()), 0);
    // The disk behind sda2 has a master boot record with signature 0xA1B2C3D4.
    QByteArray mbr(512, '\0');
    mbr[440] = char(0xD4); mbr[441] = char(0xC3); mbr[442] = char(0xB2); mbr[443] = char(0xA1);
    mbr[510] = char(0x55); mbr[511] = char(0xAA);
    write(dev + "/sda", mbr);

    const QByteArray info =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 28 8:16 / /media/my\\040stick rw,nosuid - vfat /dev/sdb rw\n"
        "41 28 8:2 /srv /srv rw - ext4 /dev/sda2 rw\n"
        "garbage line\n";
    const QVector<MountSource> sources = MountTable::parseMountInfo(info, sys, dev);
    ASSERT_EQ(sources.size(), 4);
    EXPECT_EQ(sources[0].deviceId, 0u);
    EXPECT_EQ(sources[1].mountPoint, QStringLiteral("/"));
    EXPECT_EQ(sources[1].devicePath, dev + "/sda2");
    EXPECT_EQ(sources[1].diskPath, dev + "/sda");
    EXPECT_EQ(sources[1].startSector, 4096u);
    EXPECT_EQ(sources[1].sectorCount, 100000u);
    ASSERT_TRUE(sources[1].mbrDiskSignature);
    EXPECT_EQ(*sources[1].mbrDiskSignature, 0xA1B2C3D4u);
    EXPECT_EQ(sources[2].mountPoint, QStringLiteral("/media/my stick"));
    EXPECT_EQ(sources[2].diskPath, dev + "/sdb");
    EXPECT_TRUE(sources[2].removable);
    EXPECT_FALSE(sources[2].mbrDiskSignature);  // a whole-disk file system has no partition offset

    MountTable mounts;
    mounts.inject(sources);
    EXPECT_EQ(mounts.GetLogicalDriveStrings(), QStringList({"C:\\", "D:\\"}));  // the bind at /srv shares C:
    ASSERT_EQ(mounts.valueCount(), 1);
    EXPECT_EQ(mounts.mountedDevices()[0].data, entry(0xA1B2C3D4, 4096ull * 512));
}
