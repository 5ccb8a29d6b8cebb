// The content writer against files whose bytes are known: every file of the
// output fixtures comes out with the sha256 of the original.
#include "output/ContentWriter.h"
#include "output/SafeName.h"
#include "platform/OutputFile.h"
#include "support/MountedTarget.h"
#include "support/RecordingUi.h"

#include "OutputFixture.h"
#include "tests/disk/PatchedDrive.h"
#include "output/DataLayout.h"
#include "output/FileBody.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::test {
namespace {

// Counts what the progress display was told.
class ProgressUi : public RecordingUi {
public:
    int fileValues = 0;
    int lastFileValue = 0;
    QVector<int> fileRanges;
    void SetFileValue(int value) override { ++fileValues; lastFileValue = value; }
    // The range is noted and then passed on, so that RecordingUi still does its own part.
    void StartFile(int maximum) override { fileRanges << maximum; RecordingUi::StartFile(maximum); }
};

struct WriterRig {
    OpenedVolume volume;
    ProgressUi ui;
    qint64 bytesCopied = 0;
    int copiedMiB = 0;
    // The writer works on references to the members above, which is why it comes after them and
    // why a test can read bytesCopied and copiedMiB straight from the rig.
    ContentWriter writer{volume.mft, ui, bytesCopied, copiedMiB};
    QTemporaryDir target;

    // Copies into `root`, or a temporary folder of its own.
    bool open(const QString& image, const QString& root = QString())
    {
        if (!volume.open(image) || !target.isValid())
            return false;
        volume.mft.readMode = MftReader::ReadMode::Copy;
        // Set before the root is opened and kept for folder(), so that the tests look for files
        // exactly where the writer was told to put them.
        rootPath = root.isEmpty() ? target.path() : root;
        return writer.setCopyRoot(rootPath);
    }

    // The record's first $DATA, handed over as the directory walk does.
    int64_t dataOffset(const Record& record) const
    {
        AttributeWalkRule rule;
        rule.lastOffset = 1017;
        const AttributeWalkResult data = FindAttribute(record.view(), record.firstAttributeOffset(),
                                                       AttributeType::Data, rule);
        // -1 stands for a record without such an attribute; copy() turns it into false.
        return data.found() ? data.offset : -1;
    }

    // Copies record `number` into `folder` (ending with "/") as `name`.
    bool copy(uint32_t number, const QString& folder, const QString& name, bool extract = false)
    {
        Record record;
        if (!volume.mft.readRecord(number, record))
            return false;
        const int64_t offset = dataOffset(record);
        if (offset < 0)
            return false;
        // As in a real copy, the two entry points take different arguments: a folder and a name,
        // or a path already made by fileTarget(). A failed write does not make this function
        // return false; it is found in writer.failures.
        if (extract)
            writer.extractFileData(record, offset, number, OpenedVolume::kPartitionStart, volume.sectorsPerCluster,
                                   folder, name);
        else
            writer.writeFileData(record, offset, writer.fileTarget(folder, name), OpenedVolume::kPartitionStart,
                                 record.sector, volume.sectorsPerCluster, name);
        return true;
    }

    // Ends with a slash, so tests append a name directly, and makeFolder() results, which end the
    // same way, can be used in its place.
    QString folder() const { return rootPath + QLatin1Char('/'); }
    QString rootPath;
};

class EveryFile : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryFile, ComesOutWithTheOriginalBytes)
{
    const QString image = QString::fromLatin1(GetParam());
    WriterRig rig;
    ASSERT_TRUE(rig.open(image)) << image.toStdString();
    const QVector<ManifestLine> lines = readManifest(image);
    int files = 0;
    for (const ManifestLine& line : lines) {
        // Folders and other kinds have no content to compare, and the files under hostile/ are
        // left out of this comparison.
        if (line.kind != QLatin1String("file") || line.path.startsWith(QLatin1String("hostile/")))
            continue;
        // The record number makes each output name unique and plain, so this test depends on the
        // content alone and not on how names are changed.
        const QString name = QStringLiteral("f%1").arg(line.record);
        ASSERT_TRUE(rig.copy(line.record, rig.folder(), name)) << line.path.toStdString();
        const QString out = rig.folder() + name;
        EXPECT_EQ(QFileInfo(out).size(), line.size) << line.path.toStdString();
        EXPECT_EQ(sha256Of(out), line.sha256) << line.path.toStdString();
        ++files;
    }
    // Guards against a missing or unreadable manifest, with which the loop would compare nothing
    // and pass.
    EXPECT_GE(files, 2);
    EXPECT_EQ(rig.writer.failedFiles, 0);
}

// Each image becomes a test of its own, so a failure in one does not stop the others.
INSTANTIATE_TEST_SUITE_P(OutputFixtures, EveryFile,
                         ::testing::Values("output-4k.img", "output-512.img", "output-64k.img"));

// Returns 0 for a path that is not in the manifest. On NTFS that is also the number of the $MFT's
// own record, so a mistyped path shows up only through the sizes or bytes a test checks
// afterwards.
uint32_t recordOf(const QString& image, const QString& path)
{
    for (const ManifestLine& line : readManifest(image))
        if (line.path == path)
            return line.record;
    return 0;
}

TEST(ContentWriter, ExtractRulesWriteTheSameBytesWithoutCountingThem)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    for (const char* path : {"extents.bin", "comp/mixed.bin", "sparse.bin", "small.txt", "three-meg.bin"}) {
        const uint32_t record = recordOf(QStringLiteral("output-4k.img"), QString::fromLatin1(path));
        ASSERT_TRUE(rig.copy(record, rig.folder(), QStringLiteral("x%1").arg(record), true)) << path;
    }
    // The names are built from record numbers again, so the loop can go over the whole manifest
    // and pick out the copied files by whether they exist.
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img"))) {
        const QString out = rig.folder() + QStringLiteral("x%1").arg(line.record);
        if (QFile::exists(out))
            EXPECT_EQ(sha256Of(out), line.sha256) << line.path.toStdString();
    }
    // The extract path leaves the running total alone, whereas writeFileData adds to it, as the
    // next test shows.
    EXPECT_EQ(rig.bytesCopied, 0);
    // 1048510, not 1 MiB, divides the file range.
    EXPECT_TRUE(rig.ui.fileRanges.contains(3000000 / 1048510));
}

TEST(ContentWriter, ProgressTicksEvery256BlocksOfARun)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    // 3,000,000 bytes in one run: 733 blocks, so ticks after blocks 256 and 512.
    ASSERT_TRUE(rig.copy(recordOf(QStringLiteral("output-4k.img"), QStringLiteral("three-meg.bin")), rig.folder(),
                         QStringLiteral("big")));
    // One range for the one file, with a maximum of 2: 3,000,000 bytes hold two whole steps of
    // about a million.
    EXPECT_EQ(rig.ui.fileRanges, QVector<int>{2});
    // 733 blocks pass the multiples 256 and 512 and end before 768, so the display is told twice.
    EXPECT_EQ(rig.ui.fileValues, 2);
    EXPECT_EQ(rig.bytesCopied, 3000000);
    EXPECT_TRUE(rig.ui.log.contains(QStringLiteral("file-name: big")));
    EXPECT_EQ(rig.ui.status, QStringLiteral("big"));
    // A small file: no file range, the total refreshed after it.
    ASSERT_TRUE(rig.copy(recordOf(QStringLiteral("output-4k.img"), QStringLiteral("exact8192.bin")), rig.folder(),
                         QStringLiteral("small")));
    EXPECT_EQ(rig.ui.fileRanges, QVector<int>{2});
    // 3,008,192 bytes are 2.87 MiB, and the figure is rounded down.
    EXPECT_EQ(rig.copiedMiB, 2);
    EXPECT_EQ(rig.bytesCopied, 3000000 + 8192);
}

TEST(ContentWriter, NeverReplacesAnExistingFileNorFollowsALink)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    // A separate temporary folder, so that a write through the link would land outside the copy
    // root and be seen in the victim.
    QTemporaryDir outside;
    const QString victim = outside.path() + QStringLiteral("/victim");
    {
        // The inner scope closes the file, so its text is on disk before the copy meets it.
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    {
        QFile f(rig.folder() + QStringLiteral("taken"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The link points at a file that exists. Opening the name in the ordinary way would follow it
    // and write over the victim.
    ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), (rig.folder() + QStringLiteral("link")).toLocal8Bit().constData()), 0);
    const uint32_t record = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("three-meg.bin"));
    const uint32_t resident = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("small.txt"));
    rig.copy(record, rig.folder(), QStringLiteral("taken"));
    // The order of the three copies decides the numbers: this one finds the link in its place and
    // becomes "link (2)", and the next one with that name becomes "link (3)".
    rig.copy(resident, rig.folder(), QStringLiteral("link"));
    // The same name again in this copy: a distinct name too.
    rig.copy(record, rig.folder(), QStringLiteral("link"), true);
    // What stood there stays; each recovered file is written beside it.
    EXPECT_EQ(rig.writer.failedFiles, 0);
    // The sizes tell which file went where: 3,000,000 bytes is three-meg.bin and 13 is small.txt.
    EXPECT_EQ(QFileInfo(rig.folder() + QStringLiteral("taken (2)")).size(), 3000000);
    EXPECT_EQ(QFileInfo(rig.folder() + QStringLiteral("link (2)")).size(), 13);
    EXPECT_EQ(QFileInfo(rig.folder() + QStringLiteral("link (3)")).size(), 3000000);
    // The link itself is still there, and further down its victim still has its text: it was
    // neither replaced nor written through.
    EXPECT_TRUE(QFileInfo(rig.folder() + QStringLiteral("link")).isSymLink());
    QFile taken(rig.folder() + QStringLiteral("taken"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("keep me"));
    QFile outsideFile(victim);
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(outsideFile.readAll(), QByteArray("outside"));
}

TEST(ContentWriter, OnlyTheSameBytesAtItsNameCountAsTheFileWrittenByAnEarlierRun)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    const uint32_t small = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("small.txt"));
    // A first copy under another name supplies the true bytes, from which the other contents below
    // are made.
    ASSERT_TRUE(rig.copy(small, rig.folder(), QStringLiteral("reference")));
    QFile reference(rig.folder() + QStringLiteral("reference"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QByteArray bytes = reference.readAll();
    // The cases rely on this length: byte 6 has to exist, and left(12) has to be exactly one byte
    // short.
    ASSERT_EQ(bytes.size(), 13);
    QByteArray sameSize = bytes;
    // One flipped bit in one byte. Length alone cannot tell this file from the real one, so the
    // writer has to compare the content.
    sameSize[6] = char(sameSize[6] ^ 0x20);

    // What stands at the name before the copy: the file itself counts as
    // written and stays as it is; anything else stays too, and the
    // recovered file is written beside it.
    const struct {
        const char* name;
        QByteArray before;   // "dir" for a folder
        // True where the copy must add nothing; false where the recovered file must appear beside
        // the old one, as in "longer (2).txt".
        bool kept;
    } cases[] = {
        {"same.txt", bytes, true},
        {"same-size.txt", sameSize, false},
        {"longer.txt", bytes + "x", false},
        {"shorter.txt", bytes.left(12), false},
        {"empty.txt", QByteArray(), false},
        {"folder.txt", QByteArray("dir"), false},
    };
    for (const auto& c : cases) {
        const QString path = rig.folder() + QString::fromLatin1(c.name);
        if (c.before == "dir") {
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
    }
    // The inode number is noted before the copy. A file replaced by an identical one would pass a
    // comparison of bytes, but it would have a new inode.
    struct stat before;
    ASSERT_EQ(::stat((rig.folder() + QStringLiteral("same.txt")).toLocal8Bit().constData(), &before), 0);
    // All copies are made before any check, so a copy that disturbed the file of another case
    // would be noticed.
    for (const auto& c : cases)
        ASSERT_TRUE(rig.copy(small, rig.folder(), QString::fromLatin1(c.name))) << c.name;
    EXPECT_EQ(rig.writer.failedFiles, 0);
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString beside = rig.folder() + NumberedName(name, 2);
        // A folder cannot be read as a file; for that case only the numbered file beside it is
        // checked.
        if (c.before != "dir") {
            QFile f(rig.folder() + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), c.before) << c.name;
        }
        EXPECT_EQ(QFileInfo::exists(beside), !c.kept) << c.name;
        if (!c.kept) {
            QFile f(beside);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), bytes) << c.name;
        }
    }
    struct stat after;
    ASSERT_EQ(::stat((rig.folder() + QStringLiteral("same.txt")).toLocal8Bit().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // No working file may be left behind, even where the copy turned out to be there already. The
    // pattern starts with a dot, so QDir lists such files only with the Hidden flag.
    const QStringList left = QDir(rig.folder()).entryList(QStringList{QStringLiteral(".vexlo-*")},
                                                          QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST(ContentWriter, ARerunStillNamesTheDataAnEarlierRunCouldNotFind)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    const uint32_t number = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("three-meg.bin"));
    Record record;
    ASSERT_TRUE(rig.volume.mft.readRecord(number, record));
    // The offset found here stays valid for the changed record below, because only one byte inside
    // the attribute is altered.
    const int64_t offset = rig.dataOffset(record);
    ASSERT_GT(offset, 0);
    // Byte 8 of an NTFS attribute is nonzero when its data lies outside the record. Only then do
    // bytes 32 and 33 hold the place of the run list, whose first byte is set to 0 next: the mark
    // that ends the list.
    ASSERT_NE(record.view().u8(offset + 8), 0);
    // The run list ends at once: the file keeps its size, its clusters are lost.
    record.bytes[offset + record.view().u16(offset + 32)] = 0;
    // The changed record exists only in memory, so it is handed to the writer directly. Going
    // through rig.copy() would read the record from the image again and bring the run list back.
    const auto extract = [&](ContentWriter& writer) {
        writer.extractFileData(record, offset, number, OpenedVolume::kPartitionStart, rig.volume.sectorsPerCluster,
                               rig.folder(), QStringLiteral("lost.bin"));
    };
    extract(rig.writer);
    ASSERT_EQ(rig.writer.failures.size(), 1);
    // The text means "data location lost".
    EXPECT_EQ(rig.writer.failures[0].reason, QStringLiteral("数据位置丢失"));
    // A file of no bytes is still made under the name, and the rerun below has to cope with it.
    EXPECT_EQ(QFileInfo(rig.folder() + QStringLiteral("lost.bin")).size(), 0);

    // The same copy again into the same folder: the empty file stays, and
    // the data is still named as lost.
    qint64 bytes = 0;
    // The rerun gets a writer and counters of its own. The first writer knows which names it has
    // used, and would take a second "lost.bin" for another file of the same copy.
    int mib = 0;
    ContentWriter rerun(rig.volume.mft, rig.ui, bytes, mib);
    ASSERT_TRUE(rerun.setCopyRoot(rig.target.path()));
    extract(rerun);
    EXPECT_EQ(rerun.failedFiles, 1);
    ASSERT_EQ(rerun.failures.size(), 1);
    EXPECT_EQ(rerun.failures[0].path, QStringLiteral("lost.bin"));
    EXPECT_EQ(rerun.failures[0].reason, QStringLiteral("数据位置丢失"));
    // The empty file was recognised as the one made before. Taken for a stranger's, it would have
    // stayed and a numbered one would have been written beside it.
    EXPECT_FALSE(QFileInfo::exists(rig.folder() + QStringLiteral("lost (2).bin")));
}

// LZNT1 data that does not decode is never passed off as the file: what
// decodes is kept, and the file is named with where the damage starts.
TEST(ContentWriter, ADamagedCompressionUnitNamesTheFile)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    const QString path = QStringLiteral("comp/text.txt");
    const uint32_t number = recordOf(QStringLiteral("output-4k.img"), path);
    Record record;
    ASSERT_TRUE(rig.volume.mft.readRecord(number, record));
    const int64_t offset = rig.dataOffset(record);
    ASSERT_GT(offset, 0);
    DataLayout layout;
    // The layout is needed twice: for the size of a compression unit and for the place on the disk
    // where the second unit starts.
    ASSERT_TRUE(GatherDataLayout(rig.volume.mft, record, offset, OpenedVolume::kPartitionStart,
                                 rig.volume.sectorsPerCluster, layout));
    ASSERT_GT(CompressionUnitClusters(layout, rig.volume.sectorsPerCluster), 0) << "not compressed";
    ASSERT_FALSE(layout.pieces.empty());
    ASSERT_FALSE(layout.pieces.front().isHole());
    // The second unit's first chunk: its flag byte makes the first token a
    // back reference, which has nothing before it to point at.
    const int64_t unitBytes = CompressionUnitClusters(layout, rig.volume.sectorsPerCluster)
        * rig.volume.sectorsPerCluster * 512;
    // The search is for the file offset unitBytes, the first byte of the second unit. It stays -1
    // if no piece on the disk holds that offset.
    int64_t unitStart = -1;
    int64_t fileOffset = 0;
    // Holes are not read, but they do count towards the file offset. With units of 16 clusters, a
    // first unit packed into 5 clusters is a piece of 5 and a hole of 11; only their sum, 16,
    // brings the next piece to the start of unit two.
    for (const DataPiece& piece : layout.pieces) {
        const int64_t bytes = piece.clusters * rig.volume.sectorsPerCluster * 512;
        if (!piece.isHole() && fileOffset + bytes > unitBytes && fileOffset <= unitBytes) {
            // What is left of the distance after the earlier pieces is added to the start of this
            // one, so a second unit that begins in the middle of a run is found too.
            unitStart = piece.startSector * 512 + (unitBytes - fileOffset);
            break;
        }
        fileOffset += bytes;
    }
    // (The unit may sit in the next piece; the loop above takes the piece it starts in.)
    ASSERT_GE(unitStart, 0);
    auto drive = std::make_shared<PatchedDrive>(FileDrive::open(fixturePath(QStringLiteral("output-4k.img"))));
    uint8_t header[2];
    drive->readAt(unitStart, header, 2);
    // An LZNT1 chunk starts with a two-byte little-endian header whose top bit marks it as
    // compressed, so that bit is in the second byte. In a stored chunk the patched bytes would
    // simply be content and no damage would show.
    ASSERT_TRUE(header[1] & 0x80) << "the unit's first chunk is stored, not compressed";
    // The patch goes behind the header, so length and compressed bit stay right. 0x01 is the flag
    // byte, its lowest bit standing for the first token, and the two bytes after it are that
    // token.
    drive->patch(unitStart + 2, QByteArray("\x01\x00\x10", 3));
    rig.volume.disk.setDriveHandle(drive);

    ASSERT_TRUE(rig.copy(number, rig.folder(), QStringLiteral("text.txt")));
    ASSERT_EQ(rig.writer.failures.size(), 1);
    EXPECT_EQ(rig.writer.failures[0].path, QStringLiteral("text.txt"));
    // The reason has to give the place as a byte offset in the file, which is the size of the
    // first unit.
    EXPECT_TRUE(rig.writer.failures[0].reason.contains(QString::number(unitBytes))) << rig.writer.failures[0].reason.toStdString();
    // The first unit is whole.
    QFile copy(rig.folder() + QStringLiteral("text.txt"));
    // The part before the damage stays on disk, unlike a compact file with a damaged chunk table,
    // which is removed whole.
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.read(42).startsWith("line 000000 of a text"));
}

TEST(ContentWriter, NamesAFatStickRefusesAreWrittenInAFormItTakes)
{
    // fusefat takes no name outside ASCII, nor any of ?:"*<>| and controls.
    MountedTarget fat(kStickKinds[0]);
    // Where the stick cannot be mounted the test is skipped with the reason and does not count as
    // failed.
    if (!fat.ready())
        GTEST_SKIP() << fat.why();
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img"), fat.mountPoint() + QStringLiteral("/out")));
    const uint32_t small = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("small.txt"));
    // The returned path has to be used from here on, since it may differ from the name asked for.
    // Each of the three characters becomes its three UTF-8 bytes in percent form, and the question
    // mark becomes an underscore.
    const QString folder = rig.writer.makeFolder(rig.folder(), QStringLiteral("文件夹?"), std::nullopt);
    EXPECT_EQ(folder, rig.folder() + QStringLiteral("%E6%96%87%E4%BB%B6%E5%A4%B9_/"));
    ASSERT_TRUE(rig.copy(small, folder, QStringLiteral("中.txt")));
    // This name is already ASCII, so replacing the bar is enough and no percent form is needed.
    ASSERT_TRUE(rig.copy(small, folder, QStringLiteral("a|b.txt")));
    // Puts one entry on the failure list, without which there would be nothing to log.
    rig.writer.folderNotEntered(folder, QStringLiteral("深"));
    ASSERT_EQ(rig.writer.failedFiles, 1);
    // The list of what was not written, too, under a name the stick takes.
    const QString list = rig.writer.writeFailureLog();
    // The last form is the pure ASCII one, the only kind this stick accepts for a name that starts
    // outside ASCII.
    EXPECT_EQ(list, TargetNameForms(ContentWriter::kFailureLogName).last());
    rig.writer.finishCopy();
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("%E4%B8%AD.txt")).size(), 13);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("a_b.txt")).size(), 13);
    QFile log(rig.folder() + list);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One line for each failure: path, tab, reason. The path is relative to the root. Its first
    // folder has the name it got on the stick, while the folder that was never made keeps its own,
    // since the content of the log is not bound by the stick's rules for names.
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              QStringLiteral("%E6%96%87%E4%BB%B6%E5%A4%B9_/深\t") + ContentWriter::kTooDeep + QLatin1Char('\n'));
}

TEST(ContentWriter, FoldersAreMadeOnlyInsideTheChosenFolderAndNeverThroughALink)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    QTemporaryDir outside;
    // The link leads to a real, empty folder outside the root, so anything written through it can
    // be found there at the end.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (rig.folder() + QStringLiteral("elsewhere")).toLocal8Bit().constData()), 0);
    // A link in the folder's place is neither followed nor replaced: the
    // folder takes the next name.
    EXPECT_EQ(rig.writer.makeFolder(rig.folder(), QStringLiteral("elsewhere"), std::nullopt),
              rig.folder() + QStringLiteral("elsewhere (2)/"));
    EXPECT_EQ(rig.writer.failedFiles, 0);
    // A path that leads through the link is never entered: what would go
    // there is named as not written.
    const uint32_t small = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("small.txt"));
    // A folder that cannot be made still gives a path. It counts as no failure by itself: the two
    // counted below are the two files, and the first one named is f.txt with its full path.
    const QString through = rig.writer.makeFolder(rig.folder() + QStringLiteral("elsewhere/"), QStringLiteral("x"),
                                                  std::nullopt);
    ASSERT_TRUE(rig.copy(small, through, QStringLiteral("f.txt")));
    ASSERT_TRUE(rig.copy(small, rig.folder() + QStringLiteral("elsewhere/"), QStringLiteral("g.txt")));
    EXPECT_EQ(rig.writer.failedFiles, 2);
    EXPECT_EQ(rig.writer.failures.value(0).path, QStringLiteral("elsewhere/x/f.txt"));
    // The text means "the folder cannot be opened"; only its beginning is compared, as more may
    // follow it.
    EXPECT_TRUE(rig.writer.failures.value(0).reason.startsWith(QStringLiteral("文件夹无法打开")));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // A real folder from an earlier run is taken as it is (a re-run completes
    // it); the same name twice in one copy gives two folders.
    ASSERT_TRUE(QDir().mkdir(rig.folder() + QStringLiteral("sub")));
    // The folder was there before but this copy has not used the name yet, so it is taken over.
    // The second call asks for a name the copy has already given out and gets a numbered folder.
    const QString made = rig.writer.makeFolder(rig.folder(), QStringLiteral("sub"), std::nullopt);
    EXPECT_EQ(made, rig.folder() + QStringLiteral("sub/"));
    EXPECT_EQ(rig.writer.makeFolder(rig.folder(), QStringLiteral("sub"), std::nullopt),
              rig.folder() + QStringLiteral("sub (2)/"));
    EXPECT_EQ(rig.writer.failedFiles, 2);
}

TEST(ContentWriter, HostileNamesStayInsideTheChosenFolder)
{
    WriterRig rig;
    ASSERT_TRUE(rig.open(QStringLiteral("output-4k.img")));
    const QString image = QStringLiteral("output-4k.img");
    const uint32_t small = recordOf(image, QStringLiteral("small.txt"));
    // 120 characters of three bytes and the extension make 364 bytes, more than the 255 a name may
    // have.
    const QString chinese = QString(120, QChar(0x4E2D)) + QStringLiteral(".txt");
    const QStringList names = {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("."), QString(),
                               QStringLiteral("a/b"), QStringLiteral("a\\b"), chinese,
                               QStringLiteral("x/../../../etc/cron.d/job"), QStringLiteral("/abs"),
                               QString(QChar(0)) + QStringLiteral("nul")};
    // Each name is tried in a box of its own, because several come out the same once changed and
    // would otherwise be numbered.
    for (int i = 0; i < names.size(); ++i) {
        const QString box = rig.writer.makeFolder(rig.folder(), QStringLiteral("case%1").arg(i), std::nullopt);
        // The name is used twice, for a folder and for a file inside it, so both ways of making a
        // name are tested.
        const QString folder = rig.writer.makeFolder(box, names[i], std::nullopt);
        ASSERT_FALSE(folder.isEmpty()) << names[i].toStdString();
        ASSERT_TRUE(rig.copy(small, folder, names[i])) << names[i].toStdString();
    }
    EXPECT_EQ(rig.writer.failedFiles, 0);
    // Each name made one folder in its case folder, and one file in it.
    for (int i = 0; i < names.size(); ++i) {
        const QString box = rig.folder() + QStringLiteral("case%1").arg(i);
        const QStringList made = QDir(box).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        // One entry exactly. A name that climbed out of its box would leave the box empty or put a
        // second entry into another one. Hidden entries are listed too, since a result such as
        // ".._x" starts with a dot.
        ASSERT_EQ(made.size(), 1) << names[i].toStdString();
        EXPECT_EQ(made[0], SafePathComponent(names[i]));
        const QStringList inside = QDir(box + QLatin1Char('/') + made[0])
                                       .entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::Hidden);
        // Folder and file have to come to the same form of the name.
        EXPECT_EQ(inside, QStringList{made[0]}) << names[i].toStdString();
    }
    // Names that come out the same once made safe: each later one gets a
    // distinct name, none is written over another, none is lost.
    const QString folder = rig.writer.makeFolder(rig.folder(), QStringLiteral("same"), std::nullopt);
    // A second source with other content, so that a file of 13 bytes can be told from one that was
    // written over it.
    const uint32_t cross = recordOf(image, QStringLiteral("cross510.bin"));
    const struct {
        // The rows are copied in this order, and the numbers expected depend on it: "a/b" comes
        // first and gets "a_b", so the file really called "a_b" comes third and gets "a_b (3)".
        QString name;
        uint32_t record;
        QString comesOutAs;
    } meeting[] = {
        {QStringLiteral("a/b"), small, QStringLiteral("a_b")},
        {QStringLiteral("a\\b"), cross, QStringLiteral("a_b (2)")},
        {QStringLiteral("a_b"), small, QStringLiteral("a_b (3)")},
        {QStringLiteral(".."), small, QStringLiteral("_..")},
        {QStringLiteral("_.."), cross, QStringLiteral("_.. (2)")},
        {QString(QChar(0)), small, QStringLiteral("_")},
        {QStringLiteral("/"), cross, QStringLiteral("_ (2)")},
        {QString(QChar(0xD800)), small, QString(QChar(0xFFFD))},
        {QString(QChar(0xDC00)), cross, QString(QChar(0xFFFD)) + QStringLiteral(" (2)")},
        {chinese, small, SafePathComponent(chinese)},
        {QString(120, QChar(0x4E2D)) + QStringLiteral("x.txt"), cross, NumberedName(SafePathComponent(chinese), 2)},
        {QStringLiteral("photo.jpg"), small, QStringLiteral("photo.jpg")},
        {QStringLiteral("photo.jpg"), cross, QStringLiteral("photo (2).jpg")},
    };
    // All rows are copied before the first check, so a later file that replaced an earlier one
    // would be found.
    for (const auto& m : meeting)
        ASSERT_TRUE(rig.copy(m.record, folder, m.name)) << m.name.toStdString();
    EXPECT_EQ(rig.writer.failedFiles, 0);
    for (const auto& m : meeting) {
        const QFileInfo out(folder + m.comesOutAs);
        EXPECT_TRUE(out.exists()) << m.comesOutAs.toStdString();
        if (m.record == small)
            EXPECT_EQ(out.size(), 13) << m.comesOutAs.toStdString();
        // The number must not push a shortened name past the limit: the long Chinese name is
        // already close to 255 bytes before " (2)" is added.
        EXPECT_LE(m.comesOutAs.toUtf8().size(), 255);
    }
    const QStringList made = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // As many entries as rows: none was lost, and no working file was left among them.
    EXPECT_EQ(made.size(), int(std::size(meeting))) << made.join(QLatin1Char('|')).toStdString();
}

TEST(ContentWriter, PreviewWritesTheDataFolderFile)
{
    OpenedVolume volume;
    ASSERT_TRUE(volume.open(QStringLiteral("output-4k.img")));
    RecordingUi ui;
    qint64 bytes = 0;
    int mib = 0;
    ContentWriter writer(volume.mft, ui, bytes, mib);
    QTemporaryDir data;
    writer.setPreviewFolder(data.path());
    volume.mft.readMode = MftReader::ReadMode::Preview;
    // An ending without a preview gives an empty path.
    EXPECT_TRUE(writer.previewTarget(QStringLiteral("pdf")).isEmpty());
    {
        // The remains of an earlier preview, which must not be shown in place of the new one.
        QFile old(data.path() + QStringLiteral("/temp3"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old preview");
    }
    const QString target = writer.previewTarget(QStringLiteral("txt"));
    EXPECT_EQ(target, data.path() + QStringLiteral("/temp3"));
    // Asking for the target already removes the old file, so a failed write would leave nothing
    // there to be taken for the preview.
    EXPECT_FALSE(QFile::exists(target));
    const uint32_t record = recordOf(QStringLiteral("output-4k.img"), QStringLiteral("comp/text.txt"));
    Record r;
    ASSERT_TRUE(volume.mft.readRecord(record, r));
    AttributeWalkRule rule;
    const AttributeWalkResult d = FindAttribute(r.view(), r.firstAttributeOffset(), AttributeType::Data, rule);
    ASSERT_TRUE(d.found());
    // The path goes in as previewTarget() gave it, and the file is compressed, so the preview has
    // to decode it just as a copy does.
    writer.writeFileData(r, d.offset, target, OpenedVolume::kPartitionStart, r.sector, volume.sectorsPerCluster,
                         QStringLiteral("text.txt"));
    EXPECT_TRUE(writer.previewWritten);
    for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img")))
        if (line.record == record)
            EXPECT_EQ(sha256Of(target), line.sha256);
    EXPECT_EQ(writer.failedFiles, 0);
    // No status or file labels in preview mode.
    EXPECT_TRUE(ui.statusHistory.isEmpty());
}

TEST(TargetNameForms, WindowsSafeThenAscii)
{
    // The name, its Windows-safe form, and every form tried, in order.
    const struct {
        QString in, windows;
        // Forms that come out alike are listed once, so a plain name has one and "a?b.txt" two. A
        // third, in percent form, appears only for names outside ASCII: "é" needs no change for
        // Windows and goes straight to "%C3%A9".
        QStringList forms;
    } cases[] = {
        {QStringLiteral("plain.txt"), QStringLiteral("plain.txt"), {QStringLiteral("plain.txt")}},
        {QStringLiteral("a?b.txt"), QStringLiteral("a_b.txt"), {QStringLiteral("a?b.txt"), QStringLiteral("a_b.txt")}},
        {QStringLiteral("x:y"), QStringLiteral("x_y"), {QStringLiteral("x:y"), QStringLiteral("x_y")}},
        {QStringLiteral("q\"*<>|.txt"), QStringLiteral("q_____.txt"), {QStringLiteral("q\"*<>|.txt"), QStringLiteral("q_____.txt")}},
        {QStringLiteral("tab\tname.txt"), QStringLiteral("tab_name.txt"), {QStringLiteral("tab\tname.txt"), QStringLiteral("tab_name.txt")}},
        {QStringLiteral("trail."), QStringLiteral("trail_"), {QStringLiteral("trail."), QStringLiteral("trail_")}},
        {QStringLiteral("trail. ."), QStringLiteral("trail___"), {QStringLiteral("trail. ."), QStringLiteral("trail___")}},
        {QStringLiteral("_.."), QStringLiteral("___"), {QStringLiteral("_.."), QStringLiteral("___")}},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden"), {QStringLiteral(".hidden")}},
        {QStringLiteral("con.txt"), QStringLiteral("con_.txt"), {QStringLiteral("con.txt"), QStringLiteral("con_.txt")}},
        {QStringLiteral("NUL"), QStringLiteral("NUL_"), {QStringLiteral("NUL"), QStringLiteral("NUL_")}},
        {QStringLiteral("com1.tar.gz"), QStringLiteral("com1_.tar.gz"), {QStringLiteral("com1.tar.gz"), QStringLiteral("com1_.tar.gz")}},
        {QStringLiteral("console.txt"), QStringLiteral("console.txt"), {QStringLiteral("console.txt")}},
        {QStringLiteral("COM0"), QStringLiteral("COM0"), {QStringLiteral("COM0")}},
        {QStringLiteral("删除?.txt"), QStringLiteral("删除_.txt"),
         {QStringLiteral("删除?.txt"), QStringLiteral("删除_.txt"), QStringLiteral("%E5%88%A0%E9%99%A4_.txt")}},
        {QStringLiteral("é"), QStringLiteral("é"), {QStringLiteral("é"), QStringLiteral("%C3%A9")}},
    };
    for (const auto& c : cases) {
        // Windows reserves device names by the part before the first dot, so "com1.tar.gz" gets
        // its underscore there, while "console.txt" only begins like one and stays. Trailing dots
        // and spaces are replaced one by one, so "trail. ." ends in three underscores.
        EXPECT_EQ(WindowsSafeName(c.in).toStdString(), c.windows.toStdString());
        EXPECT_EQ(TargetNameForms(c.in).join(QLatin1Char('|')).toStdString(), c.forms.join(QLatin1Char('|')).toStdString());
    }
    // Every form still fits a component.
    const QString longest = QStringLiteral("con.") + QString(251, QLatin1Char('a'));
    for (const QString& form : TargetNameForms(longest))
        EXPECT_LE(form.toUtf8().size(), kMaxComponentBytes);
    // 85 characters of three bytes are again 255, but nine bytes for each in percent form would
    // make 765.
    for (const QString& form : TargetNameForms(QString(85, QChar(0x4E2D))))
        EXPECT_LE(form.toUtf8().size(), kMaxComponentBytes);
}

TEST(SafePathComponent, Table)
{
    const struct {
        // Only "." and ".." as whole names get an underscore in front; "..." is an ordinary name
        // and stays. The colon of "E:" stays too, since characters that only Windows refuses are
        // left to WindowsSafeName().
        QString in, out;
    } cases[] = {
        {QStringLiteral("plain.txt"), QStringLiteral("plain.txt")},
        {QStringLiteral("../x"), QStringLiteral(".._x")},
        {QStringLiteral(".."), QStringLiteral("_..")},
        {QStringLiteral("."), QStringLiteral("_.")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b")},
        {QStringLiteral("/"), QStringLiteral("_")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a_b")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral("E:"), QStringLiteral("E:")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePathComponent(c.in), c.out) << c.in.toStdString();

    // 120 Chinese characters are 360 bytes: shortened to 255 bytes at most,
    // the extension kept, never a split character.
    const QString chinese = QString(120, QChar(0x4E2D)) + QStringLiteral(".txt");
    const QString shortened = SafePathComponent(chinese);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    // The extension takes 4 of the 255 bytes, and 83 characters of three bytes fit into the
    // remaining 251: 253 in all. The lower bound catches a cut that throws away more than it has
    // to.
    EXPECT_GE(shortened.toUtf8().size(), 250);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".txt")));
    // A name already made fit is not changed again, so it does no harm if it passes through twice.
    EXPECT_EQ(SafePathComponent(shortened), shortened);
    // Surrogate pairs stay whole.
    QString emoji;
    // Each of these is a surrogate pair of two QChars and four bytes in UTF-8, 400 bytes in all,
    // so the cut falls among pairs.
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUcs4(U"\U0001F600");
    const QString cut = SafePathComponent(emoji);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // A high surrogate at the end would be the first half of a pair that was cut in two.
    EXPECT_FALSE(cut.at(cut.size() - 1).isHighSurrogate());
}

} // namespace
} // namespace vexlo::test
