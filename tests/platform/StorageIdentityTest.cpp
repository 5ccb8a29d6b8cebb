// Where the bytes of a drive or a mounted file system lie: through a sysfs
// tree made by the test (partitions, loop devices with offsets, a mapped
// device, a loop over a file that is gone), and through real loop devices.
#include "platform/StorageIdentity.h"

#include "support/LoopDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace vexlo;
using vexlo::test::LoopDevice;

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

// A block device folder in the made-up sysfs, with its /sys/dev/block link.
void blockDevice(const QString& sys, const QString& relative, unsigned major, unsigned minor, uint64_t sectors)
{
    const QString dir = sys + QStringLiteral("/devices/") + relative;
    writeFile(dir + QStringLiteral("/dev"), QByteArray::number(major) + ':' + QByteArray::number(minor) + '\n');
    writeFile(dir + QStringLiteral("/size"), QByteArray::number(qulonglong(sectors)) + '\n');
    QDir().mkpath(sys + QStringLiteral("/dev/block"));
    const QString link = sys + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    ASSERT_EQ(::symlink(dir.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
}

StorageBase fileBase(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    return {StorageBase::Kind::File, uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

StorageBase deviceBase(unsigned major, unsigned minor)
{
    return {StorageBase::Kind::Device, uint64_t(makedev(major, minor)), 0};
}

} // namespace

TEST(StorageIdentity, FollowsPartitionsLoopsAndMappedDevicesThroughSysfs)
{
    QTemporaryDir root;
    const QString sys = root.filePath(QStringLiteral("sys"));
    const QString image = root.filePath(QStringLiteral("disk.img"));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(64 << 20));
    }
    // sda with sda2; loop0 over the image from 1 MiB on, 16 MiB long, with
    // partition loop0p2 at sector 2048; loop1 over a file deleted since; a
    // mapped device made of loop0p2; loop3 over the image without an offset.
    blockDevice(sys, QStringLiteral("sda"), 8, 0, 1000000);
    blockDevice(sys, QStringLiteral("sda/sda2"), 8, 2, 5000);
    writeFile(sys + QStringLiteral("/devices/sda/sda2/partition"), "2\n");
    writeFile(sys + QStringLiteral("/devices/sda/sda2/start"), "4096\n");
    blockDevice(sys, QStringLiteral("loop0"), 7, 0, 32768);
    writeFile(sys + QStringLiteral("/devices/loop0/loop/backing_file"), image.toLocal8Bit() + '\n');
    writeFile(sys + QStringLiteral("/devices/loop0/loop/offset"), "1048576\n");
    writeFile(sys + QStringLiteral("/devices/loop0/loop/sizelimit"), "16777216\n");
    blockDevice(sys, QStringLiteral("loop0/loop0p2"), 259, 1, 8192);
    writeFile(sys + QStringLiteral("/devices/loop0/loop0p2/partition"), "2\n");
    writeFile(sys + QStringLiteral("/devices/loop0/loop0p2/start"), "2048\n");
    blockDevice(sys, QStringLiteral("loop1"), 7, 1, 100);
    writeFile(sys + QStringLiteral("/devices/loop1/loop/backing_file"), (root.filePath("gone.img") + " (deleted)\n").toLocal8Bit());
    blockDevice(sys, QStringLiteral("dm-0"), 253, 0, 4000);
    QDir().mkpath(sys + QStringLiteral("/devices/dm-0/slaves"));
    ASSERT_EQ(::symlink((sys + QStringLiteral("/devices/loop0/loop0p2")).toLocal8Bit().constData(),
                        (sys + QStringLiteral("/devices/dm-0/slaves/loop0p2")).toLocal8Bit().constData()),
              0);
    blockDevice(sys, QStringLiteral("loop3"), 7, 3, 131072);
    writeFile(sys + QStringLiteral("/devices/loop3/loop/backing_file"), image.toLocal8Bit() + '\n');
    writeFile(sys + QStringLiteral("/devices/loop3/loop/offset"), "0\n");

    const StorageBase img = fileBase(image);
    struct Case {
        const char* what;
        unsigned major, minor;
        StorageBase base;
        uint64_t offset, length;
        int within;  // extents it lies somewhere inside (the image's own file system is not in this sysfs)
    };
    const Case cases[] = {
        {"a whole disk", 8, 0, deviceBase(8, 0), 0, 1000000ull * 512, 0},
        {"a partition adds its start", 8, 2, deviceBase(8, 0), 4096ull * 512, 5000ull * 512, 0},
        {"a loop device is its file from its offset", 7, 0, img, 1048576, 16777216, 0},
        {"a partition of a loop device adds both", 259, 1, img, 1048576 + 2048ull * 512, 8192ull * 512, 0},
        {"a loop over a file gone is its own base", 7, 1, deviceBase(7, 1), 0, 100ull * 512, 0},
        {"a mapped device is its own base", 253, 0, deviceBase(253, 0), 0, 4000ull * 512, 1},
        {"a loop device without an offset", 7, 3, img, 0, 131072ull * 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<StorageIdentity> id = IdentityOfDevice(makedev(c.major, c.minor), sys);
        ASSERT_TRUE(id);
        EXPECT_TRUE(id->extent.base == c.base);
        EXPECT_EQ(id->extent.offset, c.offset);
        EXPECT_EQ(id->extent.length, c.length);
        EXPECT_EQ(id->within.size(), c.within);
    }

    // The mapped device lies somewhere inside loop0p2: writing to it may
    // write into the image there, and nowhere else.
    const std::optional<StorageIdentity> mapped = IdentityOfDevice(makedev(253, 0), sys);
    ASSERT_TRUE(mapped && mapped->within.size() == 1);
    EXPECT_TRUE(mapped->within[0].base == img);
    EXPECT_EQ(mapped->within[0].offset, 1048576 + 2048ull * 512);
    StorageExtent before{img, 0, 1048576 + 2048ull * 512};
    StorageExtent inside{img, 1048576 + 2048ull * 512 + 4096, 512};
    EXPECT_FALSE(mapped->mayWriteInto(before));
    EXPECT_TRUE(mapped->mayWriteInto(inside));

    // A number sysfs does not know: the anonymous device of tmpfs or FUSE.
    EXPECT_FALSE(IdentityOfDevice(makedev(0, 50), sys));
}

TEST(StorageIdentity, AFileIsItselfUnderAnyName)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("a.img"));
    writeFile(image, QByteArray(5000, 'x'));
    ASSERT_EQ(::link(image.toLocal8Bit().constData(), dir.filePath(QStringLiteral("b.img")).toLocal8Bit().constData()), 0);
    const std::optional<StorageIdentity> a = IdentityOfPath(image);
    const std::optional<StorageIdentity> b = IdentityOfPath(dir.filePath(QStringLiteral("b.img")));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->extent.base == b->extent.base);
    EXPECT_TRUE(a->extent.base == fileBase(image));
    EXPECT_EQ(a->extent.offset, 0u);
    EXPECT_EQ(a->extent.length, 5000u);
    // A folder, a character device and nothing at all are no drive.
    EXPECT_FALSE(IdentityOfPath(dir.path()));
    EXPECT_FALSE(IdentityOfPath(QStringLiteral("/dev/null")));
    EXPECT_FALSE(IdentityOfPath(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(IdentityOfPath(QString()));
}

// Real loop devices: one over a window of an image, one over that device.
TEST(StorageIdentity, RealLoopDevicesLeadBackToTheImage)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(8 << 20));
    }
    LoopDevice window(image, {QStringLiteral("--read-only"), QStringLiteral("--offset"), QStringLiteral("1048576"),
                              QStringLiteral("--sizelimit"), QStringLiteral("2097152")});
    if (!window.attached())
        GTEST_SKIP() << "no loop device here: " << window.error().toStdString();
    LoopDevice inner(window.path(), {QStringLiteral("--read-only"), QStringLiteral("--offset"), QStringLiteral("4096")});
    ASSERT_TRUE(inner.attached()) << inner.error().toStdString();

    const StorageBase img = fileBase(image);
    const std::optional<StorageIdentity> outer = IdentityOfPath(window.path());
    ASSERT_TRUE(outer);
    EXPECT_TRUE(outer->extent.base == img);
    EXPECT_EQ(outer->extent.offset, 1048576u);
    EXPECT_EQ(outer->extent.length, 2097152u);
    const std::optional<StorageIdentity> stacked = IdentityOfPath(inner.path());
    ASSERT_TRUE(stacked);
    EXPECT_TRUE(stacked->extent.base == img);
    EXPECT_EQ(stacked->extent.offset, 1048576u + 4096);
    EXPECT_EQ(stacked->extent.length, 2097152u - 4096);
    // The image's blocks lie in the file system that holds it: a loop
    // device over it may write there, as the file itself may.
    const std::optional<StorageIdentity> file = IdentityOfPath(image);
    ASSERT_TRUE(file);
    EXPECT_EQ(stacked->within.size(), file->within.size());
    if (!file->within.isEmpty()) {
        EXPECT_TRUE(stacked->within[0].base == file->within[0].base);
    }
}
