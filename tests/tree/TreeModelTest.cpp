#include "tree/RecoveryTree.h"
#include "tree/TreeRows.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace vexlo;

namespace {

QStandardItem* cell(QStandardItem* item, TreeColumn column)
{
    QStandardItem* parent = item->parent();
    return parent ? parent->child(item->row(), col(column))
                  : item->model()->item(item->row(), col(column));
}

} // namespace

TEST(TreeModel, ResetLeavesTenLabelledColumnsAndNoRows)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("old")));
    ResetTreeModel(model);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(model.columnCount(), kTreeColumnCount);
    const QStringList expected{"文件名", "文件大小", "创建时间", "文件系统", "分区起始扇区",
                               "MFT起始扇区", "MFT索引号", "簇大小", "读取", "最后访问时间"};
    for (int c = 0; c < kTreeColumnCount; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), expected.at(c)) << c;
    EXPECT_EQ(col(TreeColumn::RecordNumber), 6);
    EXPECT_EQ(col(TreeColumn::ReadState), 8);
}

TEST(TreeModel, FixedTextsAreTheStoredOnes)
{
    // The record file stores and compares these, so they must never drift.
    EXPECT_EQ(ScanKind::Deleted, QStringLiteral("删"));
    EXPECT_EQ(ScanKind::Formatted, QStringLiteral("格"));
    EXPECT_EQ(ScanKind::Repaired, QStringLiteral("修"));
    EXPECT_EQ(ScanKind::Found, QStringLiteral("寻"));
    EXPECT_EQ(ListedState::NotListed, QStringLiteral("N"));
    EXPECT_EQ(ListedState::Listed, QStringLiteral("Y"));
    EXPECT_EQ(TreeText::DeletedFilesCaption, QStringLiteral("删除过的文件"));
    EXPECT_EQ(TreeText::LostPathCaption, QStringLiteral("丢失路径的目录"));
    EXPECT_EQ(TreeText::NoFileNameAttribute, QStringLiteral("找不到30属性"));
}

TEST(TreeRows, VolumeRowHoldsGeometryAndSurvivesLargeStarts)
{
    QStandardItemModel model;
    ResetTreeModel(model);
    QStandardItem* volume = AppendVolumeRow(model, QIcon(),
        {QStringLiteral("(D:)"), 3000000000LL, 6291456, 8, ScanKind::Repaired});
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->text(), QStringLiteral("(D:)"));
    EXPECT_TRUE(volume->isCheckable());
    EXPECT_TRUE(volume->isAutoTristate());
    EXPECT_EQ(volume->checkState(), Qt::Unchecked);
    EXPECT_EQ(cell(volume, TreeColumn::FileSystem)->text(), QStringLiteral("NTFS"));
    EXPECT_EQ(cell(volume, TreeColumn::PartitionStart)->text(), QStringLiteral("3000000000"));
    EXPECT_EQ(cell(volume, TreeColumn::MftStart)->text(), QStringLiteral("6291456"));
    EXPECT_EQ(cell(volume, TreeColumn::SectorsPerCluster)->text(), QStringLiteral("8"));
    EXPECT_EQ(cell(volume, TreeColumn::ReadState)->text(), QStringLiteral("修"));
    for (TreeColumn c : {TreeColumn::Size, TreeColumn::Created, TreeColumn::RecordNumber, TreeColumn::LastAccess})
        EXPECT_EQ(cell(volume, c), nullptr) << col(c);

    const VolumeGeometry g = VolumeGeometryOf(volume->index());
    EXPECT_TRUE(g.isNtfs);
    EXPECT_EQ(g.partitionStartSector, 3000000000LL);
    EXPECT_EQ(g.mftStartSector, 6291456);
    EXPECT_EQ(g.sectorsPerCluster, 8);
    EXPECT_EQ(g.volumeRow, 0);

    // The deleted-files row: a sibling volume row with its own geometry and no column 8.
    QStandardItem* deleted = AppendVolumeRow(model, QIcon(),
        {TreeText::DeletedFilesCaption, 3000000000LL, 6291456, 8, std::nullopt});
    EXPECT_EQ(deleted->parent(), nullptr);
    EXPECT_EQ(deleted->row(), 1);
    EXPECT_EQ(cell(deleted, TreeColumn::ReadState), nullptr);
    QStandardItem* file = AppendFileRow(deleted, QIcon(), {QStringLiteral("a.txt"), 40u, QStringLiteral("0B")});
    const VolumeGeometry fg = VolumeGeometryOf(file->index());
    EXPECT_EQ(fg.volumeRow, 1);
    EXPECT_EQ(fg.partitionStartSector, 3000000000LL);
}

TEST(TreeRows, EntryRowsFillOnlyTheCellsTheBuilderGives)
{
    QStandardItemModel model;
    ResetTreeModel(model);
    QStandardItem* volume = AppendVolumeRow(model, QIcon(), {QStringLiteral("C:"), 2048, 32, 8, ScanKind::Deleted});

    EntryCells dirCells;
    dirCells.name = QStringLiteral("docs");
    dirCells.recordNumber = 64;
    dirCells.created = CreationDateText(2015, 3, 7);
    dirCells.readState = ListedState::NotListed;
    dirCells.lastAccess = LastAccessText(2015, 3, 7, 9, 5, 0);
    QStandardItem* dir = AppendDirectoryRow(volume, QIcon(), dirCells);
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->isCheckable());
    EXPECT_TRUE(dir->isAutoTristate());
    EXPECT_EQ(cell(dir, TreeColumn::Created)->text(), QStringLiteral("2015年3月7日"));
    EXPECT_EQ(cell(dir, TreeColumn::LastAccess)->text(), QStringLiteral("2015/3/7 9:5:0"));
    EXPECT_EQ(cell(dir, TreeColumn::ReadState)->text(), QStringLiteral("N"));
    EXPECT_EQ(cell(dir, TreeColumn::Size), nullptr);
    EXPECT_FALSE(IsListed(dir->index()));
    EXPECT_TRUE(IsDirectoryOrVolume(dir));

    // A file of size 0 listed from a directory: an empty size text, still a checkable file row.
    EntryCells fileCells;
    fileCells.name = QStringLiteral("empty.bin");
    fileCells.recordNumber = 4294967295u;
    fileCells.sizeText = QString();
    QStandardItem* file = AppendFileRow(dir, QIcon(), fileCells);
    EXPECT_TRUE(file->isCheckable());
    EXPECT_FALSE(file->isAutoTristate());
    EXPECT_FALSE(IsDirectoryOrVolume(file));
    ASSERT_NE(cell(file, TreeColumn::Size), nullptr);
    EXPECT_EQ(cell(file, TreeColumn::Size)->text(), QString());
    EXPECT_EQ(cell(file, TreeColumn::ReadState), nullptr);
    EXPECT_EQ(RecordNumberOf(file->index()), 4294967295u);

    // A placeholder under the lost-path row: column 0 only.
    QStandardItem* placeholder = AppendDirectoryRow(volume, QIcon(), {QStringLiteral("1234")});
    for (int c = 1; c < kTreeColumnCount; ++c)
        EXPECT_EQ(volume->child(placeholder->row(), c), nullptr) << c;
    EXPECT_EQ(RecordNumberOf(placeholder->index()), 0u);

    // Listed once: the double-click writes "Y".
    SetCell(dir, TreeColumn::ReadState, ListedState::Listed);
    EXPECT_TRUE(IsListed(dir->index()));
    EXPECT_EQ(AppendFileRow(nullptr, QIcon(), fileCells), nullptr);
}

TEST(TreeRows, RowsUnderATickedDirectoryArriveTickedWithoutFiringItemChanged)
{
    QStandardItemModel model;
    ResetTreeModel(model);
    QStandardItem* volume = AppendVolumeRow(model, QIcon(), {QStringLiteral("C:"), 2048, 32, 8, ScanKind::Deleted});
    QStringList changed;
    QObject::connect(&model, &QStandardItemModel::itemChanged, [&](QStandardItem* i) { changed << i->text(); });
    EntryCells cells;
    cells.name = QStringLiteral("a.txt");
    cells.recordNumber = 70;
    cells.checked = true;
    QStandardItem* ticked = AppendFileRow(volume, QIcon(), cells);
    cells.checked = false;
    QStandardItem* unticked = AppendDirectoryRow(volume, QIcon(), cells);
    EXPECT_EQ(ticked->checkState(), Qt::Checked);
    EXPECT_EQ(unticked->checkState(), Qt::Unchecked);
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char(',')).toStdString();
}

TEST(TreeRows, NumbersReadBackFromCells)
{
    QStandardItemModel model;
    ResetTreeModel(model);
    QStandardItem* volume = AppendVolumeRow(model, QIcon(), {QStringLiteral("C:"), 0, 0, 0, ScanKind::Deleted});
    const int row = volume->row();
    struct Case { const char* text; bool present; int64_t number; uint32_t record; };
    const Case cases[] = {
        {"3000000000", true, 3000000000LL, 3000000000u}, // above 32 bits signed: kept whole
        {"9223372036854775807", true, INT64_MAX, 0u},
        {"4294967295", true, 4294967295LL, 4294967295u},
        {"4294967296", true, 4294967296LL, 0u},        // no 32-bit record number
        {"42", true, 42, 42u},
        {"", true, 0, 0u},
        {"abc", true, 0, 0u},
        {"12abc", true, 0, 0u},
        {"-1", true, -1, 0u},
        {"99999999999999999999", true, 0, 0u},         // beyond 64 bits
        {nullptr, false, 0, 0u},                       // no item at all
    };
    for (const Case& c : cases) {
        model.setItem(row, col(TreeColumn::PartitionStart), c.present ? new QStandardItem(QString::fromLatin1(c.text)) : nullptr);
        model.setItem(row, col(TreeColumn::RecordNumber), c.present ? new QStandardItem(QString::fromLatin1(c.text)) : nullptr);
        const QModelIndex index = volume->index();
        EXPECT_EQ(CellNumber(index, TreeColumn::PartitionStart), c.number) << (c.text ? c.text : "missing");
        EXPECT_EQ(RecordNumberOf(index), c.record) << (c.text ? c.text : "missing");
    }
    // A cell beyond the parent's columns and an invalid index read as 0.
    QStandardItem* lone = new QStandardItem(QStringLiteral("x"));
    volume->appendRow(lone);
    EXPECT_EQ(CellNumber(lone->index(), TreeColumn::LastAccess), 0);
    EXPECT_EQ(CellNumber(QModelIndex(), TreeColumn::PartitionStart), 0);
}

TEST(TreeRows, TopLevelIndexFindsTheVolumeRowInColumnZero)
{
    QStandardItemModel model;
    ResetTreeModel(model);
    AppendVolumeRow(model, QIcon(), {QStringLiteral("first"), 63, 32, 8, ScanKind::Deleted});
    QStandardItem* volume = AppendVolumeRow(model, QIcon(), {QStringLiteral("second"), 2048, 32, 8, ScanKind::Deleted});
    QStandardItem* a = AppendDirectoryRow(volume, QIcon(), {QStringLiteral("a"), 64u});
    QStandardItem* b = AppendDirectoryRow(a, QIcon(), {QStringLiteral("b"), 65u});
    QStandardItem* file = AppendFileRow(b, QIcon(), {QStringLiteral("f.txt"), 66u});

    const QModelIndex recordCell = file->index().sibling(file->row(), col(TreeColumn::RecordNumber));
    ASSERT_TRUE(recordCell.isValid());
    EXPECT_EQ(TopLevelIndex(recordCell), volume->index());
    EXPECT_EQ(TopLevelIndex(volume->index()), volume->index());
    const QModelIndex volumeCell = volume->index().sibling(volume->row(), col(TreeColumn::MftStart));
    EXPECT_EQ(TopLevelIndex(volumeCell), volume->index());
    EXPECT_FALSE(TopLevelIndex(QModelIndex()).isValid());
    EXPECT_EQ(VolumeGeometryOf(recordCell).partitionStartSector, 2048);
    EXPECT_EQ(RecordNumberOf(recordCell), 66u);
}

TEST(TreeRows, CheckStateReadsAsAnInteger)
{
    QStandardItem item;
    EXPECT_EQ(CheckStateOf(&item), 0);
    item.setData(QStringLiteral("two"), Qt::CheckStateRole);
    EXPECT_EQ(CheckStateOf(&item), 0);
    item.setData(Qt::PartiallyChecked, Qt::CheckStateRole);
    EXPECT_EQ(CheckStateOf(&item), 1);
    item.setCheckState(Qt::Checked);
    EXPECT_EQ(CheckStateOf(&item), 2);
    EXPECT_EQ(CheckStateOf(nullptr), 0);
}
