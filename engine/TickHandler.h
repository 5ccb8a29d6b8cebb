#pragma once

#include "tree/RecoveryTree.h"

namespace vexlo {

class RecoverySession;

// Ticking a row ticks everything listed under it; every ancestor then becomes
// checked, unchecked or partly checked after its children. Works on the tree
// alone, so vexlo-cli ticks rows the same way the window does.
class TickHandler : private TreeObserver {
public:
    explicit TickHandler(RecoverySession& session);
    ~TickHandler() override;
    TickHandler(const TickHandler&) = delete;
    TickHandler& operator=(const TickHandler&) = delete;

    // Hears the check changes of `tree` from now on, until this handler goes.
    void attach(RecoveryTree& tree);

    // A row's check state changed. Does nothing while rows are in work
    // (another operation runs, or this handler's own changes); else clears
    // the status text and selectedSize and propagates the row's state.
    void OnCheckChanged(RowId row);

private:
    void checkChanged(RowId row) override { OnCheckChanged(row); }

    RecoverySession& session_;
    RecoveryTree* tree_ = nullptr;
};

// Gives `row` and every row below it Checked or Unchecked, children before
// their parent. A row that is not checkable keeps its state, but the rows
// below it are still handled.
void SetCheckStateRecursive(RecoveryTree& tree, RowId row, bool checked);

// The state `row`'s parent should have after all of the parent's children;
// for a top-level row its own state.
Qt::CheckState ParentStateFromSiblings(const RecoveryTree& tree, RowId row);

// Fixes the state of every ancestor of `row`, nearest first, up to the
// top-level row.
void UpdateAncestors(RecoveryTree& tree, RowId row);

} // namespace vexlo
