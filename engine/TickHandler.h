#pragma once

#include "tree/TreeRows.h"

#include <QObject>

class QStandardItem;
class QStandardItemModel;

namespace vexlo {

class RecoverySession;

// Ticking a row ticks everything listed under it; every ancestor then becomes
// checked, unchecked or partly checked after its children. Only column 0
// takes part. Works on the model alone, so vexlo-cli ticks rows the same way
// the window does.
class TickHandler : public QObject {
    Q_OBJECT
public:
    explicit TickHandler(RecoverySession& session, QObject* parent = nullptr);

    // Connects the model's itemChanged signal to OnItemChanged (direct, on
    // the calling thread). The connection ends with this handler.
    void attach(QStandardItemModel* model);

    // The handler of itemChanged. Does nothing while listEnabled is 0 (another
    // operation runs, or this handler's own changes fire the signal); else
    // clears the status text and selectedSize and propagates the item's state.
    void OnItemChanged(QStandardItem* item);

private:
    RecoverySession& session_;
};

// Gives `item` and every row below it Checked or Unchecked, children before
// their parent. A row that is not user-checkable keeps its state, but the
// rows below it are still handled.
void SetCheckStateRecursive(QStandardItem* item, bool checked);

// The state `item`'s parent should have after all of the parent's children;
// for a top-level item its own state.
Qt::CheckState ParentStateFromSiblings(QStandardItem* item);

// Fixes the state of every ancestor of `item`, nearest first, up to the
// top-level row.
void UpdateAncestors(QStandardItem* item);

// TopLevelIndex (the volume row of any row) lives with the model's readers in
// tree/TreeRows.h, so the layers below the engine can use it too.

} // namespace vexlo
