#pragma once

// Tests read the recovery tree through a small handle with the shape of a
// Qt item (text(), child(), rowCount(), checkState(), ...), so that what a
// test asserts reads as what a user sees in the window. Production code
// reads RecoveryTree directly.
#include "tree/RecoveryTree.h"
#include "tree/RecoveryTreeModel.h"

#include <QIcon>
#include <QModelIndex>
#include <QString>

#include <cstddef>
#include <memory>

namespace vexlo {

// One cell: a row of `tree` and a column. A null item stands for a cell
// that is not there (a Qt item model without an item at that place).
class TreeItem {
public:
    TreeItem() = default;
    TreeItem(std::nullptr_t) {}
    TreeItem(RecoveryTree* tree, RowId row, int column = 0, RecoveryTreeModel* model = nullptr)
        : tree_(tree), row_(row), column_(column), model_(model)
    {
        if (!tree_ || !tree_->contains(row_) || row_ == RowId::root()
            || (column_ != 0 && !HasCell(*tree_, row_, TreeColumn(column_))))
            tree_ = nullptr;
    }

    // The invisible parent of the volume rows.
    static TreeItem rootOf(RecoveryTree* tree, RecoveryTreeModel* model = nullptr)
    {
        TreeItem item;
        item.tree_ = tree;
        item.row_ = RowId::root();
        item.model_ = model;
        return item;
    }

    const TreeItem* operator->() const { return this; }
    explicit operator bool() const { return tree_ != nullptr; }
    bool operator==(std::nullptr_t) const { return !tree_; }
    bool operator!=(std::nullptr_t) const { return tree_ != nullptr; }
    bool operator==(const TreeItem& o) const { return tree_ == o.tree_ && (!tree_ || (row_ == o.row_ && column_ == o.column_)); }
    bool operator!=(const TreeItem& o) const { return !(*this == o); }
    operator RowId() const { return tree_ ? row_ : RowId(); }

    RecoveryTree* tree() const { return tree_; }
    RowId rowId() const { return tree_ ? row_ : RowId(); }
    int column() const { return column_; }

    QString text() const { return tree_ ? CellText(*tree_, row_, TreeColumn(column_)) : QString(); }
    int rowCount() const { return tree_ && column_ == 0 ? tree_->childCount(row_) : 0; }
    int columnCount() const { return rowCount() > 0 ? kTreeColumnCount : 0; }
    bool hasChildren() const { return rowCount() > 0; }
    TreeItem child(int row, int column = 0) const
    {
        if (!tree_ || column_ != 0)
            return {};
        return TreeItem(tree_, tree_->childAt(row_, row), column, model_);
    }
    // Null for a volume row, as a Qt item at the top level has no parent.
    TreeItem parent() const
    {
        if (!tree_ || tree_->isTopLevel(row_))
            return {};
        return TreeItem(tree_, tree_->parentOf(row_), 0, model_);
    }
    int row() const { return tree_ ? tree_->positionOf(row_) : -1; }
    Qt::CheckState checkState() const { return tree_ && column_ == 0 ? tree_->checkState(row_) : Qt::Unchecked; }
    void setCheckState(Qt::CheckState state) const
    {
        if (tree_ && column_ == 0)
            tree_->setCheckState(row_, state);
    }
    bool isCheckable() const { return tree_ && column_ == 0 && tree_->isCheckable(row_); }
    bool isAutoTristate() const { return tree_ && column_ == 0 && tree_->isTristate(row_); }
    RowIcon iconKind() const { return tree_ && column_ == 0 ? tree_->icon(row_) : RowIcon::None; }
    // The index of this cell in the model the item came from (invalid
    // without one).
    QModelIndex index() const { return model_ && tree_ ? model_->indexOf(row_, column_) : QModelIndex(); }
    RecoveryTreeModel* model() const { return tree_ ? model_ : nullptr; }
    QVariant data(int role) const { return index().data(role); }
    QIcon icon() const { return data(Qt::DecorationRole).value<QIcon>(); }

private:
    RecoveryTree* tree_ = nullptr;
    RowId row_;
    int column_ = 0;
    RecoveryTreeModel* model_ = nullptr;
};

// The tree and a model over it, addressed like a Qt item model.
class TestTreeModel {
public:
    explicit TestTreeModel(RecoveryTree& tree, UserInterface* ui = nullptr)
        : tree_(&tree), model_(std::make_unique<RecoveryTreeModel>(tree, ui)) {}
    // The rows of a window's model.
    explicit TestTreeModel(RecoveryTreeModel& model) : tree_(&model.tree()), shown_(&model) {}
    TestTreeModel() : owned_(std::make_unique<RecoveryTree>()), tree_(owned_.get()),
                      model_(std::make_unique<RecoveryTreeModel>(*tree_, nullptr)) {}

    RecoveryTree& tree() const { return *tree_; }
    RecoveryTreeModel& model() const { return shown_ ? *shown_ : *model_; }
    int rowCount() const { return tree_->topLevelCount(); }
    int columnCount() const { return kTreeColumnCount; }
    TreeItem item(int row, int column = 0) const
    {
        return TreeItem(tree_, tree_->topLevel(row), column, &model());
    }
    TreeItem invisibleRootItem() const { return TreeItem::rootOf(tree_, &model()); }
    TreeItem itemOf(RowId row, int column = 0) const { return TreeItem(tree_, row, column, &model()); }
    TreeItem itemFromIndex(const QModelIndex& index) const
    {
        return index.isValid() ? TreeItem(tree_, model().rowOf(index), index.column(), &model()) : TreeItem();
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const
    {
        return model().index(row, column, parent);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const
    {
        return model().headerData(section, orientation, role);
    }

private:
    std::unique_ptr<RecoveryTree> owned_;
    RecoveryTree* tree_;
    std::unique_ptr<RecoveryTreeModel> model_;
    RecoveryTreeModel* shown_ = nullptr;
};

// The cells of a window's model, addressed the same way.
inline TreeItem ItemOf(RecoveryTreeModel& model, RowId row, int column = 0)
{
    return TreeItem(&model.tree(), row, column, &model);
}
inline TreeItem ItemFromIndex(RecoveryTreeModel& model, const QModelIndex& index)
{
    return index.isValid() ? TreeItem(&model.tree(), model.rowOf(index), index.column(), &model) : TreeItem();
}

// A scanned NTFS volume row and an entry row, as tests build them by hand.
inline VolumeCells NtfsVolume(const QString& caption, int64_t start = 2048, const QString& kind = ScanKind::Deleted)
{
    VolumeCells cells;
    cells.caption = caption;
    cells.fileSystem = TreeText::FileSystemNtfs;
    cells.partitionStartSector = start;
    cells.mftStartSector = QStringLiteral("32");
    cells.sectorsPerCluster = QStringLiteral("8");
    cells.scanKind = kind;
    return cells;
}
inline EntryCells EntryNamed(const QString& name, std::optional<uint32_t> record = std::nullopt)
{
    EntryCells cells;
    cells.name = name;
    cells.recordNumber = record;
    return cells;
}

// Readers the tests share: the text of a cell of the row of `item`, and its
// typed values.
inline QString CellText(const TreeItem& item, TreeColumn column)
{
    return item ? CellText(*item.tree(), item.rowId(), column) : QString();
}
inline bool IsListed(const TreeItem& item)
{
    return item && item.tree()->listing(item.rowId()) == Listing::Listed;
}
inline uint32_t RecordNumberOf(const TreeItem& item)
{
    return item ? item.tree()->recordNumber(item.rowId()).value_or(0) : 0;
}
inline VolumeGeometry VolumeGeometryOf(const TreeItem& item)
{
    return item ? item.tree()->geometryOf(item.rowId()) : VolumeGeometry();
}
inline std::optional<QString> LinkNameOf(const TreeItem& item)
{
    return item ? item.tree()->linkName(item.rowId()) : std::nullopt;
}
inline int CheckStateOf(const TreeItem& item)
{
    return item.checkState();
}
inline bool IsDirectoryOrVolume(const TreeItem& item)
{
    return item.isAutoTristate();
}

// The same readers for an index of a RecoveryTreeModel (any column: the
// row counts).
inline TreeItem ItemAt(const QModelIndex& index)
{
    auto* model = const_cast<RecoveryTreeModel*>(qobject_cast<const RecoveryTreeModel*>(index.model()));
    return model ? ItemFromIndex(*model, index.sibling(index.row(), 0)) : TreeItem();
}
inline QString CellText(const QModelIndex& index, TreeColumn column) { return CellText(ItemAt(index), column); }
inline bool IsListed(const QModelIndex& index) { return IsListed(ItemAt(index)); }
inline uint32_t RecordNumberOf(const QModelIndex& index) { return RecordNumberOf(ItemAt(index)); }
inline VolumeGeometry VolumeGeometryOf(const QModelIndex& index) { return VolumeGeometryOf(ItemAt(index)); }
inline std::optional<QString> LinkNameOf(const QModelIndex& index) { return LinkNameOf(ItemAt(index)); }
// The column-0 index of the volume row that holds `index`.
inline QModelIndex TopLevelIndex(const QModelIndex& index)
{
    const TreeItem item = ItemAt(index);
    if (!item)
        return QModelIndex();
    return item.model()->indexOf(item.tree()->topLevelOf(item.rowId()));
}

} // namespace vexlo
