#pragma once

#include "tree/RecoveryTree.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

namespace vexlo {

class UserInterface;

// The recovery tree as a Qt item model: the ten columns, icons, check boxes
// and the tristate behaviour, made from the typed rows when the view asks
// for them. Holds nothing of its own but icons; a tick through the view
// (setData) goes to the tree, whose observers propagate it.
class RecoveryTreeModel : public QAbstractItemModel, private TreeObserver {
    Q_OBJECT
public:
    // `ui` gives the icons; null shows none.
    RecoveryTreeModel(RecoveryTree& tree, UserInterface* ui, QObject* parent = nullptr);
    ~RecoveryTreeModel() override;

    RecoveryTree& tree() const { return tree_; }
    // The row of an index of this model (any column); RowId::root() for
    // the invalid index.
    RowId rowOf(const QModelIndex& index) const;
    QModelIndex indexOf(RowId row, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    using QObject::parent;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Orders every child list by the text of `column`, stably; rows without
    // that cell go last, in their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void beginAppend(RowId parent, int first, int last) override;
    void endAppend() override;
    void beginRemoveTopLevel(int position) override;
    void endRemoveTopLevel() override;
    void beginReset() override;
    void endReset() override;
    void rowChanged(RowId row) override;

    QIcon iconOf(RowId row) const;
    void sortChildren(RowId parent, TreeColumn column, Qt::SortOrder order);

    RecoveryTree& tree_;
    UserInterface* ui_;
    mutable QIcon driveIcon_, folderIcon_;
    mutable bool iconsFetched_ = false;
    // File icons go with the name's suffix; a few thousand names at most are
    // kept.
    mutable QHash<QString, QIcon> fileIcons_;
};

} // namespace vexlo
