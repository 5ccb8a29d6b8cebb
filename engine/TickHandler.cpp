/*
 * Carries a check change on one row down to the rows below it and up to its ancestors. The
 * attached tree reports the change to OnCheckChanged, which uses SetCheckStateRecursive for the
 * way down and UpdateAncestors for the way up. Both write to the same tree, so the session's
 * rowWork flag is what stops those writes from starting another round.
 */
#include "engine/TickHandler.h"

#include "engine/RecoverySession.h"

#include <utility>
#include <vector>

namespace vexlo {

TickHandler::TickHandler(RecoverySession& session) : session_(session) {}

TickHandler::~TickHandler()
{
    // The tree holds a plain pointer to this handler, so an attached tree has to outlive it.
    if (tree_)
        tree_->removeObserver(this);
}

void TickHandler::attach(RecoveryTree& tree)
{
    if (tree_)
        tree_->removeObserver(this);
    tree_ = &tree;
    tree_->addObserver(this);
}

void TickHandler::OnCheckChanged(RowId row)
{
    if (session_.rowWork == RecoverySession::RowWork::Running || !tree_)
        return;
    // The changes made below come back here and return at once.
    const RecoverySession::RowWorkGuard propagating(session_);
    // The row may go while events run (a reset of the tree).
    const uint64_t generation = tree_->generation();
    session_.ui().processEvents();
    RecoveryTree& tree = *tree_;
    if (tree.generation() != generation || !tree.contains(row) || !tree.isCheckable(row))
        return;
    session_.selectedSize = 0;
    session_.ui().setStatusText(QString());
    const Qt::CheckState state = tree.checkState(row);
    if (tree.isTristate(row)) {
        // A tristate row that is partly checked has no single state to hand down, so nothing moves
        // in either direction.
        if (state != Qt::PartiallyChecked) {
            SetCheckStateRecursive(tree, row, state == Qt::Checked);
            UpdateAncestors(tree, row);
        }
    } else {
        UpdateAncestors(tree, row);
    }
}

void SetCheckStateRecursive(RecoveryTree& tree, RowId row, bool checked)
{
    if (!tree.contains(row))
        return;
    // Post-order without recursion: a tree rebuilt from a damaged disk can be
    // deeper than the stack.
    std::vector<std::pair<RowId, int>> stack;
    // Each pair is a row and the index of its next child to visit.
    stack.emplace_back(row, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next < tree.childCount(current)) {
            // Growing the vector can invalidate current and next, so the loop goes straight back
            // to take new references.
            stack.emplace_back(tree.childAt(current, next++), 0);
            continue;
        }
        const RowId done = current;
        stack.pop_back();
        if (tree.isCheckable(done))
            tree.setCheckState(done, checked ? Qt::Checked : Qt::Unchecked);
    }
}

Qt::CheckState ParentStateFromSiblings(const RecoveryTree& tree, RowId row)
{
    if (!tree.contains(row))
        return Qt::Unchecked;
    if (tree.isTopLevel(row))
        return tree.checkState(row);
    const RowId parent = tree.parentOf(row);
    int checked = 0;
    int unchecked = 0;
    for (int i = 0, n = tree.childCount(parent); i < n; ++i) {
        const Qt::CheckState s = tree.checkState(tree.childAt(parent, i));
        if (s == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        if (s == Qt::Unchecked)
            ++unchecked;
        else
            ++checked;
        // For checked, checked, unchecked the counts reach 2 and 1 at the third child, and the
        // answer is partly checked.
        if (checked > 0 && unchecked > 0)
            return Qt::PartiallyChecked;
    }
    return unchecked == 0 ? Qt::Checked : Qt::Unchecked;
}

void UpdateAncestors(RecoveryTree& tree, RowId row)
{
    // Nearest first matters: each step reads sibling states that the step before may have just
    // changed.
    for (RowId p = row; tree.contains(p) && !tree.isTopLevel(p) && p != RowId::root();) {
        const Qt::CheckState s = ParentStateFromSiblings(tree, p);
        const RowId parent = tree.parentOf(p);
        if (tree.isCheckable(parent)) {
            if (s == Qt::PartiallyChecked) {
                // A parent without tristate keeps its old state when its children are mixed.
                if (tree.isTristate(parent))
                    tree.setCheckState(parent, Qt::PartiallyChecked);
            } else {
                tree.setCheckState(parent, s);
            }
        }
        p = parent;
    }
}

} // namespace vexlo
