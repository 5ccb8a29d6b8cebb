// The copy of ticked rows, run by the session as the window runs it: a
// scanned fixture, ticks through the tick handler, the dialogs answered in
// code, every file compared with its original.
#include "output/SafeName.h"
#include "output/SameDriveRule.h"

#include "SessionRig.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vexlo::test {
namespace {

// Path, size and modification time of everything below `root`, except `skip`.
QStringList snapshot(const QString& root, const QString& skip)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip || path.startsWith(skip + QLatin1Char('/')))
            continue;
        const QFileInfo info = it.fileInfo();
        lines << path + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
                     + QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

QString volumeFolder(RecoverySession& session)
{
    QString caption = session.recoveryModel->item(0, 0)->text();
    caption.remove(QLatin1Char(':'));
    return SafePathComponent(caption);
}

TEST(CopySession, TickedVolumeComesOutWholeAndNothingLandsOutside)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir sandbox;
    const QString target = sandbox.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    {
        QFile beside(sandbox.path() + QStringLiteral("/beside.txt"));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
        beside.write("beside");
    }
    const QStringList before = snapshot(sandbox.path(), target);

    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target;
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(snapshot(sandbox.path(), target), before);

    const QString root = target + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    int files = 0;
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img"))) {
        if (line.kind == QLatin1String("file") && !line.path.startsWith(QLatin1String("hostile/"))) {
            EXPECT_EQ(sha256Of(root + line.path), line.sha256) << line.path.toStdString();
            ++files;
        }
    }
    EXPECT_GT(files, 300);
    // Recycled files under their former names, made safe.
    const QString bin = root + QStringLiteral("$Recycle.Bin/S-1-5-21-1000/");
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img"))) {
        if (line.kind != QLatin1String("recycled"))
            continue;
        const QString last = line.path.mid(line.path.lastIndexOf(QLatin1Char('\\')) + 1);
        if (last.isEmpty())
            continue;  // nothing after the last "\": the "$R" name stays
        EXPECT_EQ(sha256Of(bin + SafePathComponent(last)), line.sha256) << line.path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("x_.._.._.._etc_cron.d_job")));
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("_..")));
    // Hostile names: each under its safe name inside the volume folder.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/.._x")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/_.")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/_../inside.txt")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/a_b")));
    // "a/b" and "a\b" meet as "a_b": the second is counted, not written over.
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 1);
    EXPECT_TRUE(rig.ui.status.contains(QStringLiteral("1 个文件")));
    EXPECT_EQ(rig.ui.completeText, rig.ui.status);
    EXPECT_EQ(rig.session.mft().copyMode, 0);
}

TEST(CopySession, ExistingFilesStayAndLinksAreNotFollowed)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir target, outside;
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session);
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile kept(root + QStringLiteral("/small.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("keep me");
    }
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (root + QStringLiteral("/comp")).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((outside.path() + QStringLiteral("/x")).toLocal8Bit().constData(),
                        (root + QStringLiteral("/empty.txt")).toLocal8Bit().constData()), 0);

    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    QFile kept(root + QStringLiteral("/small.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // small.txt, empty.txt, the comp folder, and the a/b collision.
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 4);
}

TEST(CopySession, PartlyTickedFolderGetsOnlyItsTickedRows)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QStandardItem* text = rig.row(QStringLiteral("comp/text.txt"));
    ASSERT_NE(text, nullptr);
    text->setCheckState(Qt::Checked);
    QStandardItem* deep = rig.row(QStringLiteral("deep"));
    ASSERT_NE(deep, nullptr);
    deep->setCheckState(Qt::Checked);  // never opened: copied whole from the disk
    QTemporaryDir target;
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    EXPECT_EQ(QDir(root + QStringLiteral("comp")).entryList(QDir::Files), QStringList{QStringLiteral("text.txt")});
    QString bottom = root + QStringLiteral("deep");
    for (int i = 1; i <= 30; ++i)
        bottom += QStringLiteral("/d%1").arg(i);
    EXPECT_TRUE(QFile::exists(bottom + QStringLiteral("/bottom.txt")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("small.txt")));
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
}

TEST(CopySession, NothingTickedCancelledAndRefusedCopyNothing)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir target;
    rig.ui.folderAnswer = target.path();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::NothingTicked);
    EXPECT_TRUE(rig.ui.log.filter(QStringLiteral("info:")).isEmpty());

    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer.clear();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Cancelled);
    // The notice and the size come before the dialog.
    EXPECT_EQ(rig.ui.log.filter(QStringLiteral("info: 重要提示！！！")).size(), 1);
    EXPECT_TRUE(rig.ui.statusHistory.join(QLatin1Char('\n')).contains(QStringLiteral("计算完毕")));

    // The folder lies on the mount that has the source's letter.
    MountSource rootMount;
    rootMount.mountPoint = QStringLiteral("/");
    rig.session.mounts().inject({rootMount});
    rig.session.sourceDriveLetter = QStringLiteral("C:");
    rig.ui.folderAnswer = target.path();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Refused);
    EXPECT_EQ(rig.ui.log.filter(QStringLiteral("info: 请换个盘保存文件 | ") + SaveElsewhereNotice()).size(), 1);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(SameDriveRule, LetterAndPartitionRange)
{
    QTemporaryDir folder;
    const QString disk = fixturePath(QStringLiteral("output-4k.img"));  // stands for the physical disk
    MountSource mount;
    mount.mountPoint = folder.path();
    mount.devicePath = QStringLiteral("/dev/fake1");
    mount.deviceId = 0x0801;
    mount.diskPath = disk;
    mount.startSector = 2048;
    mount.sectorCount = 196608;
    MountTable mounts;
    mounts.inject({mount});

    SourceVolume source;
    source.drivePath = disk;
    source.startSectors = {2048};
    EXPECT_TRUE(FolderIsOnSource(mounts, folder.path(), source));    // its own partition, no letter needed
    source.startSectors = {2048 + 196608};
    EXPECT_FALSE(FolderIsOnSource(mounts, folder.path(), source));   // another partition of the same disk
    source.drivePath = fixturePath(QStringLiteral("output-512.img"));
    source.startSectors = {2048};
    EXPECT_FALSE(FolderIsOnSource(mounts, folder.path(), source));   // another disk
    const QString letter = mounts.volumes().value(0).letter;
    ASSERT_FALSE(letter.isEmpty());
    source.driveLetter = letter;
    EXPECT_TRUE(FolderIsOnSource(mounts, folder.path(), source));    // the same letter
    EXPECT_TRUE(FolderIsOnSource(mounts, folder.path() + QStringLiteral("/missing"), source));
}

} // namespace
} // namespace vexlo::test
