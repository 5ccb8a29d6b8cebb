#include "engine/RecoverySession.h"
#include "platform/MemoryDrive.h"

#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using namespace vexlo;
using vexlo::test::fixturePath;
using vexlo::test::RecordingUi;

namespace {

const QString kRefreshed = QStringLiteral("   刷新磁盘成功~!");

// A volume mounted at mountPoint whose bytes start `start` sectors into `base`.
MountSource mounted(const QString& mountPoint, unsigned minor, const StorageBase& base, uint64_t start, uint64_t sectors)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = QStringLiteral("/dev/loop%1").arg(minor);
    s.deviceId = makedev(7, minor);
    StorageIdentity identity;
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
    const std::optional<StorageIdentity> image = IdentityOfPath(fixturePath("mbr.img"));
    ASSERT_TRUE(image);
    const StorageBase other{StorageBase::Kind::Device, makedev(8, 0), 0};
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
    EXPECT_TRUE(session.diskRows[0].startsWith("disk0:(D:)SYSVOL 10.00MB     ")) << qPrintable(session.diskRows[0]);
    EXPECT_TRUE(session.diskRows[1].startsWith("disk0:    MY 18.00MB")) << qPrintable(session.diskRows[1]);
    EXPECT_TRUE(session.diskRows[2].startsWith("disk0:    FAT16VOL")) << qPrintable(session.diskRows[2]);
    EXPECT_TRUE(session.diskRows[3].startsWith("disk0:    ABCDEFGHIJK")) << qPrintable(session.diskRows[3]);
    EXPECT_TRUE(session.diskRows[4].startsWith("disk0:    本地磁盘")) << qPrintable(session.diskRows[4]);
    EXPECT_EQ(session.diskRows[5], QStringLiteral("物理盘0 62.75MB"));

    // Unmounting the unrelated volumes changes no row; unmounting the
    // partition takes its letter away.
    const QStringList rows = session.diskRows;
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

TEST(DiskListRefresh, NoDriveOpenedNamesTheRemedy)
{
    RecordingUi ui;
    RecoverySession session(ui);
    session.mounts().inject({});
    session.drives().setPaths({fixturePath("no-such-drive.img")});
    session.on_ReloadButton_released();
    EXPECT_TRUE(session.diskRows.isEmpty());
    EXPECT_TRUE(session.diskList.isEmpty());
    EXPECT_NE(ui.status, kRefreshed);
    EXPECT_TRUE(ui.status.contains(QStringLiteral("管理员"))) << qPrintable(ui.status);
    EXPECT_TRUE(ui.status.contains(QStringLiteral("root"))) << qPrintable(ui.status);
}
