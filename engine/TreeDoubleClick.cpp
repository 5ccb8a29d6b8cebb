// The double-click on a row of the tree: a directory is listed under its row, once.
#include "engine/RecoverySession.h"

namespace vexlo {

void RecoverySession::on_treeView_doubleClicked(RowId row)
{
    expandRow(row);
}

void RecoverySession::expandRow(RowId row)
{
    if (isBusy() || !tree_.contains(row) || row == RowId::root())
        return;
    BusyGuard busy(*this);
    RowWorkGuard rows(*this);

    // The clicked row's volume brings back its own $MFT runs.
    const int volume = tree_.positionOf(tree_.topLevelOf(row));
    if (volume >= 0 && volume < mft_.ScannedVolumes.size())
        mft_.showVolume(mft_.ScannedVolumes.at(volume));

    mft_.recycledPath = MftReader::RecycledPath::LastPart;
    mft_.readMode = MftReader::ReadMode::Listing;
    // Stays as this click leaves it until the tree is reset: the rows a
    // later listing of this tree builds follow it.
    treeBuilder_.newRowTick = TreeBuilder::NewRowTick::Unticked;

    // A volume row has no parent row: nothing to list.
    if (!tree_.isTopLevel(row)) {
        if (tree_.checkState(row) == Qt::Checked)
            treeBuilder_.newRowTick = TreeBuilder::NewRowTick::Ticked;
        if (tree_.listing(row) != Listing::Listed) {
            tree_.setListing(row, Listing::Listed);
            const VolumeGeometry geometry = tree_.geometryOf(row);
            QString path;
            treeBuilder_.ExpandRecord(row, TreeBuilder::locationOf(geometry), tree_.recordNumber(row).value_or(0),
                                      TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::OpenedRow, path, 0);
        }
    }
}

} // namespace vexlo
