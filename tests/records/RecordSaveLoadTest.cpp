// Saving and loading scan records through the session, on real images: a
// normal scan (scan-normal.img) and a lost-partition search (lost-wide.img).

#include "engine/RecoverySession.h"
#include "records/ScanRecordFile.h"
#include "support/Fixtures.h"
#include "support/InjectedMounts.h"
#include "support/RecordingUi.h"
#include "support/TreeItem.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

using Save = RecoverySession::RecordSave;

// The texts on_ButtonRecord_clicked chooses by. They have to match the session's own wording
// exactly, as a click with another text does nothing.
const QString kOpen = QStringLiteral("打开记录");
const QString kSave = QStringLiteral("保存记录");

// A file that cannot be opened gives an empty string, so two missing files compare equal. Tests
// that compare files therefore check the result of the save as well.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces what the file held, which lets a loop write its cases to one path. The file is closed
// on return, so a load that follows sees all the bytes. A failed ASSERT leaves this helper but not
// the test that called it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every row of the tree, parents before children: path and the ten cells.
void dumpRows(TreeItem parent, const TestTreeModel& model, const QString& path, QStringList& out)
{
    // A null parent stands for the top level, whose rows belong to the model and not to an item.
    const int rows = parent ? parent->rowCount() : model.rowCount();
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        for (int c = 0; c < 10; ++c) {
            TreeItem item = parent ? parent->child(r, c) : model.item(r, c);
            // A cell without an item is written as an empty text, so the dump does not tell it
            // from an item with no text.
            cells << (item ? item->text() : QString());
        }
        // The path is built from the first cells of the rows above, so a row that hangs under the
        // wrong parent changes the dump even when its own cells are right.
        const QString here = path + QLatin1Char('/') + cells.first();
        out << here + QLatin1Char('\t') + cells.mid(1).join(QLatin1Char('\t'));
        // Children hang on the item in column 0, so the descent follows that cell alone.
        dumpRows(parent ? parent->child(r, 0) : model.item(r, 0), model, here, out);
    }
}

// One start of the program with a single image as disk 0. Tests make one object to scan and save
// and a fresh one to load, so that nothing but the record file passes between them. The answers to
// the file dialogs are set in advance through the recording UI.
class RecordSession {
public:
    explicit RecordSession(const QString& image, const QVector<MountSource>& mounts = {})
    {
        session.drives().setPaths({image});
        session.mounts().inject(mounts);
        // The reload comes after the paths and the mounts, because it builds the disk rows from
        // them, drive letters included.
        session.on_ReloadButton_released();
    }

    // The partitions fill rows 0 to size - 1, so the row just after them is the whole disk. A scan
    // of that row is the search for lost partitions.
    int physicalRow() const { return session.partitionList.size(); }
    void scan(int row) { session.on_listWidget_doubleClicked(row); }

    Save save(const QString& file)
    {
        // The session asks the UI for the path during the call, so the answer has to be in place
        // before it. An empty answer acts as a cancelled dialog.
        ui.saveFileAnswer = file;
        return session.SaveScanRecord();
    }
    int load(const QString& file)
    {
        ui.openFileAnswer = file;
        return session.LoadScanRecord();
    }

    // The whole tree as text, one entry per row, so that two sessions can be compared with ==.
    QStringList tree() const
    {
        QStringList out;
        dumpRows(nullptr, model, QString(), out);
        return out;
    }
    // Captions of the top rows alone: the volumes, and after a normal scan the collections too.
    QStringList captions() const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.item(r, 0)->text();
        return out;
    }

    // The order of these three matters: the session is built on the UI and the model on the
    // session's tree, and they are destroyed in the reverse order.
    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
};

// The lines of a record file, without the final empty one.
QStringList recordLines(const QString& path)
{
    // A file with one record line, "L\n\n", splits into "L", "" and "". The two empty entries are
    // checked and then removed, which leaves the record lines.
    QStringList lines = readAll(path).split(QLatin1Char('\n'));
    EXPECT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_TRUE(lines.value(lines.size() - 2).isEmpty());  // WriteTextFile's extra line feed
    lines.removeLast();
    lines.removeLast();
    return lines;
}

// ---- Saving and loading again ----------------------------------------------------
// A volume with 512-byte clusters whose first $MFT run ends in half a
// record (colinfinck_testfs1.img, ../shared/realworld): the record counts
// whole records, and loading takes the exact runs again from the volume.
TEST(RecordSaveLoad, RunsEndingInHalfARecordLoadTheSameTree)
{
    const QString image = fixturePath(QStringLiteral("realworld/colinfinck_testfs1.img"));
    // The image is unpacked separately and may be absent, which is no failure of the code under
    // test.
    if (!QFile::exists(image))
        GTEST_SKIP() << "../shared/realworld missing: colinfinck_testfs1.img not unpacked";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("half.dscn"));
    RecordSession scanned(image);
    scanned.scan(0);
    const RunList runs = scanned.session.mft().MftRunList;
    // A record split between two runs needs a second run for its other half.
    ASSERT_GE(runs.size(), 2);
    // An odd number of sectors cannot be whole records of 2 sectors, which is what makes this
    // image fit for the test.
    EXPECT_EQ(runs.first().count % 2, 1);  // 511 sectors
    EXPECT_EQ(scanned.save(file), Save::Saved);
    RecordSession loaded(image);
    EXPECT_EQ(loaded.load(file), 1);
    // Worked out from the record alone, the first run would be 256 records or 512 sectors.
    // Equality with the scanned runs, 511 sectors first, shows that the volume itself was asked.
    EXPECT_EQ(loaded.session.mft().MftRunList, runs);
    EXPECT_EQ(loaded.tree(), scanned.tree());
}


TEST(RecordSaveLoad, ANormalScanSavesOneLineAndLoadsTheSameTree)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("normal.dscn"));
    const QString second = dir.filePath(QStringLiteral("again.dscn"));

    RecordSession scanned(fixturePath(QStringLiteral("scan-normal.img")));
    scanned.scan(0);
    ASSERT_GE(scanned.model.rowCount(), 3);
    // Row 0 is the volume; the two collections follow it at the top level of the tree.
    EXPECT_EQ(scanned.captions().mid(1, 2), (QStringList{QStringLiteral("删除过的文件"), QStringLiteral("丢失路径的目录")}));
    EXPECT_EQ(scanned.save(first), Save::Saved);

    // One line: the volume row; the two collections are not saved.
    const QStringList lines = recordLines(first);
    ASSERT_EQ(lines.size(), 1);
    const std::optional<RecordLine> line = ParseRecordLine(lines.first());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->disk, 0);
    EXPECT_EQ(line->partitionStart, 2048);
    EXPECT_EQ(line->kind, QStringLiteral("删"));
    // The session keeps its runs in sectors and the line counts 1024-byte records, so they have to
    // be converted before comparing.
    EXPECT_EQ(line->runs, MftRunsInRecords(scanned.session.mft().MftRunList, 1024));
    EXPECT_TRUE(lines.first().endsWith(QLatin1Char('|')));

    // Another session (another start of the program) rebuilds the same tree.
    RecordSession loaded(fixturePath(QStringLiteral("scan-normal.img")));
    // The result counts volumes, not top rows: it is 1 although the rebuilt tree also has the two
    // collections, which the load makes anew.
    EXPECT_EQ(loaded.load(first), 1);
    EXPECT_EQ(loaded.tree(), scanned.tree());
    // The kind stored in the line decides this: the one of a normal scan leads to PartitionScan,
    // the one of a search to LostPartitionSearch, as the next test shows.
    EXPECT_EQ(loaded.session.volumesFrom, VolumesFrom::PartitionScan);
    EXPECT_FALSE(loaded.ui.scanShown);
    EXPECT_EQ(loaded.ui.page, 1);
    EXPECT_EQ(loaded.ui.status, QStringLiteral("数据重建完毕，请勾选要恢复的数据"));
    // Saving what was loaded gives the same file.
    EXPECT_EQ(loaded.save(second), Save::Saved);
    // Equal files show that a loaded session keeps all that saving needs, so a record can be
    // passed on through load and save without loss.
    EXPECT_EQ(readAll(second), readAll(first));
}

TEST(RecordSaveLoad, ASearchSavesOneLinePerVolumeWithItsOwnRuns)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("found.dscn"));
    const QString second = dir.filePath(QStringLiteral("again.dscn"));

    RecordSession searched(fixturePath(QStringLiteral("lost-wide.img")));
    searched.scan(searched.physicalRow());
    ASSERT_EQ(searched.model.rowCount(), 4);
    ASSERT_EQ(searched.save(first), Save::Saved);

    const QStringList lines = recordLines(first);
    ASSERT_EQ(lines.size(), 4);
    // A reference into the session that searched, used again after the load below. That session
    // must stay alive and must not scan again in between.
    const ScannedVolumeList& volumes = searched.session.mft().ScannedVolumes;
    for (int i = 0; i < lines.size(); ++i) {
        const std::optional<RecordLine> line = ParseRecordLine(lines.at(i));
        ASSERT_TRUE(line) << i;
        // Found volumes are numbered from 1 in the order they were found, and the lines keep that
        // order.
        EXPECT_EQ(line->caption, QStringLiteral("恢复的分区") + QString::number(i + 1));
        EXPECT_EQ(line->kind, QStringLiteral("寻"));
        EXPECT_EQ(line->partitionStart, volumes.at(i).partitionStartSector);
        EXPECT_EQ(line->runs, MftRunsInRecords(volumes.at(i).mft, 1024));  // its own runs, not the last volume's
        EXPECT_FALSE(line->runs.isEmpty());
    }

    RecordSession loaded(fixturePath(QStringLiteral("lost-wide.img")));
    EXPECT_EQ(loaded.load(first), 4);
    // The runs in the file must lead to the same rows as the search did, for all four volumes.
    EXPECT_EQ(loaded.tree(), searched.tree());
    EXPECT_EQ(loaded.session.volumesFrom, VolumesFrom::LostPartitionSearch);
    ASSERT_EQ(loaded.session.mft().ScannedVolumes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.session.mft().ScannedVolumes.at(i).partitionStartSector, volumes.at(i).partitionStartSector);
        // Compared in sectors, after the way through record counts and back.
        EXPECT_EQ(loaded.session.mft().ScannedVolumes.at(i).mft, volumes.at(i).mft);
    }
    // Loading reads no more than the roots: no search.
    EXPECT_FALSE(loaded.ui.statusHistory.contains(QStringLiteral("正在寻找丢失的分区")));
    EXPECT_EQ(loaded.save(second), Save::Saved);
    EXPECT_EQ(readAll(second), readAll(first));
}

TEST(RecordSaveLoad, LineEndsAndTheFinalLineFeedDoNotMatter)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("found.dscn"));
    RecordSession searched(fixturePath(QStringLiteral("lost-wide.img")));
    searched.scan(searched.physicalRow());
    ASSERT_EQ(searched.save(saved), Save::Saved);
    const QByteArray text = readAll(saved).toUtf8();
    // trimmed() takes off both line feeds at the end: the one of the last line and the extra one
    // of the writer.
    const QByteArray bare = text.trimmed();

    // Four endings of the same lines: LF with none at the end, LF, CR LF with none at the end, and
    // CR LF. replace() changes the array it is called on, so it works on copies of `bare`.
    const QByteArray variants[] = {bare, bare + "\n", QByteArray(bare).replace("\n", "\r\n"),
                                   QByteArray(bare).replace("\n", "\r\n") + "\r\n"};
    for (const QByteArray& variant : variants) {
        const QString file = dir.filePath(QStringLiteral("variant.dscn"));
        writeAll(file, variant);
        // A fresh session for each variant, so that rows left by the one before cannot make up for
        // a failed load.
        RecordSession loaded(fixturePath(QStringLiteral("lost-wide.img")));
        EXPECT_EQ(loaded.load(file), 4);
        EXPECT_EQ(loaded.tree(), searched.tree());
    }
}

TEST(RecordSaveLoad, ALineWithoutRunsOrWithAnUnknownKindGivesABareRow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bare.dscn"));
    const QString start = QString::number(RecordFormat::scramblePartitionStart(12485527));
    const QString run = QString::number(RecordFormat::scrambleRunStart(12485559));
    // The first line has the kind of a search but ends at the mark; the second has a run but a
    // kind the loader does not know. Each lacks one of the two things needed to rebuild a tree,
    // and both still count as loaded rows.
    writeAll(file, (QStringLiteral("0|没有簇流|NTFS|") + start + QStringLiteral("|32|8|寻!\n")
                    + QStringLiteral("0|别的|NTFS|") + start + QStringLiteral("|32|8|X!") + run + QStringLiteral(",76|\n"))
                       .toUtf8());
    RecordSession loaded(fixturePath(QStringLiteral("lost-wide.img")));
    EXPECT_EQ(loaded.load(file), 2);
    EXPECT_EQ(loaded.captions(), (QStringList{QStringLiteral("没有簇流"), QStringLiteral("别的")}));
    EXPECT_EQ(loaded.model.item(0)->rowCount(), 0);
    EXPECT_EQ(loaded.model.item(1)->rowCount(), 0);
    // The progress window was shown for each line and closed again.
    EXPECT_EQ(loaded.ui.log.count(QStringLiteral("scan-show")), 2);
    // As many closes as shows: a row with nothing to read must not leave the window open.
    EXPECT_EQ(loaded.ui.log.count(QStringLiteral("scan-close")), 2);
    EXPECT_FALSE(loaded.ui.scanShown);
    EXPECT_EQ(loaded.ui.page, 1);
    // Bare rows are entered as volumes too, in step with the rows of the tree.
    EXPECT_EQ(loaded.session.mft().ScannedVolumes.size(), 2);
}

// ---- What saving refuses or reports ---------------------------------------------------

TEST(RecordSaveLoad, NeverOnTheVolumeBeingRecovered)
{
    QTemporaryDir dir;
    const QString onSource = dir.filePath(QStringLiteral("source"));
    const QString elsewhere = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(onSource));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString image = fixturePath(QStringLiteral("scan-normal.img"));
    // The scanned partition is mounted at `source` (through a loop device of
    // the image) and so has the letter D:.
    RecordSession s(image, {MountOfImagePart(onSource, image, 2048, 100000, 1)});
    ASSERT_TRUE(s.session.diskRows.value(0).contains(QStringLiteral("(D:)")));
    s.scan(0);
    ASSERT_EQ(s.session.sourceDriveLetter, QStringLiteral("D:"));

    // Refused by where the folder's bytes lie: the letter decides nothing.
    const QString refused = QStringLiteral("info: 请换个盘保存文件 | 扫描记录文件不能直接保存到要恢复的盘,请将数据保存到其它盘");
    // The right letter, a wrong one and none at all. A check by letter would let the last two
    // through, so their refusal shows that the place of the bytes decides.
    for (const QString& letter : {QStringLiteral("D:"), QStringLiteral("Z:"), QString()}) {
        s.session.sourceDriveLetter = letter;
        // Cleared in every round, otherwise the message of the first would satisfy the check in
        // the later ones.
        s.ui.log.clear();
        EXPECT_EQ(s.save(onSource + QStringLiteral("/x.dscn")), Save::Refused) << letter.toStdString();
        EXPECT_TRUE(s.ui.log.contains(refused));
        EXPECT_EQ(s.ui.status, QStringLiteral("扫描记录文件不能直接保存到要恢复的盘,请将数据保存到其它盘"));
        // The refusal comes before the file is opened, so not even an empty one is left on the
        // disk being recovered.
        EXPECT_FALSE(QFile::exists(onSource + QStringLiteral("/x.dscn")));
    }
    s.session.sourceDriveLetter = QStringLiteral("D:");
    // The letter is D: again and the save works, because this folder is not on the mount over the
    // scanned partition.
    EXPECT_EQ(s.save(elsewhere + QStringLiteral("/x.dscn")), Save::Saved);
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/x.dscn")));
}

TEST(RecordSaveLoad, AFoundVolumeRefusesAFolderOnItsPlaceOfTheDisk)
{
    QTemporaryDir dir;
    const QString inside = dir.filePath(QStringLiteral("inside"));
    const QString beside = dir.filePath(QStringLiteral("beside"));
    ASSERT_TRUE(QDir().mkpath(inside));
    ASSERT_TRUE(QDir().mkpath(beside));
    const QString image = fixturePath(QStringLiteral("lost-wide.img"));
    // A file system over W2 (a found volume) and another over K1 of the same disk.
    RecordSession s(image, {MountOfImagePart(inside, image, 25101494, 32768, 2), MountOfImagePart(beside, image, 2048, 32768, 3)});
    s.scan(s.physicalRow());
    ASSERT_EQ(s.model.rowCount(), 4);
    EXPECT_EQ(s.save(inside + QStringLiteral("/x.dscn")), Save::Refused);
    // Being on the same disk is not enough for a refusal: the folder has to lie on one of the
    // volumes found.
    EXPECT_EQ(s.save(beside + QStringLiteral("/x.dscn")), Save::Saved);
}

TEST(RecordSaveLoad, CaptionsWithTheSeparatorsStillLoad)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("label.dscn"));
    RecordSession s(fixturePath(QStringLiteral("lost-wide.img")));
    s.scan(s.physicalRow());
    // The name is set in the tree itself, since that is where the saved caption comes from.
    s.model.tree().setName(s.model.item(0), QStringLiteral("数据|备份!2024"));
    ASSERT_EQ(s.save(file), Save::Saved);
    EXPECT_TRUE(readAll(file).startsWith(QStringLiteral("0|数据_备份_2024|NTFS|")));

    RecordSession loaded(fixturePath(QStringLiteral("lost-wide.img")));
    EXPECT_EQ(loaded.load(file), 4);
    EXPECT_EQ(loaded.captions().first(), QStringLiteral("数据_备份_2024"));
    // Child rows show that the start and the runs after the caption were read from their right
    // places; a bare row would have none.
    EXPECT_GT(loaded.model.item(0)->rowCount(), 0);
}

TEST(RecordSaveLoad, NothingToSaveCancelAndWriteFailures)
{
    QTemporaryDir dir;
    RecordSession s(fixturePath(QStringLiteral("lost-wide.img")));
    // Nothing has been scanned yet, so the tree has no volume to write, and the path given is not
    // touched.
    EXPECT_EQ(s.save(dir.filePath(QStringLiteral("empty.dscn"))), Save::NothingToSave);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("empty.dscn"))));

    s.scan(s.physicalRow());
    // An empty answer from the dialog is a cancel and is reported apart from a failed write.
    EXPECT_EQ(s.save(QString()), Save::Cancelled);
    // What the earlier saves logged would spoil the count of messages below.
    s.ui.log.clear();
    // A folder that is not there is found before any row: said once, with
    // the reason, in the box and in the status text.
    EXPECT_EQ(s.save(dir.filePath(QStringLiteral("gone/x.dscn"))), Save::WriteFailed);
    EXPECT_EQ(s.ui.log.filter(QStringLiteral("info: 打开文件失败！")).size(), 1);
    EXPECT_TRUE(s.ui.status.startsWith(QStringLiteral("扫描记录保存失败："))) << s.ui.status.toStdString();

    // The window's button: its text chooses.
    const QString viaButton = dir.filePath(QStringLiteral("button.dscn"));
    s.ui.saveFileAnswer = viaButton;
    // An unknown text neither saves nor loads, even with an answer waiting in the UI.
    s.session.on_ButtonRecord_clicked(QStringLiteral("别的字"));
    EXPECT_FALSE(QFile::exists(viaButton));
    s.session.on_ButtonRecord_clicked(kSave);
    EXPECT_TRUE(QFile::exists(viaButton));
    s.ui.openFileAnswer = viaButton;
    s.session.on_ButtonRecord_clicked(kOpen);
    // Loading replaces the rows of the scan: four volumes, not eight.
    EXPECT_EQ(s.model.rowCount(), 4);
    EXPECT_TRUE(s.ui.log.contains(QStringLiteral("ask-save: Open Config")));
    EXPECT_TRUE(s.ui.log.contains(QStringLiteral("ask-open: Open Config")));
}

TEST(RecordSaveLoad, TheVerbsTakeTheirFileAndAskNothing)
{
    QTemporaryDir dir;
    const QString viaDialog = dir.filePath(QStringLiteral("dialog.dscn"));
    const QString viaVerb = dir.filePath(QStringLiteral("verb.dscn"));
    RecordSession s(fixturePath(QStringLiteral("scan-normal.img")));
    s.scan(0);
    const QStringList scanned = s.tree();
    ASSERT_EQ(s.save(viaDialog), Save::Saved);
    // The save above went through the dialog and logged its question. It is cleared so that the
    // check for "ask-" further down covers the direct calls alone.
    s.ui.log.clear();
    EXPECT_EQ(s.session.saveRecordTo(viaVerb), Save::Saved);
    EXPECT_EQ(readAll(viaVerb), readAll(viaDialog));
    // With no dialog in between, an empty path still means cancelled, not a failed write.
    EXPECT_EQ(s.session.saveRecordTo(QString()), Save::Cancelled);

    EXPECT_EQ(s.session.loadRecordFrom(viaVerb), 1);
    EXPECT_EQ(s.tree(), scanned);
    EXPECT_TRUE(s.ui.log.filter(QStringLiteral("ask-")).isEmpty());

    // Refused while another operation runs, like the button: the tree stays.
    {
        // The guard marks the session busy until the end of this block. Save and load have
        // different ways to refuse: one returns Busy, the other 0 rows.
        RecoverySession::BusyGuard busy(s.session);
        EXPECT_EQ(s.session.saveRecordTo(viaVerb), Save::Busy);
        EXPECT_EQ(s.session.loadRecordFrom(viaVerb), 0);
    }
    EXPECT_EQ(s.tree(), scanned);
    // No file: the tree is emptied all the same, as a cancelled dialog leaves it.
    EXPECT_EQ(s.session.loadRecordFrom(QString()), 0);
    // Unlike a file that cannot be read, which leaves the tree as it was, an empty path clears it.
    EXPECT_EQ(s.model.rowCount(), 0);
}

// ---- Loading outside input --------------------------------------------------------------

TEST(RecordSaveLoad, MalformedRecordFilesNeitherCrashNorHang)
{
    QTemporaryDir dir;
    const QString good = QStringLiteral("0|好|NTFS|%1|32|8|寻!%2,76|\n")
                             .arg(RecordFormat::scramblePartitionStart(12485527))
                             .arg(RecordFormat::scrambleRunStart(12485559));
    // The start is scrambled here but the run text goes in as given, so a case can put in
    // malformed or out-of-range runs. Disk 0 is the one attached.
    const auto line = [](int64_t start, const QString& runs, int disk = 0) {
        return QStringLiteral("%1|坏|NTFS|%2|32|8|寻!%3\n")
            .arg(disk)
            .arg(RecordFormat::scramblePartitionStart(start))
            .arg(runs);
    };
    const QString run = QString::number(RecordFormat::scrambleRunStart(12485559));
    // A GiB is 2097152 sectors of 512 bytes, so the disk ends before sector 25165824.
    const int64_t beyond = int64_t(12) * 2097152;  // the first sector past the 12 GiB disk

    const struct {
        const char* what;
        // Bytes and not a QString, so that a NUL and invalid UTF-8 can reach the file. The binary
        // case gives its length of 13 because a plain literal would end at the leading NUL.
        QByteArray bytes;
        // Rows expected after the load. Most cases add the good line, so 1 means the bad line was
        // skipped and the good one loaded, and 2 means the odd line gave a row as well. Where two
        // good lines are wanted, one has 77 records instead of 76, as an exact repeat would be
        // loaded once. The 500000 separators hold no pair, so that line acts like one without
        // runs.
        int rows;
    } cases[] = {
        {"empty file", QByteArray(), 0},
        {"binary bytes", QByteArray("\x00\xff\x01!|\xfe|||!!\n\x80", 13), 0},
        {"a text of another program", "[settings]\nsize=10\n", 0},
        {"disk outside the drive table skips its line", (good + line(12485527, run + ",76|", 7) + line(12485527, run + ",77|")).toUtf8(), 2},
        {"negative disk", (line(12485527, run + ",76|", -2) + good).toUtf8(), 1},
        {"start beyond the drive", (line(beyond, run + ",76|") + good).toUtf8(), 1},
        // A volume on the drive whose $MFT runs past its end (a disk cut
        // short) loads, as its scan did: its row, with what can be read.
        {"run beyond the drive",
         (line(12485527, QString::number(RecordFormat::scrambleRunStart(beyond)) + ",76|") + good).toUtf8(), 2},
        {"negative run count", (line(12485527, run + ",-76|") + good).toUtf8(), 1},
        {"absurd run count", (line(12485527, run + ",4294967296|") + good).toUtf8(), 1},
        {"runs below record 5", (line(12485527, run + ",5|") + good).toUtf8(), 1},
        {"an over-long line", (line(12485527, run + ",76|" + QString(RecordFormat::kMaxLineLength, QLatin1Char('7'))) + good).toUtf8(), 1},
        {"a million pieces", (line(12485527, QString(500000, QLatin1Char('|'))) + good).toUtf8(), 2},
    };
    const QString goodFile = dir.filePath(QStringLiteral("good.dscn"));
    writeAll(goodFile, good.toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("bad.dscn"));
        writeAll(file, c.bytes);
        RecordSession loaded(fixturePath(QStringLiteral("lost-wide.img")));
        // The tree the user has before the load.
        ASSERT_EQ(loaded.load(goodFile), 1);
        // Taken before the bad file is loaded; a load without a usable line must leave exactly
        // this.
        const QStringList before = loaded.tree();
        loaded.ui.log.clear();
        EXPECT_EQ(loaded.load(file), c.rows);
        EXPECT_FALSE(loaded.ui.scanShown);
        if (c.rows > 0) {
            EXPECT_EQ(loaded.model.rowCount(), c.rows);
            // The checks below are for files that gave no row at all.
            continue;
        }
        // No line of it is a record line: the tree stays, and the status
        // and a notice say why.
        EXPECT_EQ(loaded.tree(), before);
        EXPECT_EQ(loaded.ui.status, QStringLiteral("   %1 不是扫描记录文件，目录树没有改动").arg(file));
        // One notice for the file, not one for each line that could not be read.
        EXPECT_EQ(loaded.ui.log.filter(QStringLiteral("info: ")).size(), 1);
    }
    // A file that is not there loads nothing, and says so; the tree stays.
    RecordSession none(fixturePath(QStringLiteral("lost-wide.img")));
    ASSERT_EQ(none.load(goodFile), 1);
    const QString missing = dir.filePath(QStringLiteral("missing.dscn"));
    EXPECT_EQ(none.load(missing), 0);
    EXPECT_EQ(none.model.rowCount(), 1);
    // A missing file gets its own reason in the status, apart from a file that was read but is no
    // record.
    EXPECT_EQ(none.ui.status, QStringLiteral("   无法读取扫描记录 %1：文件不存在，目录树没有改动").arg(missing));
}

TEST(RecordSaveLoad, ARecordOfADiskNotAttachedSaysWhichDiskItWants)
{
    QTemporaryDir dir;
    // A volume of lost-wide.img (12 GiB) as the record names it, on disk 1
    // and, on disk 0, past the end of a smaller disk.
    const auto line = [](int disk, const QString& caption, int64_t start) {
        return QStringLiteral("%1|%2|NTFS|%3|32|8|寻!%4,76|\n")
            .arg(disk)
            .arg(caption)
            .arg(RecordFormat::scramblePartitionStart(start))
            .arg(RecordFormat::scrambleRunStart(start + 32));
    };
    const QString good = dir.filePath(QStringLiteral("good.dscn"));
    writeAll(good, line(0, QStringLiteral("好"), 12485527).toUtf8());
    const QString secondDisk = dir.filePath(QStringLiteral("second.dscn"));
    writeAll(secondDisk, line(1, QStringLiteral("第二块"), 12485527).toUtf8());
    const QString bigDisk = dir.filePath(QStringLiteral("big.dscn"));
    writeAll(bigDisk, line(0, QStringLiteral("大盘"), 12485527).toUtf8());

    {
        RecordSession s(fixturePath(QStringLiteral("lost-wide.img")));
        ASSERT_EQ(s.load(good), 1);
        const QStringList before = s.tree();
        EXPECT_EQ(s.load(secondDisk), 0);
        // The load checks that the disk is there before it clears anything, so the user keeps the
        // tree.
        EXPECT_EQ(s.tree(), before);
        EXPECT_EQ(s.ui.status, QStringLiteral("   记录中的分区“第二块”（起始扇区 12485527）在磁盘1上，这块磁盘没有接上。"
                                              "请接上它，或用 -d 按保存时的顺序指定它或它的镜像；目录树没有改动"));
        // The same load with its full result: load() gives just a row count, where 0 does not say
        // why, while this names the disk and the start sector that are wanted.
        const RecoverySession::RecordLoadResult result = s.session.loadRecord(secondDisk);
        EXPECT_EQ(result.outcome, RecoverySession::RecordLoad::DisksMissing);
        ASSERT_EQ(result.wanted.size(), 1);
        EXPECT_EQ(result.wanted.first().disk, 1);
        EXPECT_EQ(result.wanted.first().partitionStart, 12485527);
    }
    {
        // Disk 0 is there, but too small to be the disk the record wants.
        const QString other = fixturePath(QStringLiteral("mbr.img"));
        RecordSession s(other);
        s.scan(0);
        const QStringList before = s.tree();
        // With an empty tree, the check that the load left it unchanged would pass without proving
        // anything.
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(s.load(bigDisk), 0);
        EXPECT_EQ(s.tree(), before);
        // The disk number exists this time, so the message names the attached image and says it is
        // not the recorded disk, instead of saying that the disk is missing.
        EXPECT_EQ(s.ui.status, QStringLiteral("   磁盘0（%1）上没有记录中的分区“大盘”（起始扇区 12485527），不是记录里的那块磁盘。"
                                              "请接上它，或用 -d 按保存时的顺序指定它或它的镜像；目录树没有改动")
                                   .arg(other));
    }
}

TEST(RecordSaveLoad, LoadingResetsTheSweepTablesAndTakesTheLoadedLetter)
{
    QTemporaryDir dir;
    const QString known = dir.filePath(QStringLiteral("known.dscn"));
    const QString found = dir.filePath(QStringLiteral("found.dscn"));
    const QString image = fixturePath(QStringLiteral("scan-normal.img"));
    {
        RecordSession s(image);
        s.scan(0);
        ASSERT_EQ(s.save(known), Save::Saved);
    }
    // The same volume as a found one: a start no list entry has.
    {
        const QString text = readAll(known);
        // The first line of the file without its line feed; the empty lines after it are not
        // record lines.
        const std::optional<RecordLine> line = ParseRecordLine(text.section(QLatin1Char('\n'), 0, 0));
        ASSERT_TRUE(line);
        RecordLine moved = *line;
        moved.kind = QStringLiteral("寻");
        // One sector past the real start of 2048, so no entry of the partition list matches and no
        // drive letter can be found for it.
        moved.partitionStart = 2049;
        // Two line feeds, as a saved file ends.
        writeAll(found, (FormatRecordLine(moved) + QStringLiteral("\n\n")).toUtf8());
    }

    const QString letter = QStringLiteral("(D:)");
    RecordSession s(image, {MountOfImagePart(dir.filePath(QStringLiteral("mnt")), image, 2048, 100000, 4)});
    ASSERT_TRUE(s.session.diskRows.value(0).contains(letter));
    // Leftovers of an earlier tree are planted in the tables, the letter and the size, so that the
    // checks below show the load clearing them and not just finding them empty.
    s.session.sweepTables().RecordTable[99].name = QStringLiteral("old");
    s.session.sweepTables().recycleInfoRecords << 7;
    s.session.sweepTables().recycledDataRecords << 8;
    s.session.sourceDriveLetter = QStringLiteral("Z:");
    s.session.selectedSize = 12345;  // a size computed for the tree before

    EXPECT_EQ(s.load(found), 1);
    EXPECT_EQ(s.session.selectedSize, 0);
    EXPECT_TRUE(s.session.sweepTables().RecordTable.isEmpty());
    EXPECT_TRUE(s.session.sweepTables().recycleInfoRecords.isEmpty());
    EXPECT_TRUE(s.session.sweepTables().recycledDataRecords.isEmpty());
    // The planted Z: must go even though there is no letter to put in its place: a stale one would
    // name the wrong volume as the source.
    EXPECT_TRUE(s.session.sourceDriveLetter.isEmpty());  // no list entry starts there

    EXPECT_EQ(s.load(known), 1);
    // The second load, in the same session, begins at sector 2048. That is a start in the list, so
    // its letter is taken.
    EXPECT_EQ(s.session.sourceDriveLetter, QStringLiteral("D:"));
}

} // namespace
} // namespace vexlo::test
