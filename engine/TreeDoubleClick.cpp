// The double-click on a row of the tree: a directory is listed under its row, once.
#include "engine/RecoverySession.h"

#include "tree/TreeRows.h"

#include <QStandardItem>
#include <QStandardItemModel>

namespace vexlo {

void RecoverySession::on_treeView_doubleClicked(const QModelIndex& index)
{
    if (isBusy() || !recoveryModel || !index.isValid())
        return;
    listEnabled = 0;
    BusyGuard busy(*this);

    // The clicked row's volume brings back its own $MFT runs.
    const QModelIndex volume = TopLevelIndex(index);
    if (volume.row() < mft_.ScannedVolumes.size())
        mft_.showVolume(mft_.ScannedVolumes.at(volume.row()));

    mft_.pathRepairMode = 0;
    mft_.copyMode = 0;
    treeBuilder_.inheritCheck = 0;
    treeBuilder_.itemIcon = ui_.folderIcon();

    // A volume row has no parent item: nothing to list.
    if (recoveryModel->itemFromIndex(index.parent())) {
        const QModelIndex name = index.sibling(index.row(), col(TreeColumn::Name));
        QStandardItem* item = recoveryModel->itemFromIndex(name);
        if (CheckStateOf(item) == Qt::Checked)
            treeBuilder_.inheritCheck = 1;
        if (item && !IsListed(name)) {
            SetCell(item, TreeColumn::ReadState, ListedState::Listed);
            const VolumeGeometry geometry = VolumeGeometryOf(name);
            QString path;
            treeBuilder_.ExpandRecord(item, geometry.partitionStartSector, geometry.mftStartSector,
                                      RecordNumberOf(name), geometry.sectorsPerCluster, 0, 1, path, 0);
        }
    }
    listEnabled = 1;
}

} // namespace vexlo
