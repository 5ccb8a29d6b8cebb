/*
 * Adapts the recovery tree to Qt's item views without copying its rows. An index carries the row's
 * id as its internal id, so rowOf and indexOf translate between the two, and reads fetch cells
 * from the tree at the time of the call. Ticks from the view are written to the tree, while the
 * tree's change notices come back through the observer callbacks and become the matching Qt model
 * signals. Sorting reorders the tree's own child lists, then moves the persistent indexes along.
 */
#include "tree/RecoveryTreeModel.h"

#include "platform/UserInterface.h"

#include <algorithm>
#include <numeric>

namespace vexlo {

namespace {
constexpr int kMaxCachedFileIcons = 4096;
}

RecoveryTreeModel::RecoveryTreeModel(RecoveryTree& tree, UserInterface* ui, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), ui_(ui)
{
    tree_.addObserver(this);
}

RecoveryTreeModel::~RecoveryTreeModel()
{
    // The tree keeps plain observer pointers, so the model must leave the list before it dies; the
    // tree therefore has to outlive the model.
    tree_.removeObserver(this);
}

RowId RecoveryTreeModel::rowOf(const QModelIndex& index) const
{
    // The invalid index stands for the invisible root, which is how rowCount and index reach the
    // volume rows.
    if (!index.isValid())
        return RowId::root();
    // Another model's internal id means nothing here and could match an unrelated row.
    if (index.model() != this)
        return RowId();
    return RowId(uint32_t(index.internalId()));
}

QModelIndex RecoveryTreeModel::indexOf(RowId row, int column) const
{
    if (!tree_.contains(row) || row == RowId::root() || column < 0 || column >= kTreeColumnCount)
        return QModelIndex();
    // The position is looked up afresh each time: sorting changes it, while the id stays the same.
    return createIndex(tree_.positionOf(row), column, quintptr(row.value()));
}

QModelIndex RecoveryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, by Qt's convention; rowCount and columnCount answer 0 for the
    // other columns to match.
    if (column < 0 || column >= kTreeColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const RowId child = tree_.childAt(rowOf(parent), row);
    return child ? createIndex(row, column, quintptr(child.value())) : QModelIndex();
}

QModelIndex RecoveryTreeModel::parent(const QModelIndex& child) const
{
    const RowId row = rowOf(child);
    if (!row || row == RowId::root())
        return QModelIndex();
    // For a volume row the parent is the root, which indexOf turns into the invalid index Qt
    // expects at the top level.
    return indexOf(tree_.parentOf(row));
}

int RecoveryTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return tree_.childCount(rowOf(parent));
}

int RecoveryTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() != 0 ? 0 : kTreeColumnCount;
}

bool RecoveryTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QIcon RecoveryTreeModel::iconOf(RowId row) const
{
    if (!ui_)
        return QIcon();
    if (!iconsFetched_) {
        driveIcon_ = ui_->driveIcon();
        folderIcon_ = ui_->folderIcon();
        iconsFetched_ = true;
    }
    switch (tree_.icon(row)) {
    case RowIcon::Drive:
        return driveIcon_;
    case RowIcon::Folder:
        return folderIcon_;
    case RowIcon::File: {
        const QString name = tree_.name(row);
        const auto cached = fileIcons_.constFind(name);
        if (cached != fileIcons_.constEnd())
            return *cached;
        const QIcon icon = ui_->fileIcon(name);
        // The key is the whole name. With 4096 names held, the next new one empties the cache
        // first, leaving just that one.
        if (fileIcons_.size() >= kMaxCachedFileIcons)
            fileIcons_.clear();
        fileIcons_.insert(name, icon);
        return icon;
    }
    case RowIcon::None:
        break;
    }
    return QIcon();
}

QVariant RecoveryTreeModel::data(const QModelIndex& index, int role) const
{
    const RowId row = rowOf(index);
    // The validity test is needed because rowOf maps an invalid index to the root.
    if (!index.isValid() || !tree_.contains(row))
        return QVariant();
    const auto column = TreeColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A missing cell gives a null variant, while a cell that is there without text gives an
        // empty string.
        if (!HasCell(tree_, row, column))
            return QVariant();
        return CellText(tree_, row, column);
    case Qt::DecorationRole:
        if (column == TreeColumn::Name && tree_.icon(row) != RowIcon::None)
            return iconOf(row);
        return QVariant();
    case Qt::CheckStateRole:
        if (column == TreeColumn::Name && tree_.isCheckable(row))
            return int(tree_.checkState(row));
        return QVariant();
    default:
        return QVariant();
    }
}

bool RecoveryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const RowId row = rowOf(index);
    if (role != Qt::CheckStateRole || index.column() != 0 || !index.isValid() || !tree_.isCheckable(row))
        return false;
    bool ok = false;
    const int state = value.toInt(&ok);
    // Accepts 0 (unchecked), 1 (partially checked) and 2 (checked); 3 or a value that is no number
    // is refused.
    if (!ok || state < Qt::Unchecked || state > Qt::Checked)
        return false;
    tree_.setCheckState(row, Qt::CheckState(state));
    return true;
}

Qt::ItemFlags RecoveryTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const RowId row = rowOf(index);
    if (index.column() == 0 && tree_.isCheckable(row)) {
        f |= Qt::ItemIsUserCheckable;
        if (tree_.isTristate(row))
            f |= Qt::ItemIsAutoTristate;
    }
    return f;
}

QVariant RecoveryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kTreeColumnCount)
        return TreeHeaderLabels().at(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

void RecoveryTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kTreeColumnCount)
        return;
    // Must come before the persistent indexes are read, since listeners may create some in
    // response to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to = from;
    // Every child list, without recursion: trees from damaged disks are deep.
    std::vector<RowId> parents{RowId::root()};
    while (!parents.empty()) {
        const RowId parent = parents.back();
        parents.pop_back();
        sortChildren(parent, TreeColumn(column), order);
        for (int i = 0, n = tree_.childCount(parent); i < n; ++i) {
            const RowId child = tree_.childAt(parent, i);
            if (tree_.childCount(child) > 0)
                parents.push_back(child);
        }
    }
    // Persistent indexes follow their rows to the new positions.
    for (int i = 0; i < from.size(); ++i) {
        // The old index still carries its row id after the reordering, so only its position has to
        // be renewed.
        const RowId row = rowOf(from.at(i));
        to[i] = indexOf(row, from.at(i).column());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecoveryTreeModel::sortChildren(RowId parent, TreeColumn column, Qt::SortOrder order)
{
    const int n = tree_.childCount(parent);
    if (n < 2)
        return;
    std::vector<int> sortable;
    std::vector<int> unsortable;
    // Texts are made once per child and looked up by old position, not rebuilt at each comparison.
    std::vector<QString> texts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const RowId child = tree_.childAt(parent, i);
        if (HasCell(tree_, child, column)) {
            texts[size_t(i)] = CellText(tree_, child, column);
            sortable.push_back(i);
        } else {
            unsortable.push_back(i);
        }
    }
    // Compares as text, so "10" comes before "9". Both directions use a strict test, which keeps
    // equal texts in their previous order even when descending.
    std::stable_sort(sortable.begin(), sortable.end(), [&](int a, int b) {
        const int c = texts[size_t(a)].compare(texts[size_t(b)]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // Rows without the cell end up last in either direction, and complete the permutation. Texts
    // "b", none, "a" ascending give 2, 0, 1: the new first child is the old third.
    sortable.insert(sortable.end(), unsortable.begin(), unsortable.end());
    tree_.reorderChildren(parent, sortable);
}

void RecoveryTreeModel::beginAppend(RowId parent, int first, int last)
{
    // Qt needs this before the rows exist in the tree, and endInsertRows once they do. For a new
    // volume row the parent becomes the invalid index.
    beginInsertRows(indexOf(parent), first, last);
}

void RecoveryTreeModel::endAppend()
{
    endInsertRows();
}

void RecoveryTreeModel::beginRemoveTopLevel(int position)
{
    beginRemoveRows(QModelIndex(), position, position);
}

void RecoveryTreeModel::endRemoveTopLevel()
{
    endRemoveRows();
}

void RecoveryTreeModel::beginReset()
{
    beginResetModel();
}

void RecoveryTreeModel::endReset()
{
    // File icons go with the old rows; the drive and folder icons are kept.
    fileIcons_.clear();
    endResetModel();
}

void RecoveryTreeModel::rowChanged(RowId row)
{
    const QModelIndex first = indexOf(row, 0);
    // A row without an index, such as the root, emits nothing; otherwise all ten columns are
    // reported, whichever cell changed.
    if (first.isValid())
        emit dataChanged(first, indexOf(row, kTreeColumnCount - 1));
}

} // namespace vexlo
