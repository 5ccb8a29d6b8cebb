/*
 * Runs a RecoverySession's disk list refresh on image files and injected mounts, then checks the
 * rows, letters and status text that come out. Each test sets the mounts and the drives or system
 * roots first, since on_ReloadButton_released() works from them, then reloads and looks at the
 * session's lists and at the status kept by RecordingUi. The refresh is finished when the call
 * returns, so the checks follow at once.
 */
#include "engine/RecoverySession.h"
#include "platform/MemoryDrive.h"

#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/sysmacros.h>
#include <unistd.h>

using namespace vexlo;
using vexlo::test::fixturePath;
using vexlo::test::RecordingUi;

namespace {

// Three blanks lead the status. When at least one drive opened, the failures of others follow
// after two more blanks.
const QString kRefreshed = QStringLiteral("   刷新磁盘成功~!");

// A volume mounted at mountPoint whose bytes start `start` sectors into `base`.
MountSource mounted(const QString& mountPoint, unsigned minor, const StorageBase& base, uint64_t start, uint64_t sectors)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = QStringLiteral("/dev/loop%1").arg(minor);
    s.deviceId = makedev(7, minor);
    StorageIdentity identity;
    // The extent is in bytes, the arguments in sectors: 2048 and 20480 become offset 1048576 and
    // length 10485760.
    identity.extent = {base, start * 512, sectors * 512};
    s.identity = identity;
    return s;
}

} // namespace

TEST(DiskListRefresh, ARowHasALetterOnlyWhileItsPartitionIsMounted)
{
    RecordingUi ui;
    RecoverySession session(ui);
    session.drives().setPaths({fixturePath("mbr.img")});
    // Taken from the path itself, so that the mount made below has the same storage base as the
    // drive the session opens; with another base the partition would get no letter.
    const std::optional<StorageIdentity> image = IdentityOfPath(fixturePath("mbr.img"));
    ASSERT_TRUE(image);
    const StorageBase other{StorageBase::Kind::Device, makedev(8, 0), 0};
    // Root takes C:, so the volumes after it get D: onwards in the order injected.
    MountSource root;
    root.mountPoint = QStringLiteral("/");
    // The image's first partition is mounted (D:). E: is another volume of
    // exactly the third primary's size, F: one as large as the FAT16 and
    // exFAT logicals, G: another disk's volume at the image's last start:
    // none of them is a partition of the image.
    session.mounts().inject({root, mounted("/p1", 1, image->extent.base, 2048, 20480),
                             mounted("/e", 2, other, 0, 20480), mounted("/f", 3, other, 40000, 18432),
                             mounted("/g", 4, other, 102400, 20480)});
    session.on_ReloadButton_released();

    EXPECT_EQ(ui.status, kRefreshed);
    ASSERT_EQ(session.partitionList.size(), 5);
    EXPECT_EQ(session.partitionList[0].driveLetter, QStringLiteral("(D:)"));
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(session.partitionList[i].driveLetter.isEmpty()) << i;
    EXPECT_EQ(session.assignedLetters, QStringLiteral("(D:)"));
    ASSERT_EQ(session.diskRows.size(), 6);
    // The letter field is four characters wide: "(D:)" here, four blanks in the rows below. 20480
    // sectors of 512 bytes make 10.00MB.
    EXPECT_TRUE(session.diskRows[0].startsWith("disk0:(D:)SYSVOL 10.00MB     ")) << qPrintable(session.diskRows[0]);
    EXPECT_TRUE(session.diskRows[1].startsWith("disk0:    MY 18.00MB")) << qPrintable(session.diskRows[1]);
    EXPECT_TRUE(session.diskRows[2].startsWith("disk0:    FAT16VOL")) << qPrintable(session.diskRows[2]);
    EXPECT_TRUE(session.diskRows[3].startsWith("disk0:    ABCDEFGHIJK")) << qPrintable(session.diskRows[3]);
    EXPECT_TRUE(session.diskRows[4].startsWith("disk0:    本地磁盘")) << qPrintable(session.diskRows[4]);
    // The size counts whole cylinders: 8 * 16065 sectors of 512 bytes are 62.75MB, a little less
    // than the 64 MiB image.
    EXPECT_EQ(session.diskRows[5], QStringLiteral("物理盘0 62.75MB"));

    // Unmounting the unrelated volumes changes no row; unmounting the
    // partition takes its letter away.
    const QStringList rows = session.diskRows;
    // The injected list replaces the earlier one. The partition still comes right after root, so
    // it keeps D: and the rows can be compared whole.
    session.mounts().inject({root, mounted("/p1", 1, image->extent.base, 2048, 20480)});
    session.on_ReloadButton_released();
    EXPECT_EQ(session.diskRows, rows);
    session.mounts().inject({root});
    session.on_ReloadButton_released();
    EXPECT_TRUE(session.diskRows[0].startsWith("disk0:    SYSVOL 10.00MB     ")) << qPrintable(session.diskRows[0]);
    EXPECT_TRUE(session.assignedLetters.isEmpty());
}

TEST(DiskListRefresh, LeavesTheScannedDriveOpenAndUntouched)
{
    RecordingUi ui;
    RecoverySession session(ui);
    QByteArray disk(4096, '\0');
    disk[512] = 'S';
    auto scanned = std::make_shared<MemoryDrive>(disk);
    session.reader().setDriveHandle(scanned);

    session.drives().setPaths({fixturePath("mbr.img"), fixturePath("blank.img")});
    session.mounts().inject({});
    session.on_ReloadButton_released();
    session.on_ReloadButton_released();

    // Compares the pointers: the same drive object must still be there, not an equal one opened
    // afresh.
    EXPECT_EQ(session.reader().driveHandle().get(), scanned.get());
    uint8_t sector[512];
    // The argument is a byte offset, so this reads the sector that starts with the 'S' set above.
    session.reader().ReadSector(512, sector);
    EXPECT_EQ(sector[0], 'S');
    EXPECT_EQ(session.diskList.size(), 2);
    EXPECT_EQ(session.diskRows.size(), 5 + 2);  // a refresh replaces, never appends
}

TEST(DiskListRefresh, DoesNothingWhileBusy)
{
    RecordingUi ui;
    RecoverySession session(ui);
    session.mounts().inject({});
    session.drives().setPaths({fixturePath("boundary.img")});
    session.on_ReloadButton_released();
    // One partition and one drive. mbr.img would give 6 rows, so a refresh that slips through
    // shows in the count.
    ASSERT_EQ(session.diskRows.size(), 2);

    session.drives().setPaths({fixturePath("mbr.img")});
    ui.status = "s";
    session.rowWork = RecoverySession::RowWork::Running;  // a scan or tree click is running
    session.on_ReloadButton_released();
    EXPECT_EQ(session.diskRows.size(), 2);
    EXPECT_EQ(ui.status, QStringLiteral("s"));

    // Back to idle first, so that the guard alone holds off the next refresh.
    session.rowWork = RecoverySession::RowWork::Idle;
    {
        RecoverySession::BusyGuard busy(session);  // a size computation or copy
        session.on_ReloadButton_released();
        EXPECT_EQ(session.diskRows.size(), 2);
    }
    session.on_ReloadButton_released();
    EXPECT_EQ(session.diskRows.size(), 6);
    EXPECT_FALSE(session.isBusy());
}

TEST(DiskListRefresh, DrivesThatCannotBeOpenedAreNamedWithTheirReason)
{
    QTemporaryDir dir;
    const QString missing = fixturePath("no-such-drive.img");
    // With no drive opened the status holds just the reasons, joined by a full-width semicolon,
    // and there are no rows. One drive that opens is enough to put the success text first.
    struct Case {
        const char* what;
        QStringList paths;
        QString status;
        int rows;
    } const cases[] = {
        {"a missing image", {missing}, QStringLiteral("   无法打开 ") + missing + QStringLiteral("：文件或设备不存在"), 0},
        {"a folder", {dir.path()}, QStringLiteral("   无法打开 ") + dir.path() + QStringLiteral("：这是文件夹，不是磁盘或镜像文件"), 0},
        {"two of them",
         {missing, dir.path()},
         QStringLiteral("   无法打开 ") + missing + QStringLiteral("：文件或设备不存在；无法打开 ") + dir.path()
             + QStringLiteral("：这是文件夹，不是磁盘或镜像文件"),
         0},
        {"one opened, one missing", {fixturePath("boundary.img"), missing},
         kRefreshed + QStringLiteral("  无法打开 ") + missing + QStringLiteral("：文件或设备不存在"), 2},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        RecoverySession session(ui);
        session.mounts().inject({});
        session.drives().setPaths(c.paths);
        session.on_ReloadButton_released();
        EXPECT_EQ(session.diskRows.size(), c.rows) << c.what;
        EXPECT_EQ(ui.status, c.status) << c.what;
    }
    // Rights are the remedy only for a refusal that root would not meet.
    EXPECT_EQ(NeedsAdministrator(EACCES), ::geteuid() != 0);
    EXPECT_FALSE(NeedsAdministrator(ENOENT));
    EXPECT_EQ(OpenFailureText(ENOTBLK), QStringLiteral("不是磁盘或镜像文件"));
}

TEST(DiskListRefresh, WithoutAnyDriveTheStatusSaysSo)
{
    RecordingUi ui;
    RecoverySession session(ui);
    session.mounts().inject({});
    QTemporaryDir empty;
    // An empty folder stands in for both system roots, so the search finds no drives whatever
    // machine runs the test.
    session.drives().setSystemRoots(empty.path(), empty.path());
    session.on_ReloadButton_released();
    EXPECT_TRUE(session.diskRows.isEmpty());
    EXPECT_EQ(ui.status, QStringLiteral("   没有找到磁盘，请用 -d 指定磁盘或镜像文件"));
}

TEST(DiskListRefresh, ADriveCutShortShowsTheSizeItHas)
{
    // mbr.img's partitions reach sector 122880 (60 MiB); copies cut at 30
    // MiB and at 4 MiB (less than the one cylinder the geometry counts),
    // and a small image that is whole.
    QTemporaryDir dir;
    // Copies mbr.img and shortens the copy, leaving its table intact. ReadWrite matters: WriteOnly
    // would empty the file on opening. The check is an EXPECT because a failed ASSERT returns
    // without a value, which a lambda returning the path cannot do.
    const auto cut = [&](const char* name, qint64 bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile::copy(fixturePath("mbr.img"), path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(bytes));
        return path;
    };
    const QString small = dir.filePath("small.img");
    {
        QFile file(small);
        // Growing an empty file fills it with zeros, so it has no partition table to contradict
        // its size.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(4 << 20));
    }
    // Whole cylinders would give 23.53MB for the 30 MiB copy (3 * 16065 sectors) and zero for the
    // 4 MiB one. The rows of cut images therefore show the bytes really there and, in brackets,
    // where the table ends: 122880 * 512 bytes = 60.00MB.
    struct Case {
        QString path;
        QString row;
    } const cases[] = {
        {fixturePath("mbr.img"), QStringLiteral("物理盘0 62.75MB")},
        {cut("half.img", 30 << 20), QStringLiteral("物理盘0 30.00MB（镜像不完整，分区表写到 60.00MB）")},
        {cut("head.img", 4 << 20), QStringLiteral("物理盘0 4.00MB（镜像不完整，分区表写到 60.00MB）")},
        {small, QStringLiteral("物理盘0 4.00MB")},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        RecoverySession session(ui);
        session.mounts().inject({});
        session.drives().setPaths({c.path});
        session.on_ReloadButton_released();
        ASSERT_FALSE(session.diskRows.isEmpty()) << qPrintable(c.path);
        EXPECT_EQ(session.diskRows.last(), c.row) << qPrintable(c.path);
    }
}
