#include "engine/TickHandler.h"

#include "engine/RecoverySession.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <utility>
#include <vector>

namespace vexlo {

namespace {

bool isUserCheckable(const QStandardItem* item)
{
    return item->flags() & Qt::ItemIsUserCheckable;
}

bool isTristate(const QStandardItem* item)
{
    return item->flags() & Qt::ItemIsAutoTristate;
}

} // namespace

TickHandler::TickHandler(RecoverySession& session, QObject* parent)
    : QObject(parent), session_(session)
{
}

void TickHandler::attach(QStandardItemModel* model)
{
    if (model)
        connect(model, &QStandardItemModel::itemChanged, this, &TickHandler::OnItemChanged, Qt::DirectConnection);
}

void TickHandler::OnItemChanged(QStandardItem* item)
{
    if (session_.listEnabled == 0)
        return;
    session_.listEnabled = 0;
    // The item may go while events run (a reset of the tree); follow it by index.
    const QPersistentModelIndex where = item && item->model() ? QPersistentModelIndex(item->index()) : QPersistentModelIndex();
    const bool inModel = item && item->model();
    session_.ui().processEvents();
    if (inModel) {
        item = where.isValid() ? static_cast<const QStandardItemModel*>(where.model())->itemFromIndex(where) : nullptr;
    }
    if (!item || !isUserCheckable(item)) {
        session_.listEnabled = 1;
        return;
    }
    session_.selectedSize = 0;
    session_.ui().setStatusText(QString());
    const int state = CheckStateOf(item);
    if (isTristate(item)) {
        if (state != Qt::PartiallyChecked) {
            SetCheckStateRecursive(item, state == Qt::Checked);
            UpdateAncestors(item);
        }
    } else {
        UpdateAncestors(item);
    }
    session_.listEnabled = 1;
}

void SetCheckStateRecursive(QStandardItem* item, bool checked)
{
    if (!item)
        return;
    // Post-order without recursion: a tree rebuilt from a damaged disk can be
    // deeper than the stack.
    std::vector<std::pair<QStandardItem*, int>> stack;
    stack.emplace_back(item, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next < current->rowCount()) {
            QStandardItem* child = current->child(next++, 0);
            if (child)
                stack.emplace_back(child, 0);
            continue;
        }
        QStandardItem* done = current;
        stack.pop_back();
        if (isUserCheckable(done))
            done->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

Qt::CheckState ParentStateFromSiblings(QStandardItem* item)
{
    if (!item)
        return Qt::Unchecked;
    QStandardItem* parent = item->parent();
    if (!parent)
        return static_cast<Qt::CheckState>(CheckStateOf(item));
    int checked = 0;
    int unchecked = 0;
    for (int i = 0; i < parent->rowCount(); ++i) {
        const int s = CheckStateOf(parent->child(i, 0));
        if (s == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        if (s == 0)
            ++unchecked;
        else
            ++checked;
        if (checked > 0 && unchecked > 0)
            return Qt::PartiallyChecked;
    }
    return unchecked == 0 ? Qt::Checked : Qt::Unchecked;
}

void UpdateAncestors(QStandardItem* item)
{
    for (QStandardItem* p = item; p;) {
        const Qt::CheckState s = ParentStateFromSiblings(p);
        QStandardItem* parent = p->parent();
        if (!parent)
            break;
        if (isUserCheckable(parent)) {
            if (s == Qt::PartiallyChecked) {
                if (isTristate(parent))
                    parent->setCheckState(Qt::PartiallyChecked);
            } else {
                parent->setCheckState(s);
            }
        }
        p = parent;
    }
}

} // namespace vexlo
