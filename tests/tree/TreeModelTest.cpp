/*
 * Checks the recovery tree, which owns the rows and their cells, and the Qt model that presents it
 * to views. The helpers fill cell structures, the tree's append calls turn them into rows named by
 * a RowId, and the tests read the result back as cell texts, volume geometry or model indexes.
 * Changes travel from the tree to its observers and from there to the model's signals, so some
 * tests listen on both sides. A cell that is absent and one that is present but empty are
 * different states throughout.
 */
#include "tree/FileNameTimes.h"
#include "tree/RecoveryTree.h"
#include "tree/RecoveryTreeModel.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>

using namespace vexlo;

namespace {

// The MFT start and cluster size are passed as texts because the row stores them as texts;
// geometryOf() turns them into numbers. Without a kind the row gets no ReadState cell.
VolumeCells ntfsVolume(const QString& caption, int64_t start, const QString& mftStart, const QString& spc,
                       std::optional<QString> kind)
{
    VolumeCells cells;
    cells.caption = caption;
    cells.fileSystem = TreeText::FileSystemNtfs;
    cells.partitionStartSector = start;
    cells.mftStartSector = mftStart;
    cells.sectorsPerCluster = spc;
    cells.scanKind = std::move(kind);
    return cells;
}

// Sets the name and perhaps the record number. What is left unset gets no cell, so a test adds
// just the cells it wants to see.
EntryCells entry(const QString& name, std::optional<uint32_t> record = std::nullopt)
{
    EntryCells cells;
    cells.name = name;
    cells.recordNumber = record;
    return cells;
}

// Counts what the tree tells its observers.
struct Heard : TreeObserver {
    // Registers itself here and unregisters in the destructor, so the tree must outlive it:
    // declare it after the tree.
    explicit Heard(RecoveryTree& t) : tree(t) { tree.addObserver(this); }
    ~Heard() override { tree.removeObserver(this); }
    void beginAppend(RowId, int, int) override { ++appends; }
    void rowChanged(RowId) override { ++changes; }
    void checkChanged(RowId row) override { checks << row; }
    RecoveryTree& tree;
    int appends = 0;
    int changes = 0;
    QList<RowId> checks;
};

// The FILETIME the tree shows as `year`-`month`-`day` `hour`:`minute` on its
// display clock.
uint64_t fileTimeShownAs(int year, int month, int day, int hour, int minute)
{
    // The time is built as UTC so that the test machine's time zone has no effect.
    const QDateTime t(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    const uint64_t sinceEpoch = uint64_t(t.toMSecsSinceEpoch()) * 10000ULL;
    // Milliseconds since 1970 become 100-nanosecond units, then shift to the 1601 epoch of
    // FILETIME. The display offset is taken off because the tree adds it again when it shows the
    // time.
    return sinceEpoch + 116444736000000000ULL - kDisplayClockOffset;
}

} // namespace

TEST(TreeModel, TenLabelledColumnsAndAResetThatEmptiesTheTree)
{
    RecoveryTree tree;
    RecoveryTreeModel model(tree, nullptr);
    tree.appendVolume(ntfsVolume("old", 63, "32", "8", ScanKind::Deleted));
    const uint64_t generation = tree.generation();
    // Attached after the volume is added, so the count belongs to reset() alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    tree.reset();
    EXPECT_EQ(resets.count(), 1);
    // A reset gives the tree a new generation, which tells ids taken before it from those taken
    // after.
    EXPECT_NE(tree.generation(), generation);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(tree.rowCount(), 0);
    ASSERT_EQ(model.columnCount(), kTreeColumnCount);
    const QStringList expected{"文件名", "文件大小", "创建时间", "文件系统", "分区起始扇区",
                               "MFT起始扇区", "MFT索引号", "簇大小", "读取", "最后访问时间"};
    for (int c = 0; c < kTreeColumnCount; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), expected.at(c)) << c;
    // Counted from zero in the list above, 6 is "MFT索引号" and 8 is "读取".
    EXPECT_EQ(col(TreeColumn::RecordNumber), 6);
    EXPECT_EQ(col(TreeColumn::ReadState), 8);
}

// The expected side is spelled out instead of reusing the constants, so changing a constant fails
// here.
TEST(TreeModel, FixedTextsAreTheStoredOnes)
{
    // The record file stores and compares these, so they must never drift.
    EXPECT_EQ(ScanKind::Deleted, QStringLiteral("删"));
    EXPECT_EQ(ScanKind::Formatted, QStringLiteral("格"));
    EXPECT_EQ(ScanKind::Repaired, QStringLiteral("修"));
    EXPECT_EQ(ScanKind::Found, QStringLiteral("寻"));
    EXPECT_EQ(TreeText::NotListed, QStringLiteral("N"));
    EXPECT_EQ(TreeText::Listed, QStringLiteral("Y"));
    EXPECT_EQ(TreeText::DeletedFilesCaption, QStringLiteral("删除过的文件"));
    EXPECT_EQ(TreeText::LostPathCaption, QStringLiteral("丢失路径的目录"));
    EXPECT_EQ(TreeText::NoFileNameAttribute, QStringLiteral("找不到30属性"));
}

TEST(TreeRows, TimeTextsAreUnpadded)
{
    struct Case { int y, mo, d, h, mi, s; const char* date; const char* access; };
    // The numbers are printed as given, without padding or range checks: day 0, hour 100 and
    // INT_MIN seconds all come through unchanged.
    const Case cases[] = {
        {2015, 3, 7, 9, 5, 0, "2015年3月7日", "2015/3/7 9:5:0"},
        {1601, 1, 1, 0, 0, 0, "1601年1月1日", "1601/1/1 0:0:0"},
        {30828, 12, 31, 23, 59, 59, "30828年12月31日", "30828/12/31 23:59:59"},
        {-1, 10, 0, 100, -7, INT_MIN, "-1年10月0日", "-1/10/0 100:-7:-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreationDateText(c.y, c.mo, c.d), QString::fromUtf8(c.date));
        EXPECT_EQ(LastAccessText(c.y, c.mo, c.d, c.h, c.mi, c.s), QString::fromUtf8(c.access));
    }
}

TEST(TreeRows, VolumeRowHoldsGeometryAndSurvivesLargeStarts)
{
    TestTreeModel model;
    RecoveryTree& tree = model.tree();
    // 3000000000 is above the signed 32-bit maximum of 2147483647, so an int anywhere on the way
    // to the cell or the geometry would spoil it.
    TreeItem volume = model.itemOf(tree.appendVolume(ntfsVolume("(D:)", 3000000000LL, "6291456", "8", ScanKind::Repaired)));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->text(), QStringLiteral("(D:)"));
    EXPECT_TRUE(volume->isCheckable());
    EXPECT_TRUE(volume->isAutoTristate());
    EXPECT_EQ(volume->checkState(), Qt::Unchecked);
    EXPECT_EQ(CellText(volume, TreeColumn::FileSystem), QStringLiteral("NTFS"));
    EXPECT_EQ(CellText(volume, TreeColumn::PartitionStart), QStringLiteral("3000000000"));
    EXPECT_EQ(CellText(volume, TreeColumn::MftStart), QStringLiteral("6291456"));
    EXPECT_EQ(CellText(volume, TreeColumn::SectorsPerCluster), QStringLiteral("8"));
    EXPECT_EQ(CellText(volume, TreeColumn::ReadState), QStringLiteral("修"));
    // Cells that were not given must be absent, not merely empty.
    for (TreeColumn c : {TreeColumn::Size, TreeColumn::Created, TreeColumn::RecordNumber, TreeColumn::LastAccess})
        EXPECT_FALSE(HasCell(tree, volume, c)) << col(c);

    const VolumeGeometry g = tree.geometryOf(volume);
    EXPECT_TRUE(g.isNtfs);
    EXPECT_EQ(g.partitionStartSector, 3000000000LL);
    EXPECT_EQ(g.mftStartSector, 6291456);
    EXPECT_EQ(g.sectorsPerCluster, 8);
    EXPECT_EQ(g.volumeRow, 0);

    // The deleted-files row: a sibling volume row with its own geometry and no column 8.
    TreeItem deleted = model.itemOf(tree.appendVolume(ntfsVolume(TreeText::DeletedFilesCaption, 3000000000LL,
                                                                 "6291456", "8", std::nullopt)));
    // No parent item means a top-level row, beside the first volume and not below it.
    EXPECT_EQ(deleted->parent(), nullptr);
    EXPECT_EQ(deleted->row(), 1);
    EXPECT_FALSE(HasCell(tree, deleted, TreeColumn::ReadState));
    const RowId file = tree.appendFile(deleted, entry("a.txt", 40));
    // A file row carries no geometry of its own; the answer is that of the top-level row it sits
    // under, here row 1.
    const VolumeGeometry fg = tree.geometryOf(file);
    EXPECT_EQ(fg.volumeRow, 1);
    EXPECT_EQ(fg.partitionStartSector, 3000000000LL);

    // A scan learns the cells as it goes; the geometry follows.
    tree.updateVolume(deleted, [](VolumeCells& v) { v.mftStartSector = QStringLiteral("32"); });
    // The file was added before the update and still reports the new value, so geometry must not
    // be fixed when a row is appended.
    EXPECT_EQ(tree.geometryOf(file).mftStartSector, 32);
}

TEST(TreeRows, VolumeNumbersFromTheRecordFileReadAsWholeNumbersOrZero)
{
    // A loaded record gives column 5 and 7 as it stored them.
    struct Case { const char* text; int64_t mftStart; int spc; };
    // The same text is used for both cells, but the cluster size must also fit an int: 3000000000
    // is a valid start yet gives 0 as cluster size instead of a truncated number. Trailing letters
    // spoil the whole text, while a negative number passes.
    const Case cases[] = {
        {"3000000000", 3000000000LL, 0},  // above 32 bits: kept whole, too large for a cluster size
        {"9223372036854775807", INT64_MAX, 0},
        {"8", 8, 8},
        {"", 0, 0},
        {"abc", 0, 0},
        {"12abc", 0, 0},
        {"-1", -1, -1},
        {"99999999999999999999", 0, 0},   // beyond 64 bits
    };
    RecoveryTree tree;
    for (const Case& c : cases) {
        const RowId volume = tree.appendVolume(ntfsVolume("C:", 0, c.text, c.text, ScanKind::Deleted));
        const VolumeGeometry g = tree.geometryOf(volume);
        EXPECT_EQ(g.mftStartSector, c.mftStart) << c.text;
        EXPECT_EQ(g.sectorsPerCluster, c.spc) << c.text;
        // The cell keeps the stored text even where the geometry reads 0.
        EXPECT_EQ(CellText(tree, volume, TreeColumn::MftStart), QString::fromLatin1(c.text));
    }
    // A caption row with a start only: no check box, no file system.
    VolumeCells caption;
    caption.caption = QStringLiteral("恢复的分区1");
    caption.checkable = false;
    caption.partitionStartSector = 63;
    const RowId row = tree.appendVolume(caption);
    EXPECT_FALSE(tree.isCheckable(row));
    EXPECT_FALSE(tree.geometryOf(row).isNtfs);
    EXPECT_EQ(CellText(tree, row, TreeColumn::PartitionStart), QStringLiteral("63"));
    EXPECT_FALSE(HasCell(tree, row, TreeColumn::MftStart));
}

TEST(TreeRows, EntryRowsShowOnlyTheCellsTheBuilderGives)
{
    TestTreeModel model;
    RecoveryTree& tree = model.tree();
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));

    EntryCells dirCells = entry("docs", 64);
    // The helper undoes the display offset, so the texts expected below are exactly the date and
    // time given here.
    dirCells.created = fileTimeShownAs(2015, 3, 7, 9, 5);
    dirCells.lastAccess = fileTimeShownAs(2015, 3, 7, 9, 5);
    dirCells.listing = Listing::NotListed;
    TreeItem dir = model.itemOf(tree.appendDirectory(volume, dirCells));
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->isCheckable());
    EXPECT_TRUE(dir->isAutoTristate());
    EXPECT_EQ(CellText(dir, TreeColumn::Created), QStringLiteral("2015年3月7日"));
    EXPECT_EQ(CellText(dir, TreeColumn::LastAccess), QStringLiteral("2015/3/7 9:5:0"));
    EXPECT_EQ(CellText(dir, TreeColumn::ReadState), QStringLiteral("N"));
    EXPECT_FALSE(HasCell(tree, dir, TreeColumn::Size));
    EXPECT_EQ(tree.listing(dir), Listing::NotListed);

    // A time that could not be read: its cell is there, empty.
    EntryCells fileCells = entry("empty.bin", 4294967295u);
    // Asks for a Size cell with no text, which HasCell() must tell apart from no cell.
    fileCells.emptySizeCell = true;
    fileCells.created = kUnreadableFileTime;
    TreeItem file = model.itemOf(tree.appendFile(dir, fileCells));
    EXPECT_TRUE(file->isCheckable());
    EXPECT_FALSE(file->isAutoTristate());
    EXPECT_TRUE(HasCell(tree, file, TreeColumn::Size));
    EXPECT_EQ(CellText(file, TreeColumn::Size), QString());
    EXPECT_TRUE(HasCell(tree, file, TreeColumn::Created));
    EXPECT_EQ(CellText(file, TreeColumn::Created), QString());
    EXPECT_FALSE(HasCell(tree, file, TreeColumn::ReadState));
    EXPECT_EQ(tree.recordNumber(file), 4294967295u);

    EntryCells sized = entry("big.bin", 70);
    sized.size = 1536;
    // 1536 bytes are 1.5 times 1024, shown with two decimals.
    EXPECT_EQ(CellText(tree, tree.appendFile(dir, sized), TreeColumn::Size), QStringLiteral("1.50KB"));

    // A placeholder under the lost-path row: column 0 only.
    const RowId placeholder = tree.appendDirectory(volume, entry("1234"));
    for (int c = 1; c < kTreeColumnCount; ++c)
        EXPECT_FALSE(HasCell(tree, placeholder, TreeColumn(c))) << c;
    EXPECT_FALSE(tree.recordNumber(placeholder).has_value());

    // Listed once: the double-click marks it "Y".
    tree.setListing(dir, Listing::Listed);
    EXPECT_EQ(CellText(dir, TreeColumn::ReadState), QStringLiteral("Y"));
    // A null parent is refused: the call returns a null id and adds nothing. Nor does a null id
    // stand for the top level, since it has no children although a volume row exists.
    EXPECT_FALSE(tree.appendFile(RowId(), fileCells));
    EXPECT_EQ(tree.childCount(RowId()), 0);
}

TEST(TreeRows, RowsUnderATickedDirectoryArriveTickedWithoutATickBeingHeard)
{
    RecoveryTree tree;
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));
    // Starts listening after the volume row is in, so exactly the two appends below are counted.
    Heard heard(tree);
    EntryCells cells = entry("a.txt", 70);
    // The state comes in with the cells, so the row is born ticked and no check change is
    // reported.
    cells.checked = true;
    const RowId ticked = tree.appendFile(volume, cells);
    cells.checked = false;
    const RowId unticked = tree.appendDirectory(volume, cells);
    EXPECT_EQ(tree.checkState(ticked), Qt::Checked);
    EXPECT_EQ(tree.checkState(unticked), Qt::Unchecked);
    EXPECT_EQ(heard.appends, 2);
    EXPECT_TRUE(heard.checks.isEmpty());

    // A tick is heard once, and only when the state changes.
    tree.setCheckState(unticked, Qt::Checked);
    tree.setCheckState(unticked, Qt::Checked);
    // Two calls, one report: the second found the row already ticked.
    EXPECT_EQ(heard.checks, QList<RowId>({unticked}));
    // The volume row comes to stand for the root: checkable, heard once.
    tree.makeCheckableTristate(volume);
    // Still the single tick from above; this call adds none.
    EXPECT_EQ(heard.checks.size(), 1);
}

TEST(TreeRows, NamesComeBackWholeFromTheArena)
{
    RecoveryTree tree;
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));
    // More names than one block holds, and one longer than a block.
    QVector<RowId> rows;
    for (int i = 0; i < 120000; ++i)
        rows << tree.appendFile(volume, entry(QStringLiteral("文件-%1.txt").arg(i), uint32_t(i)));
    // 2^21 UTF-16 units, or 4 MiB of text in one name.
    const QString huge(1 << 21, QChar(u'长'));
    const RowId big = tree.appendFile(volume, entry(huge));
    // An empty name and a short one follow the huge one, to show that storing it does not disturb
    // the names after it.
    const RowId empty = tree.appendFile(volume, entry(QString()));
    const RowId after = tree.appendFile(volume, entry(QStringLiteral("after")));
    // A sample of 13 rows spread over the 120000; the last one is checked separately.
    for (int i = 0; i < rows.size(); i += 9973)
        EXPECT_EQ(tree.name(rows.at(i)), QStringLiteral("文件-%1.txt").arg(i));
    EXPECT_EQ(tree.name(rows.last()), QStringLiteral("文件-119999.txt"));
    EXPECT_EQ(tree.name(big), huge);
    EXPECT_TRUE(tree.name(empty).isEmpty());
    EXPECT_EQ(tree.name(after), QStringLiteral("after"));
    // The volume row, the 120000 numbered files and the three added after them.
    EXPECT_EQ(tree.rowCount(), 120004);
}

TEST(TreeRows, ARemovedVolumeRowTakesItsRowsAndTheOthersMoveUp)
{
    TestTreeModel model;
    RecoveryTree& tree = model.tree();
    const RowId first = tree.appendVolume(ntfsVolume("first", 63, "32", "8", ScanKind::Found));
    const RowId empty = tree.appendVolume(ntfsVolume("empty", 2048, "32", "8", ScanKind::Found));
    const RowId last = tree.appendVolume(ntfsVolume("last", 4096, "32", "8", ScanKind::Found));
    const RowId file = tree.appendFile(last, entry("f.txt", 66));
    const RowId gone = tree.appendFile(empty, entry("g.txt", 67));
    QSignalSpy removed(&model.model(), &QAbstractItemModel::rowsRemoved);
    // The argument is a position among the top-level rows, not an id; position 1 is "empty".
    tree.removeTopLevel(1);
    // One signal covers the volume row together with the file below it.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(tree.topLevelCount(), 2);
    // The id of "last" stays valid while its position drops from 2 to 1, so positions must be
    // looked up again after a removal and ids need not be.
    EXPECT_EQ(tree.topLevel(1), last);
    // The volume row in the geometry follows the move too, even when asked through a child.
    EXPECT_EQ(tree.geometryOf(file).volumeRow, 1);
    EXPECT_FALSE(tree.contains(empty));
    EXPECT_FALSE(tree.contains(gone));
    EXPECT_TRUE(tree.contains(first));
    tree.removeTopLevel(7);  // nothing there
    EXPECT_EQ(tree.topLevelCount(), 2);
}

TEST(TreeModelAdapter, AModelTheViewsCanTrustWhileRowsComeAndGo)
{
    RecoveryTree tree;
    RecoveryTreeModel model(tree, nullptr);
    // The tester checks the model's consistency on each change it hears and aborts on a violation,
    // so it has to be attached before the first row comes in.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));
    const RowId dir = tree.appendDirectory(volume, entry("docs", 64));
    for (int i = 0; i < 20; ++i)
        tree.appendFile(dir, entry(QStringLiteral("f%1").arg(i), uint32_t(100 + i)));
    tree.appendVolume(ntfsVolume("D:", 4096, "32", "8", ScanKind::Deleted));
    tree.setListing(dir, Listing::Listed);
    tree.removeTopLevel(1);
    tree.reset();
    // Adding a row after the reset shows that the model starts again at row 0 with nothing left
    // over.
    tree.appendVolume(ntfsVolume("E:", 63, "32", "8", ScanKind::Deleted));

    const QModelIndex e = model.index(0, 0);
    EXPECT_EQ(e.data().toString(), QStringLiteral("E:"));
    EXPECT_EQ(model.index(0, col(TreeColumn::PartitionStart)).data().toString(), QStringLiteral("63"));
    // An absent cell gives an invalid QVariant, not an empty string.
    EXPECT_FALSE(model.index(0, col(TreeColumn::Size)).data().isValid());
    EXPECT_EQ(model.rowOf(e), tree.topLevel(0));
    EXPECT_EQ(model.indexOf(tree.topLevel(0)), e);
    // Rows and columns one past the end give an invalid index.
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, kTreeColumnCount).isValid());
}

TEST(TreeModelAdapter, CheckBoxesAndTicksGoThroughTheTree)
{
    RecoveryTree tree;
    RecoveryTreeModel model(tree, nullptr);
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));
    const RowId dir = tree.appendDirectory(volume, entry("docs", 64));
    const RowId file = tree.appendFile(dir, entry("a.txt", 65));
    const QModelIndex d = model.indexOf(dir);
    const QModelIndex f = model.indexOf(file);
    EXPECT_TRUE(model.flags(d) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(d) & Qt::ItemIsAutoTristate);
    EXPECT_TRUE(model.flags(f) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(f) & Qt::ItemIsAutoTristate);
    // The check box belongs to column 0; the other cells of a row are neither checkable nor have a
    // check state.
    EXPECT_FALSE(model.flags(model.indexOf(file, col(TreeColumn::Size))) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(f.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(model.indexOf(file, 1).data(Qt::CheckStateRole).isValid());

    Heard heard(tree);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A tick set through the model changes the tree, whose observers hear it once, and comes back
    // to the views as one dataChanged.
    EXPECT_TRUE(model.setData(f, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(tree.checkState(file), Qt::Checked);
    EXPECT_EQ(heard.checks, QList<RowId>({file}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Not a tick: no change.
    EXPECT_FALSE(model.setData(f, QStringLiteral("x"), Qt::DisplayRole));
    // 7 is no Qt::CheckState value, so it is refused instead of being stored.
    EXPECT_FALSE(model.setData(f, 7, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.indexOf(file, 1), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(tree.checkState(file), Qt::Checked);
}

TEST(TreeModelAdapter, SortingOrdersEveryChildListByTextAndKeepsRowsWithoutTheCellLast)
{
    RecoveryTree tree;
    RecoveryTreeModel model(tree, nullptr);
    const RowId volume = tree.appendVolume(ntfsVolume("C:", 2048, "32", "8", ScanKind::Deleted));
    // Appends in call order, so the order of the calls below is the unsorted order that the sort
    // starts from.
    auto file = [&](RowId parent, const char* name, std::optional<uint32_t> record) {
        return tree.appendFile(parent, entry(QString::fromUtf8(name), record));
    };
    const RowId dir = tree.appendDirectory(volume, entry("b-dir", 20));
    file(volume, "a", 30);
    file(volume, "no-record", std::nullopt);
    file(volume, "c", 100);
    file(volume, "a", 5);      // the same name as an earlier row: stays after it
    file(dir, "z", 2);
    file(dir, "y", 1);
    // Points at "b-dir" while it is still row 0; the sorts must carry it along.
    const QPersistentModelIndex persistent(model.indexOf(dir));

    auto names = [&](RowId parent) {
        // Reads the order from the tree and not from the model, because sorting rearranges the
        // tree's own child lists. Each row reads "name/record", with nothing after the slash when
        // there is no number.
        QStringList out;
        for (int i = 0; i < tree.childCount(parent); ++i)
            out << tree.name(tree.childAt(parent, i)) + "/" + CellText(tree, tree.childAt(parent, i), TreeColumn::RecordNumber);
        return out;
    };
    model.sort(col(TreeColumn::Name), Qt::AscendingOrder);
    EXPECT_EQ(names(volume), QStringList({"a/30", "a/5", "b-dir/20", "c/100", "no-record/"}));
    // One call sorts nested lists too, not just the one under the volume.
    EXPECT_EQ(names(dir), QStringList({"y/1", "z/2"}));
    // "b-dir" went from row 0 to row 2 behind the two "a" rows, and the persistent index went with
    // it.
    EXPECT_EQ(persistent.row(), 2);
    EXPECT_EQ(model.rowOf(persistent), dir);

    // By text, not by number; descending; no record number goes last.
    model.sort(col(TreeColumn::RecordNumber), Qt::DescendingOrder);
    // Compared as text, "5" is above "30" and "100" is the lowest, so descending order puts 5
    // first and 100 after 20.
    EXPECT_EQ(names(volume), QStringList({"a/5", "a/30", "b-dir/20", "c/100", "no-record/"}));
    EXPECT_EQ(persistent.row(), 2);
    EXPECT_EQ(tree.positionOf(dir), 2);
}
