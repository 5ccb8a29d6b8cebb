/*
 * Checks reading from image files and the numbered list of drives, with images and folder trees
 * built in temporary folders. FileDrive::open turns a path into a drive, or into a null result
 * with an error text. The DriveTable tests first say where drives come from, through setPaths or
 * setSystemRoots, then call refresh, and only then use the indexes, which select the drive in
 * devicePath, OpenPhysicalDrive and DiskSectorsFromGeometry.
 */
#include "platform/DriveTable.h"
#include "platform/FileDrive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace vexlo;

namespace {

// A size of zero or more cuts or extends the file after writing, so a few bytes can head an image
// of many megabytes; -1 keeps the length of bytes. The file goes when dir is destroyed, so dir
// must outlive its use.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes, qint64 size = -1)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    if (size >= 0)
        file.resize(size);
    return path;
}

// With seed 3 the bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, 256 bytes in a row are
// all different, so data shifted by a few bytes does not compare equal.
QByteArray pattern(int length, char seed)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

} // namespace

TEST(FileDrive, ReadsAtOffsetsAndClearsWhatItCannotRead)
{
    QTemporaryDir dir;
    const QByteArray bytes = pattern(1536, 3);
    RawDrivePtr drive = FileDrive::open(writeFile(dir, "disk.img", bytes));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->sizeBytes(), 1536u);

    uint8_t buffer[1024];
    EXPECT_EQ(drive->readAt(0, buffer, 512), 512u);
    EXPECT_EQ(std::memcmp(buffer, bytes.constData(), 512), 0);

    // A short read at the end: the part past the end is zero, not stale.
    std::memset(buffer, 0xAA, sizeof buffer);
    // The read covers 1024 to 2047 but the file ends at 1536, so 512 bytes count as read and the
    // other 512 must be cleared.
    EXPECT_EQ(drive->readAt(1024, buffer, 1024), 512u);
    EXPECT_EQ(std::memcmp(buffer, bytes.constData() + 1024, 512), 0);
    for (int i = 512; i < 1024; ++i)
        ASSERT_EQ(buffer[i], 0) << i;

    // Past the end, negative, or an offset whose end overflows: nothing.
    const int64_t offsets[] = {4096, -512, std::numeric_limits<int64_t>::max() - 100};
    for (int64_t offset : offsets) {
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(drive->readAt(offset, buffer, 512), 0u) << offset;
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer[i], 0) << offset;
    }
}

TEST(FileDrive, ReadsAboveFourGiB)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.img");
    const qint64 marker = (qint64(1) << 32) + 512;
    {
        // The block closes the file, which flushes the marker before the drive opens the same
        // path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(marker + 4096));  // sparse
        ASSERT_TRUE(file.seek(marker));
        file.write("MARK", 4);
    }
    RawDrivePtr drive = FileDrive::open(path);
    ASSERT_TRUE(drive);
    uint8_t sector[512];
    drive->readAt(marker, sector, sizeof sector);
    EXPECT_EQ(std::memcmp(sector, "MARK", 4), 0);
    // The low 32 bits alone would land on sector 1, which is empty.
    drive->readAt(512, sector, sizeof sector);
    EXPECT_EQ(sector[0], 0);
}

TEST(FileDrive, RefusesWhatIsNoDrive)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(FileDrive::open(dir.filePath("missing.img"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FileDrive::open(dir.path(), &error));  // a directory
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FileDrive::open(QStringLiteral("/dev/null"), &error));  // a character device
}

TEST(DriveTable, PathsAreDrivesAndMissingOnesAreInvalid)
{
    QTemporaryDir dir;
    // 255 heads of 63 sectors of 512 bytes: 16065 sectors or 8225280 bytes. The first image holds
    // two cylinders and 1000 sectors more, the third is one sector short of a single cylinder.
    const qint64 cylinder = 255 * 63 * 512;
    const QString first = writeFile(dir, "a.img", QByteArray("first"), 2 * cylinder + 1000 * 512);
    const QString third = writeFile(dir, "c.img", QByteArray("third"), cylinder - 512);

    DriveTable drives;
    drives.setPaths({first, dir.filePath("b.img"), third});
    drives.refresh();
    ASSERT_EQ(drives.count(), 3);
    // A missing file keeps its place in the list, so c.img stays at index 2; index 3 is past the
    // end and gives an empty path.
    EXPECT_EQ(drives.devicePath(1), dir.filePath("b.img"));
    EXPECT_TRUE(drives.devicePath(3).isEmpty());

    EXPECT_TRUE(drives.OpenPhysicalDrive(0));
    EXPECT_FALSE(drives.OpenPhysicalDrive(1));
    EXPECT_FALSE(drives.openError(1).isEmpty());
    EXPECT_TRUE(drives.OpenPhysicalDrive(2));
    EXPECT_FALSE(drives.OpenPhysicalDrive(3));
    EXPECT_FALSE(drives.OpenPhysicalDrive(-1));

    // Whole cylinders only; the partial last one is dropped.
    EXPECT_EQ(drives.DiskSectorsFromGeometry(0), 2u * 255 * 63);
    // Index 2 has 16064 sectors, less than one cylinder, and index 1 cannot be opened; both give
    // zero.
    EXPECT_EQ(drives.DiskSectorsFromGeometry(2), 0u);
    EXPECT_EQ(drives.DiskSectorsFromGeometry(1), 0u);
}

TEST(DriveTable, AtMostTwentyDrives)
{
    QStringList paths;
    for (int i = 0; i < 25; ++i)
        paths << QStringLiteral("/nonexistent/%1.img").arg(i);
    DriveTable drives;
    drives.setPaths(paths);
    drives.refresh();
    EXPECT_EQ(drives.count(), DriveTable::kMaxDrives);
}

TEST(DriveTable, WholeDisksFromSysBlockInNaturalOrder)
{
    QTemporaryDir root;
    const QString sysBlock = root.filePath("block");
    const QStringList present = {"sdb", "sdaa", "sda", "sdz", "nvme10n1", "nvme2n1", "mmcblk0", "mmcblk0boot0",
                                 "vda", "xvda", "hdc", "loop0", "loop1", "ram0", "zram0", "sr0", "fd0", "dm-0",
                                 "md127", "nbd0"};
    for (const QString& name : present)
        ASSERT_TRUE(QDir().mkpath(sysBlock + "/" + name));
    // loop0 has a file behind it, loop1 is unused.
    ASSERT_TRUE(QDir().mkpath(sysBlock + "/loop0/loop"));
    writeFile(root, "block/loop0/loop/backing_file", "/images/disk.img\n");

    const QStringList disks = DriveTable::wholeDisks(sysBlock, "/dev");
    // Numbers compare by value, so nvme2n1 comes before nvme10n1, and sdz comes before the longer
    // sdaa. Nine of the twenty names drop out: mmcblk0boot0, the unused loop1, and ram0, zram0,
    // sr0, fd0, dm-0, md127 and nbd0.
    const QStringList expected = {"/dev/hdc", "/dev/loop0", "/dev/mmcblk0", "/dev/nvme2n1", "/dev/nvme10n1",
                                  "/dev/sda", "/dev/sdb", "/dev/sdz", "/dev/sdaa", "/dev/vda", "/dev/xvda"};
    EXPECT_EQ(disks, expected);

    DriveTable drives;
    drives.setSystemRoots(sysBlock, "/dev");
    drives.refresh();
    EXPECT_EQ(drives.count(), expected.size());
    EXPECT_EQ(drives.devicePath(5), QStringLiteral("/dev/sda"));
}

TEST(DriveTable, SectorSizeSuffixForcesTheDrivesSize)
{
    QTemporaryDir dir;
    const QString image = writeFile(dir, QStringLiteral("disk.img"), QByteArray(4096, '\0'));
    const QString named = writeFile(dir, QStringLiteral("odd.img:512"), QByteArray(4096, '\0'));
    DriveTable table;
    // One image may be listed several times; each entry keeps its own index and its own forced
    // size.
    table.setPaths({image + QStringLiteral(":4096"), image + QStringLiteral(":512"), image, named});
    table.refresh();
    ASSERT_EQ(table.count(), 4);
    struct Case {
        int drive;
        QString path;
        int sectorSize;
    } const cases[] = {
        {0, image, 4096},
        {1, image, 512},
        {2, image, 0},   // an image file: told from its contents later
        {3, named, 0},   // a file really called so keeps its whole name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.devicePath(c.drive), c.path) << c.drive;
        const RawDrivePtr drive = table.OpenPhysicalDrive(c.drive);
        ASSERT_TRUE(drive) << c.drive;
        EXPECT_EQ(drive->knownSectorSize(), c.sectorSize) << c.drive;
    }
}
