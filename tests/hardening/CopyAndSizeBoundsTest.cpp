// What the fuzzers found in the copy and the size computation, with the
// results spelled out: a damaged size never makes the copy write past what
// the drive holds, holes cost nothing, and a folder whose index names itself
// is walked once.
#include "fuzz/entries/FakeVolume.h"

#include "engine/RecoverySession.h"
#include "engine/TickHandler.h"
#include "output/ContentWriter.h"
#include "platform/MemoryDrive.h"
#include "platform/OutputFile.h"
#include "support/RecordingUi.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vexlo::test {
namespace {

using fuzz::RecordBytes;
using fuzz::runBytes;

constexpr int kDriveSectors = 2048;   // 1 MiB
constexpr int kSpc = 8;

// A drive of 1 MiB whose $MFT (16 records at sector 0) holds one file with
// the given $DATA runs and real size; every other sector holds its number.
struct OneFileDrive {
    QByteArray image = QByteArray(kDriveSectors * 512, '\0');
    DiskReader disk;
    MftReader mft{disk};
    Record record;
    int dataOffset = -1;

    OneFileDrive(const QByteArray& runs, uint64_t realSize)
    {
        RecordBytes r(0, 1);
        r.standardInformation();
        r.fileName(5, QStringLiteral("f.bin"));
        dataOffset = r.nonResident(0x80, runs + QByteArray(1, '\0'), realSize);
        r.end();
        for (int s = 32; s < kDriveSectors; ++s)
            std::fill(image.begin() + s * 512, image.begin() + (s + 1) * 512, char(s & 0xFF));
        image.replace(0, 1024, r.stored());
        disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
        mft.MftRunList = {{0, 32}};
        mft.readRecord(0, record);
    }
};

struct Copy {
    RecordingUi ui;
    qint64 bytesCopied = 0;
    int copiedMiB = 0;
    QTemporaryDir folder;

    QString run(OneFileDrive& drive)
    {
        ContentWriter writer(drive.mft, ui, bytesCopied, copiedMiB);
        EXPECT_TRUE(writer.setCopyRoot(folder.path()));
        drive.mft.readMode = MftReader::ReadMode::Copy;
        const QString target = writer.fileTarget(folder.path() + QLatin1Char('/'), QStringLiteral("f.bin"));
        writer.writeFileData(drive.record, drive.dataOffset, target, 0, drive.record.sector, kSpc,
                             QStringLiteral("f.bin"));
        failed = writer.failedFiles;
        return target;
    }
    int failed = 0;
};

TEST(CopyBounds, ARunPastTheEndOfTheDriveEndsTheFileThere)
{
    // 300 clusters from cluster 200: the drive ends at cluster 256. The record
    // claims a terabyte, as a flipped byte of the size field can.
    OneFileDrive drive(runBytes(300, 200), uint64_t(1) << 40);
    Copy copy;
    const QString file = copy.run(drive);
    EXPECT_EQ(QFileInfo(file).size(), int64_t(56) * kSpc * 512);
    EXPECT_EQ(copy.failed, 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(512), QByteArray(512, char((200 * kSpc) & 0xFF)));
}

TEST(CopyBounds, ARunListThatEndsEarlyIsCompletedOnlyUpToTheEndOfTheDrive)
{
    // One cluster on the disk; the rest would be read from the sectors after it.
    OneFileDrive drive(runBytes(1, 250), uint64_t(1) << 44);
    Copy copy;
    const QString file = copy.run(drive);
    EXPECT_EQ(QFileInfo(file).size(), int64_t(6) * kSpc * 512);
    EXPECT_EQ(copy.failed, 1);
}

TEST(CopyBounds, HolesAreLeftAsHolesOfTheCopyWhateverTheirLength)
{
    // 64 GiB of hole, then one cluster on the disk: the same bytes, no room taken.
    const uint64_t holeClusters = (uint64_t(64) << 30) / (kSpc * 512);
    QByteArray runs;
    runs.append(char(0x04));  // a sparse run: 4 length bytes, no offset
    for (int i = 0; i < 4; ++i)
        runs.append(char((holeClusters >> (8 * i)) & 0xFF));
    runs += runBytes(1, 100);
    const uint64_t size = (holeClusters + 1) * kSpc * 512;
    OneFileDrive drive(runs, size);
    Copy copy;
    const QString file = copy.run(drive);
    EXPECT_EQ(copy.failed, 0);
    EXPECT_EQ(uint64_t(QFileInfo(file).size()), size);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(64) << 20);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.seek(int64_t(holeClusters) * kSpc * 512 - 4));
    EXPECT_EQ(f.read(8), QByteArray(4, '\0') + QByteArray(4, char((100 * kSpc) & 0xFF)));
}

TEST(OutputFileSkip, LeavesZerosBetweenWritesAndAtTheEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    OutputFile out;
    ASSERT_TRUE(out.createNew(path));
    ASSERT_TRUE(out.write("ab", 2));
    ASSERT_TRUE(out.skip(10));
    ASSERT_TRUE(out.write("c", 1));
    ASSERT_TRUE(out.skip(3));
    ASSERT_TRUE(out.close());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ab") + QByteArray(10, '\0') + "c" + QByteArray(3, '\0'));
}

// The small volume of the fuzz targets, with its folder "docs" (record 66)
// replaced by one whose index names it twice, under two names.
QByteArray volumeWithASelfNamingFolder()
{
    fuzz::SmallVolume volume(272, false);
    RecordBytes docs(fuzz::SmallVolume::kFolder, 3);
    docs.standardInformation();
    docs.fileName(5, QStringLiteral("docs"));
    docs.indexRoot(fuzz::SmallVolume::kFolder, {{fuzz::SmallVolume::kFolder, QStringLiteral("again")},
                                                {fuzz::SmallVolume::kFolder, QStringLiteral("twice")},
                                                {68, QStringLiteral("c.txt")}},
                   false);
    docs.end();
    volume.putRecord(fuzz::SmallVolume::kFolder, docs.stored());
    return volume.image;
}

TEST(WalkBounds, AFolderWhoseIndexNamesItselfIsSizedAndCopiedOnce)
{
    RecordingUi ui;
    RecoverySession session(ui);
    TestTreeModel model{session.tree()};
    TickHandler ticks(session);
    ticks.attach(session.tree());
    session.reader().setDriveHandle(std::make_shared<MemoryDrive>(volumeWithASelfNamingFolder()));
    session.mft().MftRunList = {{fuzz::SmallVolume::kMftSector, 2 * 272}};
    session.mft().ScannedVolumes = {{0, kSpc, session.mft().MftRunList}};

    VolumeCells cells;
    cells.caption = QStringLiteral("Z:");
    cells.fileSystem = TreeText::FileSystemNtfs;
    cells.partitionStartSector = 0;
    cells.mftStartSector = QString::number(fuzz::SmallVolume::kMftSector);
    cells.sectorsPerCluster = QString::number(kSpc);
    cells.scanKind = ScanKind::Deleted;
    TreeItem volume = model.itemOf(model.tree().appendVolume(cells));
    EntryCells docs;
    docs.name = QStringLiteral("docs");
    docs.recordNumber = fuzz::SmallVolume::kFolder;
    docs.listing = Listing::NotListed;
    TreeItem docsRow = model.itemOf(model.tree().appendDirectory(volume, docs));
    EntryCells file;
    file.name = QStringLiteral("a.txt");
    file.recordNumber = 64;
    model.tree().appendFile(volume, file);
    docsRow->setCheckState(Qt::Checked);

    session.SelectedFileSize();
    // docs and c.txt (1 byte), once each; the two entries naming docs again are skipped.
    EXPECT_EQ(session.fileCount, 2);
    EXPECT_EQ(session.selectedSize, 1);

    QTemporaryDir target;
    ui.folderAnswer = target.path();
    ASSERT_EQ(session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    QStringList made;
    QDirIterator it(target.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        made << it.next().mid(target.path().size());
    made.sort();
    EXPECT_EQ(made, (QStringList{QStringLiteral("/Z"), QStringLiteral("/Z/docs"), QStringLiteral("/Z/docs/c.txt")}));
}

} // namespace
} // namespace vexlo::test
