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

const QString kRefreshed = QStringLiteral("   刷新磁盘成功~!");

MountSource mounted(const QString& mountPoint, unsigned minor, uint64_t start, uint64_t sectors,
                    std::optional<uint32_t> signature)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = QStringLiteral("/dev/loop7p%1").arg(minor);
    s.deviceId = makedev(259, minor);
    s.diskPath = QStringLiteral("/dev/loop7");
    s.startSector = start;
    s.sectorCount = sectors;
    s.mbrDiskSignature = signature;
    return s;
}

} // namespace

TEST(DiskListRefresh, LettersFromRegistryThenBySize)
{
    RecordingUi ui;
    RecoverySession session(ui);
    session.drives().setPaths({fixturePath("mbr.img")});
    // The image's first partition is mounted (the registry knows it as C:);
    // D: is a mounted volume of exactly the third primary's size; E: as large
    // as the FAT16 and exFAT logicals.
    session.mounts().inject({mounted("/", 1, 2048, 20480, 0x12345678),
                             mounted("/d", 2, 0, 20480, std::nullopt),
                             mounted("/e", 3, 0, 18432, std::nullopt)});
    session.on_ReloadButton_released();

    EXPECT_EQ(ui.status, kRefreshed);
    ASSERT_EQ(session.partitionList.size(), 5);
    EXPECT_EQ(session.partitionList[0].driveLetter, QStringLiteral("(C:)"));
    EXPECT_EQ(session.assignedLetters, QStringLiteral("(C:)"));
    // Letters found by size are shown but neither stored nor assigned, so
    // two partitions of equal size show the same letter.
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(session.partitionList[i].driveLetter.isEmpty()) << i;
    ASSERT_EQ(session.diskRows.size(), 6);
    EXPECT_TRUE(session.diskRows[0].startsWith("disk0:(C:)SYSVOL 10.00MB     ")) << qPrintable(session.diskRows[0]);
    EXPECT_TRUE(session.diskRows[1].startsWith("disk0:(D:)MY 18.00MB"))  // 16384 from D:, 18432 from E:
        << qPrintable(session.diskRows[1]);
    EXPECT_TRUE(session.diskRows[2].startsWith("disk0:(E:)FAT16VOL")) << qPrintable(session.diskRows[2]);
    EXPECT_TRUE(session.diskRows[3].startsWith("disk0:(E:)ABCDEFGHIJK")) << qPrintable(session.diskRows[3]);
    EXPECT_TRUE(session.diskRows[4].startsWith("disk0:(D:)本地磁盘")) << qPrintable(session.diskRows[4]);
    EXPECT_EQ(session.diskRows[5], QStringLiteral("物理盘0 62.75MB"));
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

    EXPECT_EQ(session.reader().driveHandle().get(), scanned.get());
    uint8_t sector[512];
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
    ASSERT_EQ(session.diskRows.size(), 2);

    session.drives().setPaths({fixturePath("mbr.img")});
    ui.status = "s";
    session.rowWork = RecoverySession::RowWork::Running;  // a scan or tree click is running
    session.on_ReloadButton_released();
    EXPECT_EQ(session.diskRows.size(), 2);
    EXPECT_EQ(ui.status, QStringLiteral("s"));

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
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(4 << 20));
    }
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
