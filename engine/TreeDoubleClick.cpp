// The double-click on a row of the tree: a directory is listed under its row, once.
#include "engine/RecoverySession.h"

namespace vexlo {

void RecoverySession::on_treeView_doubleClicked(RowId row)
{
    if (isBusy() || !tree_.contains(row) || row == RowId::root())
        return;
    listEnabled = 0;
    BusyGuard busy(*this);

    // The clicked row's volume brings back its own $MFT runs.
    const int volume = tree_.positionOf(tree_.topLevelOf(row));
    if (volume >= 0 && volume < mft_.ScannedVolumes.size())
        mft_.showVolume(mft_.ScannedVolumes.at(volume));

    mft_.pathRepairMode = 0;
    mft_.copyMode = 0;
    treeBuilder_.inheritCheck = 0;

    // A volume row has no parent row: nothing to list.
    if (!tree_.isTopLevel(row)) {
        if (tree_.checkState(row) == Qt::Checked)
            treeBuilder_.inheritCheck = 1;
        if (tree_.listing(row) != Listing::Listed) {
            tree_.setListing(row, Listing::Listed);
            const VolumeGeometry geometry = tree_.geometryOf(row);
            QString path;
            treeBuilder_.ExpandRecord(row, geometry.partitionStartSector, geometry.mftStartSector,
                                      tree_.recordNumber(row).value_or(0), geometry.sectorsPerCluster, 0, 1, path, 0);
        }
    }
    listEnabled = 1;
}

} // namespace vexlo
