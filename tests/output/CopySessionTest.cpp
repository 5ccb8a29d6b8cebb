// The copy of ticked rows, run by the session as the window runs it: a
// scanned fixture, ticks through the tick handler, the dialogs answered in
// code, every file compared with its original.
#include "output/SafeName.h"
#include "output/SameDriveRule.h"

#include "SessionRig.h"
#include "tests/disk/PatchedDrive.h"
#include "support/InjectedMounts.h"
#include "support/LockHolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::test {
namespace {

// Path, size and modification time of everything below `root`, except `skip`.
QStringList snapshot(const QString& root, const QString& skip)
{
    QStringList lines;
    // Hidden and System bring in dot files and dangling links, so a stray entry of either sort
    // shows up in the comparison as well. Links are listed but not walked into, since
    // FollowSymlinks is not asked for.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The slash is added before the prefix test so that only `skip` and what lies below it
        // drop out. With skip "/t/target", "/t/target/a" goes but a sibling "/t/target2" stays in
        // the list.
        if (path == skip || path.startsWith(skip + QLatin1Char('/')))
            continue;
        const QFileInfo info = it.fileInfo();
        // One line per entry, so a new, missing, resized or rewritten entry makes two lists
        // differ. The root itself has no line, as the iterator gives only what lies below it.
        lines << path + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
                     + QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order. Sorted, two snapshots of an unchanged tree compare equal
    // with a plain ==.
    lines.sort();
    return lines;
}

// Rebuilds the name of the folder the copy makes for the volume: the caption of the first
// top-level row without its colons ("C:" becomes "C"), then made safe as a path component. Call it
// after a scan, since before one there is no row to take the caption from.
QString volumeFolder(RecoverySession& session)
{
    QString caption = session.tree().name(session.tree().topLevel(0));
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
    // Taken after beside.txt is written and before the copy starts, so the copy is the only step
    // between the two lists. The target is left out because it is meant to change.
    const QStringList before = snapshot(sandbox.path(), target);

    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target;
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(snapshot(sandbox.path(), target), before);

    const QString root = target + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    int files = 0;
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img"))) {
        // Hostile files are left out here because their manifest paths are not the names they get
        // on disk. They are looked up further down under their safe names.
        if (line.kind == QLatin1String("file") && !line.path.startsWith(QLatin1String("hostile/"))) {
            EXPECT_EQ(sha256Of(root + line.path), line.sha256) << line.path.toStdString();
            ++files;
        }
    }
    // A manifest that came back empty or cut short would let the loop above pass with few
    // comparisons or none. The count makes sure that a real number of files was compared.
    EXPECT_GT(files, 300);
    // Recycled files under their former names, made safe.
    const QString bin = root + QStringLiteral("$Recycle.Bin/S-1-5-21-1000/");
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img"))) {
        if (line.kind != QLatin1String("recycled"))
            continue;
        // Keeps what follows the last backslash: "C:\docs\a.txt" gives "a.txt". Without a
        // backslash lastIndexOf gives -1, so mid(0) keeps the whole text; with one at the very end
        // the result is empty.
        const QString last = line.path.mid(line.path.lastIndexOf(QLatin1Char('\\')) + 1);
        if (last.isEmpty())
            continue;  // nothing after the last "\": the "$R" name stays
        EXPECT_EQ(sha256Of(bin + SafePathComponent(last)), line.sha256) << line.path.toStdString();
    }
    // This is one flat file name. With underscores where separators would stand, the dots in it
    // cannot climb out of the recycle folder.
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("x_.._.._.._etc_cron.d_job")));
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("_..")));
    // Hostile names: each under its safe name inside the volume folder.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/.._x")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/_.")));
    // A folder gets a safe name as well, and its contents follow it: inside.txt has to lie below
    // "_..", not one level up.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/_../inside.txt")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/a_b")));
    // "a/b" and "a\b" meet as "a_b": the second gets a name of its own.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/a_b (2)")));
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    EXPECT_EQ(rig.ui.status, QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    // Contents have been read by now, and the MFT reader has to stand in Listing mode again for
    // whatever the session lists next.
    EXPECT_EQ(rig.session.mft().readMode, MftReader::ReadMode::Listing);
}

TEST(CopySession, ExistingFilesStayAndLinksAreNotFollowed)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir target, outside;
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session);
    // The volume folder is made before the copy, so that the copy enters an existing folder and
    // meets the file and the two links placed in it below.
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile kept(root + QStringLiteral("/small.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("keep me");
    }
    // "comp" is also a folder on the volume. A copy that took this link for its folder would write
    // text.txt and the rest into `outside`.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (root + QStringLiteral("/comp")).toLocal8Bit().constData()), 0);
    // The link dangles: nothing is at "x". A plain exists() check reports such a name as free, and
    // an ordinary create through it would make the file "x" in `outside`, so this is a different
    // case from the link above.
    ASSERT_EQ(::symlink((outside.path() + QStringLiteral("/x")).toLocal8Bit().constData(),
                        (root + QStringLiteral("/empty.txt")).toLocal8Bit().constData()), 0);

    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    QFile kept(root + QStringLiteral("/small.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // small.txt and empty.txt, whose names another file and a link hold,
    // come out as "small (2).txt" and "empty (2).txt"; the folder comp as
    // "comp (2)".
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    // Maps each manifest path to its checksum, so that a file which came out under a numbered name
    // can be compared with the original it stands for.
    const QMap<QString, QString> sums = [] {
        QMap<QString, QString> files;
        for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img")))
            files.insert(line.path, line.sha256);
        return files;
    }();
    EXPECT_EQ(sha256Of(root + QStringLiteral("/small (2).txt")), sums.value(QStringLiteral("small.txt")));
    EXPECT_EQ(sha256Of(root + QStringLiteral("/empty (2).txt")), sums.value(QStringLiteral("empty.txt")));
    // The link must still be a link. The checksum of "empty (2).txt" alone would not show whether
    // the entry holding the old name had been replaced.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/empty.txt")).isSymLink());
    EXPECT_EQ(sha256Of(root + QStringLiteral("/comp (2)/text.txt")), sums.value(QStringLiteral("comp/text.txt")));
}

TEST(CopySession, PartlyTickedFolderGetsOnlyItsTickedRows)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    TreeItem text = rig.row(QStringLiteral("comp/text.txt"));
    ASSERT_NE(text, nullptr);
    text->setCheckState(Qt::Checked);
    TreeItem deep = rig.row(QStringLiteral("deep"));
    ASSERT_NE(deep, nullptr);
    deep->setCheckState(Qt::Checked);  // never opened: copied whole from the disk
    QTemporaryDir target;
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    // The whole file list is compared, not just the presence of text.txt, so an unticked neighbour
    // such as tiny.txt would make this fail.
    EXPECT_EQ(QDir(root + QStringLiteral("comp")).entryList(QDir::Files), QStringList{QStringLiteral("text.txt")});
    // Builds the path down thirty nested folders, deep/d1/d2/.../d30, with bottom.txt in the last.
    // Only "deep" was ticked, so the copy has to find all the levels below it by itself.
    QString bottom = root + QStringLiteral("deep");
    for (int i = 1; i <= 30; ++i)
        bottom += QStringLiteral("/d%1").arg(i);
    EXPECT_TRUE(QFile::exists(bottom + QStringLiteral("/bottom.txt")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("small.txt")));
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
}

TEST(CopySession, RowsOfANewScanArriveUntickedAfterATickedFolderWasOpened)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    RecoveryTree& tree = rig.session.tree();
    const RowId volume = tree.topLevel(0);
    RowId folder;
    // Finds the first row that can be partly ticked, as a folder can, and whose contents are not
    // listed yet. A default RowId tests false, so the loop stops at the first match and the ASSERT
    // below catches finding none.
    for (int i = 0; i < tree.childCount(volume) && !folder; ++i) {
        const RowId child = tree.childAt(volume, i);
        if (tree.isTristate(child) && tree.listing(child) == Listing::NotListed)
            folder = child;
    }
    ASSERT_TRUE(folder);
    // The order matters: the folder is ticked while it has no child rows, then opened, so its rows
    // are created under a ticked parent and have to take over its state.
    tree.setCheckState(folder, Qt::Checked);
    rig.session.expandRow(folder);
    ASSERT_GT(tree.childCount(folder), 0);
    EXPECT_EQ(tree.checkState(tree.childAt(folder, 0)), Qt::Checked);  // listed under a ticked folder

    // The next scan builds a tree of its own: nothing in it is ticked.
    rig.session.scanRow(0);
    ASSERT_GT(tree.topLevelCount(), 0);
    // The row is fetched anew. `volume` and `folder` belong to the tree of the first scan and must
    // not be used after the second one.
    const RowId again = tree.topLevel(0);
    ASSERT_GT(tree.childCount(again), 0);
    for (int i = 0; i < tree.childCount(again); ++i)
        EXPECT_EQ(tree.checkState(tree.childAt(again, i)), Qt::Unchecked) << tree.name(tree.childAt(again, i)).toStdString();
}

TEST(CopySession, CopyTickedToTakesItsFolderAndAsksForNone)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir target;
    // The three calls tell the results apart: a folder but no tick gives NothingTicked, a tick
    // with an empty path gives Cancelled, and both together give Copied.
    EXPECT_EQ(rig.session.copyTickedTo(target.path()), RecoverySession::CopyResult::NothingTicked);
    TreeItem text = rig.row(QStringLiteral("comp/text.txt"));
    ASSERT_NE(text, nullptr);
    text->setCheckState(Qt::Checked);
    EXPECT_EQ(rig.session.copyTickedTo(QString()), RecoverySession::CopyResult::Cancelled);
    ASSERT_EQ(rig.session.copyTickedTo(target.path()), RecoverySession::CopyResult::Copied);
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    EXPECT_EQ(QDir(root + QStringLiteral("comp")).entryList(QDir::Files), QStringList{QStringLiteral("text.txt")});
    // The notice comes before each copy as it does before the dialog; no
    // dialog is asked for.
    EXPECT_EQ(rig.ui.log.filter(QStringLiteral("info: 重要提示！！！")).size(), 2);
    // folderAnswer is not set in this test, and an empty log for "ask-folder:" shows that the path
    // came from the argument alone.
    EXPECT_TRUE(rig.ui.log.filter(QStringLiteral("ask-folder:")).isEmpty());
    EXPECT_EQ(rig.ui.status, QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
}

TEST(CopySession, NothingTickedCancelledAndRefusedCopyNothing)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    QTemporaryDir target;
    // The answer is ready before the first call, so that NothingTicked can only come from the
    // missing tick and not from a dialog without an answer.
    rig.ui.folderAnswer = target.path();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::NothingTicked);
    EXPECT_TRUE(rig.ui.log.filter(QStringLiteral("info:")).isEmpty());

    rig.volumeRow()->setCheckState(Qt::Checked);
    // An empty answer stands for a dialog that was dismissed.
    rig.ui.folderAnswer.clear();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Cancelled);
    // The notice and the size come before the dialog.
    EXPECT_EQ(rig.ui.log.filter(QStringLiteral("info: 重要提示！！！")).size(), 1);
    EXPECT_TRUE(rig.ui.statusHistory.join(QLatin1Char('\n')).contains(QStringLiteral("计算完毕")));

    // The folder lies on a mount of the very partition being recovered.
    const PartitionEntry partition = rig.session.partitionList.value(0);
    // Declares the target folder a mount whose file system covers exactly the start and length of
    // the scanned partition inside the image file. The real folder lies elsewhere; only the
    // injected table makes it count as the source.
    rig.session.mounts().inject({MountOfImagePart(target.path(), fixturePath(QStringLiteral("output-4k.img")),
                                                  partition.startSector, partition.sectorCount, 1)});
    rig.ui.folderAnswer = target.path();
    EXPECT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Refused);
    EXPECT_EQ(rig.ui.log.filter(QStringLiteral("info: 请换个盘保存文件 | ") + SaveElsewhereNotice()).size(), 1);
    // A refusal has to come before anything is created, so not even the volume folder may be
    // there.
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Whether a folder lies on the volume being recovered, by where the bytes of
// its file system lie on the drive being read.
TEST(SameDriveRule, ByIdentityAndRange)
{
    QTemporaryDir folder;
    const QString image = fixturePath(QStringLiteral("output-4k.img"));
    // A second path to the same file. The rule has to match by what the path leads to, since
    // comparing the path texts would miss it.
    const QString link = folder.filePath(QStringLiteral("another-name.img"));
    ASSERT_EQ(::symlink(QFile::encodeName(image).constData(), QFile::encodeName(link).constData()), 0);
    const std::optional<StorageIdentity> drive = IdentityOfPath(image);
    ASSERT_TRUE(drive);

    // Makes a mount at `folder` whose file system lies at the given sectors of `base`. Extents are
    // kept in bytes, so sectors are multiplied by 512: start 2048 becomes 1048576.
    const auto mountAt = [&](StorageBase base, uint64_t start, uint64_t sectors) {
        MountSource mount;
        mount.mountPoint = folder.path();
        mount.devicePath = QStringLiteral("/dev/loop1");
        mount.deviceId = makedev(7, 1);
        StorageIdentity identity;
        identity.extent = {base, start * 512, sectors * 512};
        mount.identity = identity;
        return mount;
    };
    const StorageBase img = drive->extent.base;
    // Same device, next inode number: an identity that differs from the image in the inode alone,
    // so equal offsets must not be enough for a match.
    const StorageBase otherFile{StorageBase::Kind::File, img.device, img.inode + 1};
    // Its own extent is on a mapped device and matches nothing. Only the entry in `within` leads
    // to the image, at sector 100000, which lies between 2048 and 198656.
    MountSource insideMapped = mountAt({StorageBase::Kind::Device, makedev(253, 0), 0}, 0, 1000);
    insideMapped.identity->within << StorageExtent{img, 100000 * 512, 4096};  // a mapped device over the volume
    MountSource untraced;
    untraced.mountPoint = folder.path();  // plain FUSE: an anonymous device

    using Range = SourceVolume::Range;
    struct Case {
        const char* what;
        MountSource mount;
        QString drivePath;
        QVector<Range> volumes;
        bool onSource;
    };
    // Ranges exclude their end. The volume 2048 + 196608 ends at 198656, so a file system starting
    // there is outside, and so is one at 63 with 1985 sectors, which ends at 2048. A volume of
    // unknown size reaches from its start onwards without limit: sector 198656 then counts as
    // inside, and so does 199000 in the second of the two volumes, which starts at 150000. An
    // untraced file system is let through.
    const Case cases[] = {
        {"the partition being recovered", mountAt(img, 2048, 196608), image, {{2048, 196608}}, true},
        {"the same image under another name", mountAt(img, 2048, 196608), link, {{2048, 196608}}, true},
        {"a file system starting inside the volume", mountAt(img, 4096, 100), image, {{2048, 196608}}, true},
        {"the volume starting inside the file system", mountAt(img, 0, 4096), image, {{2048, 196608}}, true},
        {"another partition after it", mountAt(img, 2048 + 196608, 4096), image, {{2048, 196608}}, false},
        {"another partition before it", mountAt(img, 63, 1985), image, {{2048, 196608}}, false},
        {"after a volume of unknown size", mountAt(img, 2048 + 196608, 4096), image, {{2048, std::nullopt}}, true},
        {"any of several volumes", mountAt(img, 199000, 10), image, {{2048, 1000}, {150000, std::nullopt}}, true},
        {"another file at the same place", mountAt(otherFile, 2048, 196608), image, {{2048, 196608}}, false},
        {"a mapped device over the volume", insideMapped, image, {{2048, 196608}}, true},
        {"a file system that cannot be traced", untraced, image, {{2048, 196608}}, false},
        {"no drive being read", mountAt(img, 2048, 196608), QString(), {{2048, 196608}}, false},
    };
    for (const Case& c : cases) {
        MountTable mounts;
        mounts.inject({c.mount});
        SourceVolume source;
        source.drivePath = c.drivePath;
        source.volumes = c.volumes;
        EXPECT_EQ(FolderIsOnSource(mounts, folder.path(), source), c.onSource) << c.what;
    }

    // A folder that does not exist is refused; one still to be made is
    // judged by the folder it would be made in.
    MountTable mounts;
    // This mount begins right behind the volume, so by range it is allowed. The `true` for the
    // missing folder therefore comes from its absence and not from where the mount lies.
    mounts.inject({mountAt(img, 2048 + 196608, 4096)});
    SourceVolume source{image, {{2048, 196608}}};
    EXPECT_TRUE(FolderIsOnSource(mounts, folder.filePath(QStringLiteral("missing")), source));
    EXPECT_FALSE(FolderIsOnSource(mounts, NearestExistingFolder(folder.filePath(QStringLiteral("missing/deeper"))), source));
}

} // namespace
} // namespace vexlo::test

namespace vexlo::test {
namespace {

const QString kCopyImage = QStringLiteral("copy-times.img");

// Hidden entries are included because the temporary names start with a dot; without the flag they
// would go unseen.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A file or folder below `root` that was left under a temporary name.
bool holdsTemporaryFiles(const QString& root)
{
    // Only files are listed, but the whole path is tested, so a file inside a folder with a
    // temporary name counts too.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().contains(QStringLiteral("/.vexlo-")))
            return true;
    return false;
}

TEST(CopySession, AFolderSwappedForALinkWhileTheCopyRunsSendsNothingOutside)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(kCopyImage));
    QTemporaryDir target, outside;
    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target.path();
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');
    // The moment between finding a file's folder and creating the file: the
    // folder "kept" goes away and a link to a folder outside takes its place.
    bool swapped = false;
    // The hook runs before each file is created. The flag limits the swap to one time, at the
    // first file of "kept", so later files of that folder meet the link already in place.
    rig.session.contentWriter().beforeCreate = [&](const QString& folder, const QString&) {
        if (swapped || !folder.endsWith(QStringLiteral("/kept/")))
            return;
        // The folder has to be moved away first, as symlink() fails on a name that is taken.
        // `swapped` turns true only if both steps worked.
        swapped = QDir().rename(root + QStringLiteral("kept"), target.path() + QStringLiteral("/moved"))
            && ::symlink(outside.path().toLocal8Bit().constData(), (root + QStringLiteral("kept")).toLocal8Bit().constData()) == 0;
    };
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    // Without this check the test would pass just as well if the hook had never reached "kept".
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(entriesOf(outside.path()).isEmpty()) << entriesOf(outside.path()).join(' ').toStdString();
    // Everything of the folder went where the folder went, inside the target.
    for (const ManifestLine& line : readManifest(kCopyImage))
        if (line.path.startsWith(QLatin1String("kept/")))
            EXPECT_EQ(sha256Of(target.path() + QStringLiteral("/moved/") + line.path.mid(5)), line.sha256)
                << line.path.toStdString();
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
}

TEST(CopySession, ACopyKilledInTheMiddleIsCompletedByARunAgain)
{
    QTemporaryDir target;
    QString bigFolder;
    {
        // This session only supplies the volume folder's name. It is gone before the fork, so
        // parent and child each build a session of their own.
        SessionRig probe;
        ASSERT_TRUE(probe.scan(kCopyImage));
        bigFolder = target.path() + QLatin1Char('/') + volumeFolder(probe.session) + QStringLiteral("/big/");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The copy in a process of its own, killed outright while it writes
        // the large file: no handler, no clean-up, as a crash or kill -9.
        SessionRig rig;
        // The child leaves by _exit on every path. An ASSERT would return into the test runner in
        // a second process, and a normal return would destroy `target` and delete the folder the
        // parent is about to examine.
        if (!rig.scan(kCopyImage))
            ::_exit(2);
        rig.row(QStringLiteral("big"))->setCheckState(Qt::Checked);
        rig.ui.folderAnswer = target.path();
        // Called while the copy runs. It kills the process once a temporary file in the folder is
        // larger than 1000000 bytes, that is, in the middle of large.bin and after a.txt is done.
        rig.ui.onProcessEvents = [&] {
            for (const QString& name : entriesOf(bigFolder))
                if (name.startsWith(QStringLiteral(".vexlo-")) && QFileInfo(bigFolder + name).size() > 1000000)
                    ::raise(SIGKILL);
        };
        rig.session.ergodicAllItemCopy();
        ::_exit(3);  // not killed: the test below fails
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Ending by the signal is the only accepted outcome. Exit codes 2 (the scan failed) and 3 (the
    // copy ran to its end) stop the test here, as there would be no half-done copy to complete.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // What the kill left: the file before the large one whole, the large one
    // only under a temporary name, nothing after it.
    const QMap<QString, QString> expected = [] {
        QMap<QString, QString> files;
        for (const ManifestLine& line : readManifest(kCopyImage))
            if (line.path.startsWith(QLatin1String("big/")))
                files.insert(line.path.mid(4), line.sha256);
        return files;
    }();
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(sha256Of(bigFolder + QStringLiteral("a.txt")), expected.value(QStringLiteral("a.txt")));
    EXPECT_FALSE(QFile::exists(bigFolder + QStringLiteral("large.bin")));
    EXPECT_FALSE(QFile::exists(bigFolder + QStringLiteral("z.txt")));
    EXPECT_TRUE(holdsTemporaryFiles(bigFolder));
    // The inode of a.txt is kept for comparison after the second run.
    struct stat before;
    ASSERT_EQ(::stat((bigFolder + QStringLiteral("a.txt")).toLocal8Bit().constData(), &before), 0);

    // The same copy again: what is there stays as it is, the rest is
    // written, the dead run's temporary file goes, nothing counts as failed.
    SessionRig rig;
    ASSERT_TRUE(rig.scan(kCopyImage));
    rig.row(QStringLiteral("big"))->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(sha256Of(bigFolder + it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(holdsTemporaryFiles(target.path()));
    struct stat after;
    ASSERT_EQ(::stat((bigFolder + QStringLiteral("a.txt")).toLocal8Bit().constData(), &after), 0);
    // Equal checksums would not tell a file left alone from one written again. The same inode
    // shows that no new file took the place of a.txt.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(CopySession, ATemporaryOfACopyRunningElsewhereIsLeftAlone)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(kCopyImage));
    QTemporaryDir target;
    const QString bigFolder = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QStringLiteral("/big/");
    ASSERT_TRUE(QDir().mkpath(bigFolder));
    // Two temporaries of copies in another container, whose process ids
    // mean nothing here: one still running, one whose run died.
    const QString running = bigFolder + QStringLiteral(".vexlo-99999999-0.part");
    const QString dead = bigFolder + QStringLiteral(".vexlo-99999999-1.part");
    // Both files get the same content, and 99999999 is above the highest process id Linux hands
    // out. What sets them apart is the lock taken below on `running`.
    for (const QString& path : {running, dead}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    LockHolder holder(running);
    // If the lock were not held, both files would look abandoned and the check on `running` would
    // mean nothing.
    ASSERT_TRUE(holder.held());
    rig.row(QStringLiteral("big"))->setCheckState(Qt::Checked);
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_FALSE(QFile::exists(dead));
    for (const ManifestLine& line : readManifest(kCopyImage))
        if (line.path.startsWith(QLatin1String("big/")))
            EXPECT_EQ(sha256Of(bigFolder + line.path.mid(4)), line.sha256) << line.path.toStdString();
}

TEST(CopySession, CopiedFilesAndFoldersKeepTheirRecordedTimes)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(kCopyImage));
    rig.row(QStringLiteral("kept"))->setCheckState(Qt::Checked);
    QTemporaryDir target;
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    const QString root = target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QLatin1Char('/');

    // The trailing Z makes Qt read the text as UTC, so the expected seconds do not depend on the
    // time zone of the machine.
    auto epoch = [](const char* utc) {
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toSecsSinceEpoch();
    };
    // The half second on photo.jpg shows up a copy that keeps whole seconds only. The folders are
    // listed because creating an entry in a folder changes its modification time: their times hold
    // only if they are set after their contents are written.
    const struct {
        const char* path;
        const char* modified;
        long modifiedNs;
        const char* accessed;
    } cases[] = {
        {"kept/photo.jpg", "2014-06-01T12:34:56Z", 500000000, "2015-01-02T03:04:05Z"},   // non-resident
        {"kept/small.txt", "2001-02-03T04:05:06Z", 0, "2002-03-04T05:06:07Z"},           // resident
        {"kept/sub/deep.bin", "2010-10-10T10:10:10Z", 0, "2011-11-11T11:11:11Z"},
        {"kept/sub", "2009-09-09T09:09:09Z", 0, "2009-09-10T09:09:09Z"},                 // after its file
        {"kept", "2012-12-12T12:12:12Z", 0, "2013-01-13T13:13:13Z"},                     // after its folder
    };
    for (const auto& c : cases) {
        struct stat st;
        // Only lstat is used and no checksum is taken, because reading a file can move the access
        // time that is compared below.
        ASSERT_EQ(::lstat((root + QString::fromLatin1(c.path)).toLocal8Bit().constData(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mtim.tv_sec, epoch(c.modified)) << c.path;
        EXPECT_EQ(st.st_mtim.tv_nsec, c.modifiedNs) << c.path;
        EXPECT_EQ(st.st_atim.tv_sec, epoch(c.accessed)) << c.path;
    }
}

// A ticked file whose record can no longer be read (the disk failed or
// changed since the scan) is named, by itself and inside a ticked folder, and
// the copy does not say that everything was written.
TEST(CopySession, RecordsThatCannotBeReadAreNamedAndTheCopyIsNotComplete)
{
    const QString image = QStringLiteral("output-4k.img");
    SessionRig rig;
    ASSERT_TRUE(rig.scan(image));
    TreeItem small = rig.row(QStringLiteral("small.txt"));
    TreeItem comp = rig.row(QStringLiteral("comp"));
    ASSERT_TRUE(small && comp);
    small->setCheckState(Qt::Checked);
    comp->setCheckState(Qt::Checked);

    // Opened apart from the session, just to learn where the MFT starts on the image.
    OpenedVolume volume;
    ASSERT_TRUE(volume.open(image));
    auto drive = std::make_shared<PatchedDrive>(FileDrive::open(fixturePath(image)));
    // Overwrites the signature of both records. The offset is the MFT start in bytes plus 1024 for
    // each record, so record 40 lies 40960 bytes behind it; this holds for records in the first
    // contiguous part of the MFT. The cast keeps the product in 64 bits.
    for (const ManifestLine& line : readManifest(image))
        if (line.path == QLatin1String("small.txt") || line.path == QLatin1String("comp/text.txt"))
            drive->patch((OpenedVolume::kPartitionStart + volume.mftStartSector) * 512 + int64_t(line.record) * 1024,
                         QByteArray("BAAD"));
    // The patched drive goes in after the scan and the ticks, so the rows exist and are ticked
    // before their records turn unreadable.
    rig.session.reader().setDriveHandle(drive);

    QTemporaryDir target;
    rig.ui.folderAnswer = target.path();
    // Unreadable records do not change the result, which is still Copied. The failure list and the
    // status line are what tell the user.
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    QStringList named;
    for (const ContentWriter::Failure& failure : rig.session.contentWriter().failures) {
        EXPECT_TRUE(failure.reason.startsWith(QStringLiteral("未能读出"))) << failure.reason.toStdString();
        // Drops the first path component, the volume folder, so the names can be compared with
        // manifest paths.
        named << failure.path.section(QLatin1Char('/'), 1);
    }
    named.sort();
    EXPECT_EQ(named, QStringList({QStringLiteral("comp/text.txt"), QStringLiteral("small.txt")}));
    EXPECT_NE(rig.ui.status, QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    // What could be read is there.
    EXPECT_TRUE(QFile::exists(target.path() + QLatin1Char('/') + volumeFolder(rig.session) + QStringLiteral("/comp/tiny.txt")));
}

TEST(CopySession, FailuresAreListedInAFileBesideTheCopy)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(kCopyImage));
    rig.row(QStringLiteral("kept"))->setCheckState(Qt::Checked);
    QTemporaryDir target;
    {
        // The name of the failure list is already taken by a file, so the list has to go to the
        // next numbered name.
        QFile taken(target.path() + QLatin1Char('/') + ContentWriter::kFailureLogName);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("the user's own");
    }
    // The folder of deep.bin goes away just before the file is made in it:
    // the file cannot be written.
    rig.session.contentWriter().beforeCreate = [&](const QString& folder, const QString& name) {
        // rmdir removes empty folders only. It works here because nothing has been created in the
        // folder yet; the create that follows then fails with ENOENT, the reason expected in the
        // list below.
        if (name == QStringLiteral("deep.bin"))
            QDir().rmdir(folder);
    };
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 1);
    // The list does not replace a file of its name either.
    const QString log = NumberedName(ContentWriter::kFailureLogName, 2);
    QFile list(target.path() + QLatin1Char('/') + log);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The whole file is compared: one line for the one failure, with the path from the volume
    // folder down, a tab, the reason and a newline.
    EXPECT_EQ(QString::fromUtf8(list.readAll()),
              volumeFolder(rig.session) + QStringLiteral("/kept/sub/deep.bin\t无法创建：") + SystemReason(ENOENT)
                  + QLatin1Char('\n'));
    EXPECT_TRUE(rig.ui.status.contains(QStringLiteral("有 1 个文件"))) << rig.ui.status.toStdString();
    EXPECT_TRUE(rig.ui.status.contains(log)) << rig.ui.status.toStdString();
    EXPECT_EQ(rig.ui.completeText, rig.ui.status);
}

} // namespace
} // namespace vexlo::test
