// The deleted-file sweep on a crafted $MFT: the damage no tool makes (parent
// loops, parents outside the table, zero-length attributes, tiny tables) and
// the placing rules, checked row by row.
#include "tests/ntfs/RecordBuilder.h"
#include "tests/scan/TreeDump.h"
#include "support/RecordingUi.h"

#include "disk/SizeText.h"
#include "platform/MemoryDrive.h"
#include "tree/DeletedSweep.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <gtest/gtest.h>


#include <chrono>

namespace vexlo::test {
namespace {

constexpr int kRecords = 128;

// An $MFT of kRecords records at sector 0 of a drive in memory. Record 0 is
// the $MFT itself (its $DATA real size is the table's size), record 5 the root.
class CraftedMft {
public:
    CraftedMft() : image(kRecords * 1024 + 64 * 1024, '\0')
    {
        RecordBuilder mftRecord(0, 1);
        mftRecord.standardInformation();
        mftRecord.fileName(5, QStringLiteral("$MFT"));
        mftRecord.nonResident(0x80, bytesOf({0x11, kRecords / 4, 0x00}), uint64_t(kRecords) * 1024);
        mftRecord.end();
        put(0, mftRecord);
        RecordBuilder root(5, 3);
        root.standardInformation();
        root.fileName(5, QStringLiteral("."));
        root.end();
        put(5, root);
    }

    void put(uint32_t position, const RecordBuilder& record) { image.replace(int(position) * 1024, 1024, record.disk()); }

    // A record with a $STANDARD_INFORMATION and one $FILE_NAME, and for
    // files a resident $DATA of `size` bytes (its content-length field).
    void entry(uint32_t number, uint16_t flags, uint32_t parent, const QString& name, int size = -1)
    {
        RecordBuilder r(number, flags);
        r.standardInformation();
        r.fileName(parent, name);
        if (size >= 0)
            r.resident(0x80, QByteArray(8, 'x'), size);
        r.end();
        put(number, r);
    }

    void sweep(int64_t records = kRecords)
    {
        disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
        mft = std::make_unique<MftReader>(disk);
        mft->MftRunList = {{0, 2 * records}};
        model.tree().reset();
        SweepDeletedRecords(*mft, ui, tables, model.tree(), {0, 0, 8});
        rows = DumpTree(model);
    }

    QByteArray image;
    DiskReader disk;
    std::unique_ptr<MftReader> mft;
    RecordingUi ui;
    SweepTables tables;
    TestTreeModel model;
    std::vector<DumpedRow> rows;
};

const QString kDeleted = QStringLiteral("删除过的文件");
const QString kLost = QStringLiteral("丢失路径的目录");

TEST(DeletedSweep, DeletedFilesHangUnderTheirFoldersWithSweepColumns)
{
    CraftedMft m;
    m.entry(40, 3, 5, QStringLiteral("a"));
    m.entry(41, 3, 40, QStringLiteral("b"));
    // The sweep reads three bytes of a resident length: 65600 stays 65600.
    m.entry(42, 0, 41, QStringLiteral("x.txt"), 65600);
    m.entry(43, 0, 41, QStringLiteral("y.txt"), 0);
    m.entry(44, 2, 41, QStringLiteral("gone"));
    m.entry(45, 0, 44, QStringLiteral("z.txt"), 7);
    m.entry(46, 1, 41, QStringLiteral("alive.txt"), 7);
    m.sweep();

    EXPECT_EQ(Paths(m.rows), QStringList({kDeleted, kDeleted + "/a", kDeleted + "/a/b", kDeleted + "/a/b/x.txt",
                                          kDeleted + "/a/b/y.txt", kDeleted + "/a/b/gone",
                                          kDeleted + "/a/b/gone/z.txt", kLost}));
    const DumpedRow* x = FindRow(m.rows, kDeleted + "/a/b/x.txt");
    EXPECT_EQ(x->cell(TreeColumn::Size), BytesToSizeText(65600));
    EXPECT_EQ(x->cell(TreeColumn::RecordNumber), "42");
    EXPECT_EQ(x->cell(TreeColumn::ReadState), "Y");
    EXPECT_FALSE(x->tristate());
    EXPECT_EQ(FindRow(m.rows, kDeleted + "/a/b/y.txt")->cell(TreeColumn::Size), "0B");
    const DumpedRow* b = FindRow(m.rows, kDeleted + "/a/b");
    EXPECT_TRUE(b->tristate());
    EXPECT_FALSE(b->has(TreeColumn::Size));
    EXPECT_EQ(b->cell(TreeColumn::RecordNumber), "41");
    EXPECT_EQ(b->cell(TreeColumn::ReadState), "Y");
    EXPECT_TRUE(FindRow(m.rows, kDeleted + "/a/b/gone")->tristate());

    // The two top-level rows carry the volume's geometry, no kind.
    const DumpedRow* top = FindRow(m.rows, kDeleted);
    EXPECT_EQ(top->cell(TreeColumn::FileSystem), "NTFS");
    EXPECT_EQ(top->cell(TreeColumn::SectorsPerCluster), "8");
    EXPECT_FALSE(top->has(TreeColumn::ReadState));
    EXPECT_EQ(m.ui.statusHistory,
              QStringList({"正在初始化，请稍等...", "加入到目录树中", "检测删除文件结束", "正在修复文件路径和文件名",
                           "修复文件路径和文件名结束"}));
}

TEST(DeletedSweep, BrokenChainsEndInNumberedPlaceholdersOfTheLostPathRow)
{
    CraftedMft m;
    // The folder record 50 now holds a file in a folder the sweep never
    // placed; record 52 holds one directly in the root (its parent has a row).
    m.entry(49, 3, 5, QStringLiteral("live"));
    m.entry(50, 1, 49, QStringLiteral("new.txt"), 3);
    m.entry(51, 0, 50, QStringLiteral("lost1.txt"), 3);
    m.entry(53, 0, 50, QStringLiteral("lost2.txt"), 3);
    m.entry(52, 1, 5, QStringLiteral("root-file.txt"), 3);
    m.entry(54, 0, 52, QStringLiteral("under-root.txt"), 3);
    // Its parent record cannot be read: the folder is still a folder, named
    // by its number.
    m.entry(55, 0, 56, QStringLiteral("orphan.txt"), 3);
    // A deleted file's record once held the folder of another deleted file,
    // before and after it in the table: the file keeps its own row, and the
    // lost-path folder of that number holds the other.
    m.entry(57, 0, 5, QStringLiteral("was-a-folder.txt"), 3);
    m.entry(58, 0, 57, QStringLiteral("after.txt"), 3);
    m.entry(59, 0, 66, QStringLiteral("before.txt"), 3);
    m.entry(66, 0, 5, QStringLiteral("also-a-folder.txt"), 3);
    // A deleted folder whose name is gone, with a deleted file in it.
    m.entry(67, 2, 5, QString());
    m.entry(68, 0, 67, QStringLiteral("in-nameless.txt"), 3);
    m.sweep();

    const std::vector<DumpedRow> lost = RowsBelow(m.rows, kLost);
    EXPECT_EQ(Paths(lost), QStringList({kLost + "/50", kLost + "/50/lost1.txt", kLost + "/50/lost2.txt",
                                        kLost + "/52", kLost + "/52/under-root.txt", kLost + "/56",
                                        kLost + "/56/orphan.txt", kLost + "/57", kLost + "/57/after.txt",
                                        kLost + "/66", kLost + "/66/before.txt"}));
    const DumpedRow* placeholder = FindRow(m.rows, kLost + "/50");
    EXPECT_TRUE(placeholder->tristate());
    for (TreeColumn c : {TreeColumn::Size, TreeColumn::RecordNumber, TreeColumn::ReadState})
        EXPECT_FALSE(placeholder->has(c));
    const DumpedRow* unreadable = FindRow(m.rows, kLost + "/56");
    EXPECT_TRUE(unreadable->tristate());
    EXPECT_FALSE(unreadable->has(TreeColumn::Size));

    for (const QString& file : {QStringLiteral("was-a-folder.txt"), QStringLiteral("also-a-folder.txt")}) {
        const DumpedRow* row = FindRow(m.rows, kDeleted + "/" + file);
        ASSERT_NE(row, nullptr) << file.toStdString();
        EXPECT_FALSE(row->tristate());
        EXPECT_TRUE(RowsBelow(m.rows, kDeleted + "/" + file).empty());
    }
    const DumpedRow* nameless = FindRow(m.rows, kDeleted + "/67");
    ASSERT_NE(nameless, nullptr) << Paths(m.rows).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(nameless->tristate());
    EXPECT_EQ(nameless->cell(TreeColumn::RecordNumber), "67");
    EXPECT_NE(FindRow(m.rows, kDeleted + "/67/in-nameless.txt"), nullptr);
    for (const DumpedRow& row : m.rows)
        EXPECT_FALSE(row.path.contains(QStringLiteral("//")) || row.path.endsWith(QLatin1Char('/')))
            << row.path.toStdString();
}

TEST(DeletedSweep, ParentLoopsAndParentsOutsideTheTableEnd)
{
    CraftedMft m;
    // 60 and 61 are each other's parent; 62 lies in 60; 63 is its own parent.
    m.entry(60, 2, 61, QStringLiteral("A"));
    m.entry(61, 2, 60, QStringLiteral("B"));
    m.entry(62, 0, 60, QStringLiteral("x.txt"), 1);
    m.entry(63, 0, 63, QStringLiteral("self.txt"), 1);
    // A parent beyond the table is the unknown parent 0.
    m.entry(64, 0, 999999, QStringLiteral("far.txt"), 1);
    m.entry(65, 0, kRecords, QStringLiteral("edge.txt"), 1);
    m.sweep();

    const std::vector<DumpedRow> lost = RowsBelow(m.rows, kLost);
    // The loop is cut at B, whose number names the lost folder; B itself is
    // still listed by its name, in A. A file that names itself as its
    // folder still shows, in the folder of its own number.
    EXPECT_EQ(Paths(lost), QStringList({kLost + "/61", kLost + "/61/A", kLost + "/61/A/B", kLost + "/61/A/x.txt",
                                        kLost + "/63",
                                        kLost + "/63/self.txt", kLost + "/far.txt", kLost + "/edge.txt"}));
    EXPECT_TRUE(RowsBelow(m.rows, kDeleted).empty());
}

TEST(DeletedSweep, ZeroLengthAttributesEndEveryWalk)
{
    CraftedMft m;
    // A zero-length $STANDARD_INFORMATION before the name: nothing is taken.
    RecordBuilder noName(70, 0);
    const int si = noName.standardInformation();
    noName.fileName(5, QStringLiteral("hidden.txt"));
    noName.end();
    putU32(noName.bytes, si + 4, 0);
    m.put(70, noName);
    // A zero-length attribute between the name and the $DATA: no size.
    RecordBuilder noSize(71, 0);
    noSize.standardInformation();
    noSize.fileName(5, QStringLiteral("nosize.txt"));
    const int odd = noSize.resident(0x40, QByteArray(16, '\0'));
    noSize.resident(0x80, QByteArray(8, 'x'), 4000);
    noSize.end();
    putU32(noSize.bytes, odd + 4, 0);
    m.put(71, noSize);
    // An attribute list whose first entry has length 0.
    RecordBuilder listed(72, 0);
    listed.standardInformation();
    QByteArray list(32, '\0');
    putU32(list, 0, 0x30);
    putU32(list, 16, 73);
    listed.resident(0x20, list);
    listed.end();
    m.put(72, listed);
    m.entry(73, 0, 5, QStringLiteral("extension.txt"));

    const auto started = std::chrono::steady_clock::now();
    m.sweep();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    EXPECT_EQ(m.tables.RecordTable.at(70).flags, 0);
    EXPECT_TRUE(m.tables.RecordTable.at(70).name.isEmpty());
    EXPECT_EQ(m.tables.RecordTable.at(71).name, "nosize.txt");
    EXPECT_EQ(FindRow(m.rows, kDeleted + "/nosize.txt")->cell(TreeColumn::Size), "0B");
    EXPECT_EQ(FindRow(m.rows, kDeleted + "/hidden.txt"), nullptr);
}

TEST(DeletedSweep, AttributeListsFillTheEntriesOfTheirExtensionRecords)
{
    CraftedMft m;
    auto listEntry = [](uint32_t type, uint32_t record) {
        QByteArray e(32, '\0');
        putU32(e, 0, type);
        putU16(e, 4, 32);
        putU32(e, 16, record);
        return e;
    };
    // A deleted file 80 whose name is in 81 and data in 82; a directory 83
    // (its name in 84) holding a deleted file.
    RecordBuilder base(80, 0);
    base.standardInformation();
    base.resident(0x20, listEntry(0x10, 80) + listEntry(0x30, 81) + listEntry(0x80, 82));
    base.end();
    m.put(80, base);
    m.entry(81, 0, 5, QStringLiteral("big.bin"));
    RecordBuilder data(82, 0);
    data.nonResident(0x80, bytesOf({0x11, 0x01, 0x10}), 123456);
    data.end();
    m.put(82, data);
    RecordBuilder dir(83, 3);
    dir.standardInformation();
    dir.resident(0x20, listEntry(0x10, 83) + listEntry(0x30, 84) + listEntry(0xA0, 84));
    dir.end();
    m.put(83, dir);
    m.entry(84, 1, 5, QStringLiteral("D"));
    m.entry(85, 0, 83, QStringLiteral("child.txt"), 5);
    m.sweep();

    const PerRecordTable& t = m.tables.RecordTable;
    EXPECT_EQ(t.at(80).flags, 0);
    EXPECT_EQ(t.at(81).name, "big.bin");
    EXPECT_EQ(t.at(82).size, 123456);
    // The base record of a file keeps its flags only.
    EXPECT_TRUE(t.at(80).name.isEmpty());
    // A directory keeps its name too, so its deleted children stay under it.
    EXPECT_EQ(t.at(83).name, "D");
    EXPECT_NE(FindRow(m.rows, kDeleted + "/D/child.txt"), nullptr);
    EXPECT_NE(FindRow(m.rows, kDeleted + "/big.bin"), nullptr);
}

TEST(DeletedSweep, TableSizeIsCappedAndRecordsBeyondItIgnored)
{
    CraftedMft m;
    // A record whose header number lies past the table, in the run.
    RecordBuilder far(100, 0);
    far.standardInformation();
    far.fileName(5, QStringLiteral("far.txt"));
    far.end();
    putU32(far.bytes, 44, kRecords + 5);
    m.put(100, far);
    m.entry(101, 0, 5, QStringLiteral("near.txt"), 1);
    // The run claims far more records than the $MFT's own size holds.
    m.sweep(int64_t(1) << 40);

    // The table holds the records found (up to 101), not the claim.
    EXPECT_EQ(m.tables.RecordTable.size(), 102);
    EXPECT_EQ(SweepTableSize(*m.mft), kRecords);
    EXPECT_EQ(FindRow(m.rows, kDeleted + "/far.txt"), nullptr);
    EXPECT_NE(FindRow(m.rows, kDeleted + "/near.txt"), nullptr);
    EXPECT_EQ(m.ui.scanMaximum, kRecords - 1);
}

TEST(DeletedSweep, FiveRecordsOrFewerSkipTheSweep)
{
    for (int64_t records : {0, 1, 5}) {
        CraftedMft m;
        m.tables.RecordTable[2].flags = 1;
        m.tables.recycleInfoRecords << 7;
        m.sweep(records);
        EXPECT_EQ(m.model.rowCount(), 0) << records;
        EXPECT_TRUE(m.tables.RecordTable.isEmpty());
        EXPECT_TRUE(m.tables.recycleInfoRecords.isEmpty());
        EXPECT_EQ(m.ui.statusHistory, QStringList({"检测删除文件结束"})) << records;
    }
    CraftedMft six;
    six.sweep(6);
    EXPECT_EQ(six.model.rowCount(), 2);
}

TEST(DeletedSweep, RecycleListsTakeDataAboveRecord20AndEveryInfoRecord)
{
    CraftedMft m;
    m.entry(21, 1, 5, QStringLiteral("$RAB12.txt"), 3);
    m.entry(20, 1, 5, QStringLiteral("$RLOW.txt"), 3);
    m.entry(22, 3, 5, QStringLiteral("$RECYCLE.BIN"));
    m.entry(23, 1, 5, QStringLiteral("$IAB12.txt"), 3);
    m.entry(9, 1, 5, QStringLiteral("$Ismall"), 3);
    m.sweep();
    EXPECT_EQ(m.tables.recycledDataRecords, QVector<uint32_t>({21}));
    EXPECT_EQ(m.tables.recycleInfoRecords, QVector<uint32_t>({9, 23}));
}

TEST(DeletedSweep, RecycleNamesShowAsTheRecycleBinInChains)
{
    CraftedMft m;
    m.entry(30, 3, 5, QStringLiteral("$Recycle.Bin"));
    m.entry(31, 0, 30, QStringLiteral("gone.txt"), 2);
    m.sweep();
    EXPECT_NE(FindRow(m.rows, kDeleted + "/回收站/gone.txt"), nullptr);
}

TEST(BuildRootFromMft, ListsRootFilesAndFoldersButNotDeletedFolders)
{
    CraftedMft m;
    m.entry(30, 1, 5, QStringLiteral("kept.txt"), 1500);
    m.entry(31, 0, 5, QStringLiteral("deleted.txt"), 0);
    m.entry(32, 3, 5, QStringLiteral("folder"));
    m.entry(33, 2, 5, QStringLiteral("deleted-folder"));
    m.entry(34, 1, 32, QStringLiteral("deeper.txt"), 1);
    m.disk.setDriveHandle(std::make_shared<MemoryDrive>(m.image));
    MftReader mft(m.disk);
    mft.MftRunList = {{0, 2 * kRecords}};
    m.model.tree().reset();
    VolumeCells cells;
    cells.caption = QStringLiteral("D:");
    const RowId volume = m.model.tree().appendVolume(cells);
    BuildRootFromMft(mft, m.model.tree(), m.ui, volume);
    const std::vector<DumpedRow> rows = RowsBelow(DumpTree(m.model), "D:");

    EXPECT_EQ(Paths(rows), QStringList({"D:/$MFT", "D:/kept.txt", "D:/deleted.txt", "D:/folder"}));
    EXPECT_EQ(rows.at(1).cell(TreeColumn::Size), BytesToSizeText(1500));
    EXPECT_TRUE(rows.at(2).has(TreeColumn::Size));
    EXPECT_EQ(rows.at(2).cell(TreeColumn::Size), "");
    EXPECT_EQ(rows.at(3).cell(TreeColumn::ReadState), "N");
    EXPECT_EQ(rows.at(3).cell(TreeColumn::RecordNumber), "32");
    EXPECT_TRUE(rows.at(3).tristate());
    EXPECT_FALSE(rows.at(1).has(TreeColumn::ReadState));
}

} // namespace
} // namespace vexlo::test
