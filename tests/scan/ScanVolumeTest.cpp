// The scan of real volumes (tests/fixtures/make-volumes.sh): what the tree
// shows against what was written (the manifests) and against The Sleuth
// Kit's view of the same image (fls -r -p -d).
#include "tests/scan/TreeDump.h"
#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include "disk/SizeText.h"
#include "engine/RecoverySession.h"
#include "scan/MftRuns.h"
#include "support/TreeItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

namespace vexlo::test {
namespace {

// The captions of the two sweep rows are also the first part of every path below them, so the
// tests build their lookups from these constants. kPartitionStart is a sector number: it goes to
// fls as the offset and must equal the partition start shown in the volume row.
const QString kDeleted = QStringLiteral("删除过的文件");
const QString kLost = QStringLiteral("丢失路径的目录");
constexpr int64_t kPartitionStart = 2048;

// One tab-separated manifest line. The tests branch on state ("live", "deleted", "recycled",
// "emptied", "lost") and on kind ("file", "dir"); note is free text from which two tests parse a
// former path or a folder number.
struct ManifestEntry {
    QString state, kind, path, note;
    uint32_t record = 0;
    int64_t size = -1;  // -1 for folders
};

// A manifest that cannot be opened gives an empty list, not an error. A loop over it would then
// check nothing, which is why the tests using it count what they checked or assert a value taken
// from it.
std::vector<ManifestEntry> readManifest(const QString& image)
{
    std::vector<ManifestEntry> entries;
    QFile file(fixturePath(image + ".manifest.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QTextStream in(&file);
    // The paths hold Chinese names. Without a fixed codec, Qt 5 decodes with the locale's, and no
    // path would match the tree under a locale that is not UTF-8.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // This must be tested before the comment check below: "## " also starts with '#', and
        // would be skipped as a comment while reading went on into the next section.
        if (line.startsWith("## "))
            break;
        if (line.startsWith('#') || line.isEmpty())
            continue;
        const QStringList f = line.split('\t');
        // Six fields are enough because the note is the optional seventh: f.value(6) gives an
        // empty string when it is absent, where f.at(6) would assert.
        if (f.size() < 6)
            continue;
        ManifestEntry e;
        e.state = f.at(0);
        e.kind = f.at(1);
        e.record = f.at(2).toUInt();
        e.size = f.at(3) == "-" ? -1 : f.at(3).toLongLong();
        e.path = f.at(5);
        e.note = f.value(6);
        entries.push_back(e);
    }
    return entries;
}

// "-/r * 384-128-2:<TAB>文档/草稿.txt" -> record 384, the path.
struct FlsEntry {
    uint32_t record = 0;
    bool directory = false;
    QString path;
};

// Lists deleted names only (-d), recursively (-r) and with full paths (-p). When fls is not
// installed the output is empty and so is the result; the caller has to assert that something came
// back.
std::vector<FlsEntry> deletedByTheSleuthKit(const QString& image)
{
    QProcess fls;
    fls.start("fls", {"-r", "-p", "-d", "-o", QString::number(kPartitionStart), fixturePath(image)});
    fls.waitForFinished(120000);
    std::vector<FlsEntry> out;
    // For "-/r * 384-128-2:<TAB>文档/草稿.txt" the groups are "-", "r", "384" and the path. [^:]*
    // passes over the attribute part "-128-2" and any remark before the colon. Lines of another
    // form, such as the empty one after the last line break, do not match and are dropped.
    const QRegularExpression line(QStringLiteral("^(\\S)/(\\S) \\* (\\d+)[^:]*:\\t(.*)$"));
    for (const QString& text : QString::fromUtf8(fls.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        out.push_back({m.captured(3).toUInt(), m.captured(2) == "d", m.captured(4)});
    }
    return out;
}

// Folder names of a path as the sweep shows them: any name with RECYCLE in
// it is the recycle bin.
QString sweepPath(const QString& path)
{
    // "$RECYCLE.BIN/a.txt" becomes "回收站/a.txt". The comparison is made in upper case, so
    // "Recycler" is renamed too; other parts stay as they are.
    QStringList parts = path.split('/');
    for (QString& part : parts)
        if (part.toUpper().contains("RECYCLE"))
            part = QStringLiteral("回收站");
    return parts.join('/');
}

// Drives a whole session through the slots a user's clicks reach, and keeps a snapshot of the tree
// in rows. The snapshot does not follow the tree: after anything that opens or rescans, assign
// rows from DumpTree again before looking up a path.
class ScannedImage {
public:
    // False when the image was not built (the test is then skipped).
    bool scan(const QString& image)
    {
        if (!QFile::exists(fixturePath(image)))
            return false;
        // The order matters: the reload builds the disk list from the paths just set, and the
        // double-click on row 0, the partition row, starts the scan. The tree is dumped only after
        // that.
        session.drives().setPaths({fixturePath(image)});
        session.on_ReloadButton_released();
        session.on_listWidget_doubleClicked(0);
        rows = DumpTree(model);
        return true;
    }

    // Every directory row "N" opened as a double-click opens it.
    void openAll()
    {
        // Opening a folder can add further "N" rows, but the inner loop walks a dump taken before,
        // so new rows wait for the next pass. The loop ends when a pass opens nothing, which
        // relies on a double-click moving the row off "N".
        for (bool opened = true; opened;) {
            opened = false;
            for (const DumpedRow& row : DumpTree(model)) {
                // Depth 0 leaves out the volume and sweep rows. The limit of 30 ends the descent
                // if folders should ever lead back into themselves.
                if (row.depth() > 0 && row.cell(TreeColumn::ReadState) == "N" && row.depth() < 30) {
                    session.on_treeView_doubleClicked(row.item);
                    opened = true;
                }
            }
        }
        rows = DumpTree(model);
    }

    // Valid only after a scan that made at least one row, since item(0, 0) is dereferenced
    // unchecked.
    QString caption() const { return model.item(0, 0)->text(); }
    const DumpedRow* row(const QString& path) const { return FindRow(rows, path); }

    // The declaration order is the construction order: session keeps using ui, and model is built
    // on the session's tree, so each must come after what it needs.
    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    std::vector<DumpedRow> rows;
};

// A macro and not a function because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself. An image that was not built therefore skips the test and does not
// fail it.
#define SCAN_OR_SKIP(scanned, image) \
    if (!(scanned).scan(image))      \
    GTEST_SKIP() << "fixture " << (image) << " not built"

// The root listing: record number of every row right below the volume row.
QMap<QString, QString> rootRecords(const ScannedImage& s)
{
    // Depth 1 alone would also take the children of the sweep rows, so the caption prefix is
    // needed. Keys lose the caption ("E:/a" gives "a"), which lets two images with different
    // captions be compared.
    QMap<QString, QString> out;
    for (const DumpedRow& row : s.rows)
        if (row.depth() == 1 && row.path.startsWith(s.caption() + '/'))
            out.insert(row.path.mid(s.caption().size() + 1), row.cell(TreeColumn::RecordNumber));
    return out;
}

TEST(ScanNormalVolume, KindColumnsStatusAndTheTwoSweepRows)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    ASSERT_EQ(s.model.rowCount(), 3);
    EXPECT_EQ(s.model.item(1, 0)->text(), kDeleted);
    EXPECT_EQ(s.model.item(2, 0)->text(), kLost);
    const DumpedRow* volume = s.row(s.caption());
    // Cells 3 to 8 run from the file system to the read state. "32" is the $MFT's start in sectors
    // within the partition: cluster 4 at 8 sectors per cluster.
    EXPECT_EQ(volume->cells.mid(3, 6), QStringList({"NTFS", "2048", "32", "", "8", "删"}));
    for (const QString& top : {kDeleted, kLost}) {
        const DumpedRow* r = s.row(top);
        // Five cells and not six: the sweep rows repeat the volume's columns except for the read
        // state, which stays empty.
        EXPECT_EQ(r->cells.mid(3, 5), volume->cells.mid(3, 5)) << top.toStdString();
        EXPECT_FALSE(r->has(TreeColumn::ReadState));
        EXPECT_TRUE(r->tristate());
    }
    EXPECT_EQ(s.ui.statusHistory.mid(s.ui.statusHistory.indexOf("是NTFS分区,执行快速扫描")),
              QStringList({"是NTFS分区,执行快速扫描", "MFT正常", "正在初始化，请稍等...", "加入到目录树中",
                           "检测删除文件结束", "正在修复文件路径和文件名", "修复文件路径和文件名结束",
                           "数据重建完毕，请勾选要恢复的数据"}));
    EXPECT_EQ(s.ui.page, 1);
    // The flag only says that the progress display is down at the end; the log entry below proves
    // that it did come up.
    EXPECT_FALSE(s.ui.scanShown);
    EXPECT_TRUE(s.ui.log.contains("scan-show"));
    EXPECT_EQ(s.session.rowWork, RecoverySession::RowWork::Idle);
    EXPECT_FALSE(s.session.isBusy());
    EXPECT_EQ(s.session.mft().ScannedVolumes.size(), 1);
    EXPECT_EQ(s.session.mftRecordTotal, MftRecordCount(s.session.mft().MftRunList, 1024));
    // The crafted-drive tests still get a formatted partition at 256 records, so this volume has
    // to lie above that count to be a plain normal case.
    EXPECT_GT(s.session.mftRecordTotal, 256);
}

TEST(ScanNormalVolume, DeletedFilesAreWhereTheSleuthKitPutsThem)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    const std::vector<FlsEntry> fls = deletedByTheSleuthKit("scan-normal.img");
    // Guards the loops below, which would pass without checking anything if fls were missing or
    // failed.
    ASSERT_GT(fls.size(), 100u) << "fls gave nothing";

    QSet<QString> shownRecords;
    for (const DumpedRow& row : s.rows)
        if (row.path.startsWith(kDeleted + '/') || row.path.startsWith(kLost + '/'))
            shownRecords.insert(row.cell(TreeColumn::RecordNumber));

    int checked = 0;
    for (const FlsEntry& e : fls) {
        const QString record = QString::number(e.record);
        if (e.path.startsWith("$OrphanFiles/OrphanFile-"))
            continue;  // no name left: not shown
        // "$OrphanFiles/a/b.txt" gives the tail "/a/b.txt", matched at the end of the path because
        // the tree puts its own folder, named by number, in front. The leading slash keeps
        // "xb.txt" from matching "b.txt", and the record number tells files of the same name
        // apart.
        if (e.path.startsWith("$OrphanFiles/")) {
            // Its folder is gone: somewhere under the lost-path row, by name.
            const QString tail = '/' + e.path.mid(QStringLiteral("$OrphanFiles/").size());
            bool found = false;
            for (const DumpedRow& row : RowsBelow(s.rows, kLost))
                found |= row.path.endsWith(tail) && row.cell(TreeColumn::RecordNumber) == record;
            EXPECT_TRUE(found) << e.path.toStdString();
            ++checked;
            continue;
        }
        // fls gives the bin its name on disk while the sweep shows "回收站", so the path is
        // translated before the lookup.
        const DumpedRow* row = s.row(kDeleted + '/' + sweepPath(e.path));
        ASSERT_NE(row, nullptr) << e.path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::RecordNumber), record) << e.path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::ReadState), "Y");
        // Only folders carry a tristate check box, so that property tells the two kinds of row
        // apart here.
        EXPECT_EQ(row->tristate(), e.directory) << e.path.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 100);

    // And the other way round: every file row of the two sweep rows is a
    // deleted record The Sleuth Kit knows, or a recycled item put back.
    QSet<QString> known;
    for (const FlsEntry& e : fls)
        known.insert(QString::number(e.record));
    // (What was deleted also counts: fls leaves out a deleted record that a
    // stale index entry still names.)
    for (const ManifestEntry& m : readManifest("scan-normal.img"))
        if (m.state != "live")
            known.insert(QString::number(m.record));
    for (const DumpedRow& row : s.rows) {
        // Leaves out the two sweep rows themselves, folders and everything below the volume row;
        // what remains are files that need a known deleted record.
        if (row.depth() == 0 || row.tristate() || !(row.path.startsWith(kDeleted) || row.path.startsWith(kLost)))
            continue;
        if (!row.has(TreeColumn::RecordNumber))
            continue;  // a placeholder
        EXPECT_TRUE(known.contains(row.cell(TreeColumn::RecordNumber))) << row.path.toStdString();
    }
}

TEST(ScanNormalVolume, RecycledItemsReturnToTheirFormerPathsInBothFormats)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    // From "former C:\docs\a.txt (format 2" the groups are "docs\a.txt" and "2". The drive letter
    // is matched but not captured, because the tree hangs the path directly below the
    // deleted-files row.
    const QRegularExpression former(QStringLiteral("^former [A-Z]:\\\\(.*) \\(format (\\d)"));
    QSet<QString> formats;
    int checked = 0;
    for (const ManifestEntry& m : readManifest("scan-normal.img")) {
        const QString name = m.path.section('/', -1);
        if ((m.state != "recycled" && m.state != "emptied") || !name.startsWith("$R"))
            continue;
        const QRegularExpressionMatch match = former.match(m.note);
        ASSERT_TRUE(match.hasMatch()) << m.note.toStdString();
        formats.insert(match.captured(2));
        const QString path = kDeleted + '/' + match.captured(1).replace('\\', '/');
        const DumpedRow* row = s.row(path);
        ASSERT_NE(row, nullptr) << path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::RecordNumber), QString::number(m.record)) << path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::ReadState), "Y");
        // This holds for a recycled folder as well: its row has no tristate box, and its size cell
        // is empty.
        EXPECT_FALSE(row->tristate());
        if (m.kind == "dir")
            EXPECT_FALSE(row->has(TreeColumn::Size)) << path.toStdString();
        else
            EXPECT_EQ(row->cell(TreeColumn::Size), BytesToSizeText(uint64_t(m.size))) << path.toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 5);
    // Both formats must have been met, otherwise a manifest with items of one kind only would
    // pass.
    EXPECT_EQ(formats, QSet<QString>({"1", "2"}));
    EXPECT_EQ(s.session.mft().recycledPath, MftReader::RecycledPath::LastPart);
}

TEST(ScanNormalVolume, FilesOfAFolderWhoseRecordWasReusedAreUnderItsNumber)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    int checked = 0;
    for (const ManifestEntry& m : readManifest("scan-normal.img")) {
        if (m.state != "lost")
            continue;
        // Split at spaces, the note's third word (index 2) is the folder number, here "64".
        const QString folder = m.note.section(' ', 2, 2);  // "folder record 64 now holds …"
        // Skipping empty parts drops the one before the leading slash. The first part, the lost
        // folder's name, is then replaced by its number: "/old/sub/f.txt" is expected at
        // "丢失路径的目录/64/sub/f.txt", and "/old" alone at "丢失路径的目录/64".
        const QStringList parts = m.path.split('/', Qt::SkipEmptyParts);
        const QString path = QStringList({kLost, folder}).join('/')
            + (parts.size() > 1 ? '/' + parts.mid(1).join('/') : QString());
        const DumpedRow* row = s.row(path);
        ASSERT_NE(row, nullptr) << path.toStdString();
        if (parts.size() == 1) {
            // The placeholder: the folder's number, nothing else.
            EXPECT_TRUE(row->tristate());
            EXPECT_FALSE(row->has(TreeColumn::RecordNumber));
        } else {
            EXPECT_EQ(row->cell(TreeColumn::RecordNumber), QString::number(m.record));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

TEST(ScanNormalVolume, EveryLiveFileIsInPlaceOnceTheFoldersAreOpened)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    // Folders are read only when opened, so without this the rows below the first level would be
    // missing.
    s.openAll();
    int checked = 0;
    QMap<uint32_t, QStringList> linkNames;  // record -> its names in /链接
    for (const ManifestEntry& m : readManifest("scan-normal.img")) {
        // The hard links of one record all show the name its attribute list
        // names first; the recycle bin shows its items under their former names.
        if (m.state == "live" && m.path.startsWith("/链接/")) {
            linkNames[m.record] << m.path.section('/', -1);
            continue;
        }
        if (m.state != "live" || m.path.contains("RECYCLE.BIN"))
            continue;
        const QString path = s.caption() + m.path;
        const DumpedRow* row = s.row(path);
        ASSERT_NE(row, nullptr) << path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::RecordNumber), QString::number(m.record)) << path.toStdString();
        // An empty file shows an empty size cell, not a zero. A folder must read "Y" by now, since
        // openAll has opened it.
        if (m.kind == "file")
            EXPECT_EQ(row->cell(TreeColumn::Size), m.size ? BytesToSizeText(uint64_t(m.size)) : QString())
                << path.toStdString();
        else
            EXPECT_EQ(row->cell(TreeColumn::ReadState), "Y") << path.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 300);
    ASSERT_FALSE(linkNames.isEmpty());
    // For a record with the links a, b and c, three rows all named "a" pass: each name must be one
    // of the record's links, and there must be as many rows as links.
    for (auto it = linkNames.constBegin(); it != linkNames.constEnd(); ++it) {
        int rows = 0;
        for (const DumpedRow& row : RowsBelow(s.rows, s.caption() + "/链接")) {
            if (row.cell(TreeColumn::RecordNumber) != QString::number(it.key()))
                continue;
            EXPECT_TRUE(it.value().contains(row.path.section('/', -1))) << row.path.toStdString();
            ++rows;
        }
        EXPECT_EQ(rows, it.value().size()) << it.key();
    }
}

TEST(ScanAttributeListVolume, OneRowPerAttributeListRecordAndNothingElse)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-attrlist.img");
    const QString v = s.caption();
    EXPECT_EQ(Paths(s.rows), QStringList({v, v + "/D", v + "/frag.bin", kDeleted, kLost}));
    EXPECT_EQ(s.row(v + "/D")->cell(TreeColumn::ReadState), "N");
    uint64_t fragSize = 0;
    for (const ManifestEntry& m : readManifest("scan-attrlist.img"))
        if (m.path == "/frag.bin")
            fragSize = uint64_t(m.size);
    // Fails here if the manifest is missing or lacks frag.bin, before the size 0 could be compared
    // with the cell.
    ASSERT_GT(fragSize, 0u);
    EXPECT_EQ(s.row(v + "/frag.bin")->cell(TreeColumn::Size), BytesToSizeText(fragSize));

    // Each double-click reads one level only: opening D brings a.txt and s, and t.txt appears once
    // s is opened in turn. The item is taken from the current snapshot, which is renewed after
    // each step.
    s.session.on_treeView_doubleClicked(s.row(v + "/D")->item);
    s.rows = DumpTree(s.model);
    EXPECT_EQ(Paths(RowsBelow(s.rows, v + "/D")), QStringList({v + "/D/a.txt", v + "/D/s"}));
    s.session.on_treeView_doubleClicked(s.row(v + "/D/s")->item);
    s.rows = DumpTree(s.model);
    EXPECT_EQ(Paths(s.rows), QStringList({v, v + "/D", v + "/D/a.txt", v + "/D/s", v + "/D/s/t.txt",
                                          v + "/frag.bin", kDeleted, kLost}));
}

TEST(ScanDamagedVolume, TheSearchFindsTheMftWhereMkntfsPutIt)
{
    ScannedImage normal;
    SCAN_OR_SKIP(normal, "scan-normal.img");
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-damaged.img");
    // "6291456" is 3 GiB in sectors, the default $MFT distance. The column keeps it although the
    // search finds the $MFT elsewhere, as the equal run lists below show.
    EXPECT_EQ(s.rows.at(0).cells.mid(3, 6), QStringList({"NTFS", "2048", "6291456", "", "8", "修"}));
    EXPECT_EQ(s.session.mft().MftRunList, normal.session.mft().MftRunList);
    EXPECT_TRUE(s.ui.log.contains("scan-range: 0 64560"));
    EXPECT_EQ(rootRecords(s), rootRecords(normal));
    EXPECT_EQ(s.ui.statusHistory.last(), "数据重建完毕，请勾选要恢复的数据");
    EXPECT_EQ(s.model.rowCount(), 1);  // no sweep for a searched $MFT
}

TEST(ScanDamagedVolume, TheProbeFindsAnMftMovedThreeGigabytesIn)
{
    ScannedImage normal;
    SCAN_OR_SKIP(normal, "scan-normal.img");
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-damaged-moved.img");
    const RunList& runs = s.session.mft().MftRunList;
    ASSERT_EQ(runs.size(), 1);
    // The probe looks at the default distance, so the run starts at sector 2048 + 6291456 =
    // 6293504. It advances a hundred records at a time, hence the count divisible by 100.
    EXPECT_EQ(runs.first().startSector, kPartitionStart + 6291456);
    EXPECT_EQ(MftRecordCount(runs, 1024) % 100, 0);
    EXPECT_GT(MftRecordCount(runs, 1024), 1000);
    EXPECT_TRUE(s.session.mft().ScannedVolumes.isEmpty());
    EXPECT_FALSE(s.ui.log.contains("scan-range: 0 64560"));
    EXPECT_EQ(s.rows.at(0).cells.mid(3, 6), QStringList({"NTFS", "2048", "6291456", "", "8", "修"}));
    // The same root records; a name kept in a record past the probe's last
    // step of a hundred stays empty.
    QStringList records = rootRecords(s).values(), expected = rootRecords(normal).values();
    // values() comes in the order of the names, and a name left empty moves its record to the
    // front. Sorting both lists compares the record numbers alone.
    records.sort();
    expected.sort();
    EXPECT_EQ(records, expected);
}

TEST(ScanDamagedVolume, AMirrorMetBeforeTheMftLeadsToTheMft)
{
    ScannedImage normal;
    SCAN_OR_SKIP(normal, "scan-normal.img");
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-damaged-mirror.img");
    const RunList& runs = s.session.mft().MftRunList;
    ASSERT_FALSE(runs.isEmpty());
    // Cluster 24576 at 8 sectors is 196608 sectors into the partition, so the run starts at 198656
    // and not at the mirror met first.
    EXPECT_EQ(runs.first().startSector, kPartitionStart + 24576 * 8);
    EXPECT_EQ(MftRecordCount(runs, 1024), MftRecordCount(normal.session.mft().MftRunList, 1024));
    EXPECT_EQ(s.rows.at(0).cell(TreeColumn::PartitionStart), "2048");
    EXPECT_EQ(rootRecords(s), rootRecords(normal));
}

TEST(ScanFormattedVolume, TheRootLevelComesBackFromTheOldRecords)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-formatted.img");
    EXPECT_EQ(s.rows.at(0).cell(TreeColumn::ReadState), "格");
    EXPECT_EQ(s.model.rowCount(), 1);
    const QString v = s.caption();
    // Only records within the $MFT runs now known can be read back, so manifest entries with
    // higher numbers are not expected.
    const int64_t covered = MftRecordCount(s.session.mft().MftRunList, 1024);
    int checked = 0;
    for (const ManifestEntry& m : readManifest("scan-formatted.img")) {
        // Exactly one slash means an entry of the root level, such as "/a.txt"; deeper ones have
        // no row until their folder is opened.
        if (m.path.count('/') != 1 || int64_t(m.record) >= covered)
            continue;
        // The bin's folder shows as "回收站" here too.
        const DumpedRow* row = s.row(v + sweepPath(m.path));
        // A folder deleted before the formatting must not come back, while a deleted file is
        // expected like a live one.
        if (m.state == "deleted" && m.kind == "dir") {
            EXPECT_EQ(row, nullptr) << m.path.toStdString();
            continue;
        }
        if (m.state != "live" && m.state != "deleted")
            continue;
        ASSERT_NE(row, nullptr) << m.path.toStdString();
        EXPECT_EQ(row->cell(TreeColumn::RecordNumber), QString::number(m.record));
        EXPECT_EQ(row->cell(TreeColumn::ReadState), m.kind == "dir" ? "N" : "");
        ++checked;
    }
    EXPECT_GE(checked, 6);
    // The folders open from their old indexes.
    s.session.on_treeView_doubleClicked(s.row(v + "/文档")->item);
    s.rows = DumpTree(s.model);
    EXPECT_NE(s.row(v + "/文档/notes.md"), nullptr);
}

// A small volume with 64 KiB clusters has an $MFT of a few records, one of
// them a file of the user's: it is scanned as a normal volume, its root
// listed from its index, whatever the size of its $MFT.
TEST(ScanSmallVolume, AFewRecordsWithAUserFileAreANormalScan)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "output-64k.img");
    EXPECT_EQ(s.rows.at(0).cell(TreeColumn::ReadState), "删");
    EXPECT_EQ(s.rows.at(0).cell(TreeColumn::SectorsPerCluster), "128");
    // The small count is the point of this test: 256 records or fewer must not by themselves make
    // the volume a formatted one.
    EXPECT_LE(s.session.mftRecordTotal, 256);
    EXPECT_NE(s.ui.status, QStringLiteral("没有找到MFT，无法重建目录"));
    const QString v = s.caption();
    const DumpedRow* tenk = s.row(v + "/tenk.bin");
    ASSERT_NE(tenk, nullptr);
    EXPECT_EQ(tenk->cell(TreeColumn::RecordNumber), "64");
    EXPECT_EQ(tenk->cell(TreeColumn::Size), BytesToSizeText(10000));
    ASSERT_EQ(s.session.mft().ScannedVolumes.size(), 1);
    EXPECT_EQ(s.session.mft().ScannedVolumes.first().sectorsPerCluster, 128);
}

TEST(ScanSession, ASecondScanStartsFromEmptyTablesAndLists)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    // The first scan must leave something in the tables, or finding nothing of it after the second
    // would prove nothing.
    ASSERT_FALSE(s.session.sweepTables().recycledDataRecords.isEmpty());
    if (!QFile::exists(fixturePath("scan-attrlist.img")))
        GTEST_SKIP();
    s.session.drives().setPaths({fixturePath("scan-attrlist.img")});
    s.session.on_ReloadButton_released();
    s.session.on_listWidget_doubleClicked(0);
    // Exactly what a first scan of the second volume leaves.
    ScannedImage fresh;
    SCAN_OR_SKIP(fresh, "scan-attrlist.img");
    const SweepTables& t = s.session.sweepTables();
    const SweepTables& f = fresh.session.sweepTables();
    EXPECT_EQ(t.recycledDataRecords, f.recycledDataRecords);
    EXPECT_TRUE(t.recycleInfoRecords.isEmpty());
    // Asserted, not expected, because the loop reads both tables at the same index.
    ASSERT_EQ(t.RecordTable.size(), f.RecordTable.size());
    for (int n = 0; n < t.RecordTable.size(); ++n) {
        EXPECT_EQ(t.RecordTable.at(n).name, f.RecordTable.at(n).name) << n;
        EXPECT_EQ(t.RecordTable.at(n).flags, f.RecordTable.at(n).flags) << n;
    }
    EXPECT_EQ(Paths(s.rows = DumpTree(s.model)), Paths(fresh.rows));
    EXPECT_EQ(s.session.mft().ScannedVolumes.size(), 1);
}

TEST(ScanSession, NoRowChosenPhysicalDiskRowsAndDrivesThatCannotBeOpened)
{
    ScannedImage s;
    SCAN_OR_SKIP(s, "scan-normal.img");
    s.ui.log.clear();
    // -1 stands for no selected row: the user gets a message, and the tree of the earlier scan is
    // emptied.
    s.session.on_ScanButton_clicked(-1);
    EXPECT_TRUE(s.ui.log.contains("info: 温馨提示 | 请先选择需要恢复的盘"));
    EXPECT_EQ(s.model.rowCount(), 0);
    EXPECT_EQ(s.session.rowWork, RecoverySession::RowWork::Idle);

    // The physical-disk row (after the partition row) runs the search for
    // lost partitions instead: no partition row of this scan.
    s.session.on_listWidget_doubleClicked(1);
    for (int r = 0; r < s.model.rowCount(); ++r)
        EXPECT_EQ(CellText(s.model.index(r, 0), TreeColumn::ReadState), "寻");
    EXPECT_EQ(s.ui.page, 1);
    EXPECT_EQ(s.session.currentDisk, 0);

    // The drive goes away between the refresh and the scan.
    QTemporaryDir dir;
    const QString link = dir.filePath("disk.img");
    // The drive is a link to the image, so it can be removed below without touching the fixture.
    ASSERT_TRUE(QFile::link(fixturePath("scan-normal.img"), link));
    s.session.drives().setPaths({link});
    s.session.on_ReloadButton_released();
    // The list must still hold the row when the link goes, so that the scan starts from a row
    // whose drive no longer opens.
    ASSERT_FALSE(s.session.diskRows.isEmpty());
    QFile::remove(link);
    // Reset so that page 1 below can only come from this attempt: the page changes even though the
    // drive cannot be opened, and no progress is shown.
    s.ui.page = 0;
    s.ui.log.clear();
    s.session.on_listWidget_doubleClicked(0);
    EXPECT_EQ(s.model.rowCount(), 0);
    EXPECT_EQ(s.ui.page, 1);
    EXPECT_FALSE(s.ui.log.contains("scan-show"));
    EXPECT_EQ(s.session.rowWork, RecoverySession::RowWork::Idle);
}

TEST(ScanSession, NothingStartsAgainWhileAScanRuns)
{
    ScannedImage s;
    int nested = 0;
    // Set before the scan so that it is in place when events are first pumped. Only the first call
    // acts, because the slots it calls may pump events themselves and would come back here without
    // end.
    s.ui.onProcessEvents = [&] {
        // Events reach the slots while the scan pumps them.
        if (nested++ == 0) {
            s.session.on_listWidget_doubleClicked(0);
            if (s.model.rowCount() > 0)
                s.session.on_treeView_doubleClicked(s.model.item(0, 0));
            s.session.on_ReloadButton_released();
        }
    };
    // The search of a damaged volume lets events in every hundred reads.
    SCAN_OR_SKIP(s, "scan-damaged.img");
    // Without a single pumped event the checks below would hold trivially. One "scan-show" in the
    // log then shows that the nested double-click started no second scan.
    ASSERT_GT(nested, 0);
    EXPECT_EQ(s.model.rowCount(), 1);
    EXPECT_GT(s.model.item(0, 0)->rowCount(), 5);
    EXPECT_EQ(std::count(s.ui.log.begin(), s.ui.log.end(), QStringLiteral("scan-show")), 1);
    EXPECT_EQ(s.session.rowWork, RecoverySession::RowWork::Idle);

    // A scan refused while another operation holds the session.
    s.session.rowWork = RecoverySession::RowWork::Running;
    // With the session marked as running, the double-click must leave the existing tree as it was,
    // neither clearing it nor adding a row.
    s.session.on_listWidget_doubleClicked(0);
    EXPECT_EQ(s.model.rowCount(), 1);
    s.session.rowWork = RecoverySession::RowWork::Idle;
}

} // namespace
} // namespace vexlo::test
