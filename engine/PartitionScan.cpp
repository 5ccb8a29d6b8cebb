// The scan of a disk-list row: the list's double-click and the scan button.
#include "engine/RecoverySession.h"

#include "scan/LostPartitionSearch.h"
#include "scan/ScanDriver.h"

namespace vexlo {

namespace {

// A scan builds rows from its start to its end, however it ends.
class ScanInProgress {
public:
    explicit ScanInProgress(RecoverySession& session) : busy_(session), rows_(session) {}

private:
    RecoverySession::BusyGuard busy_;
    RecoverySession::RowWorkGuard rows_;
};

} // namespace

void RecoverySession::on_ScanButton_clicked(int currentRow)
{
    scanRow(currentRow);
}

void RecoverySession::on_listWidget_doubleClicked(int row)
{
    scanRow(row);
}

void RecoverySession::scanRow(int row)
{
    // A scan, listing, copy or refresh is running: events reach this slot
    // through its processEvents calls.
    if (isBusy())
        return;
    ScanInProgress scanning(*this);

    currentDisk = -1;
    sizeStopRequested = false;
    selectedSize = 0;
    mft_.readMode = MftReader::ReadMode::Listing;
    mft_.recycledPath = MftReader::RecycledPath::LastPart;
    mft_.ScannedVolumes.clear();
    ResetRecovery();
    treeBuilder_.rowsBuilt = 0;
    // A later volume never sees names of an earlier one.
    sweepTables_.clear();

    if (row < 0 || row >= diskRows.size()) {
        ui_.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"));
        return;
    }

    mft_.MftRunList.clear();
    const QString text = diskRows.at(row);
    int64_t partitionStart = 0;
    int64_t partitionSectors = -1;
    sourceDriveLetter.clear();
    if (row < partitionList.size()) {
        currentDisk = partitionList.at(row).diskNumber;
        partitionStart = partitionList.at(row).startSector;
        partitionSectors = partitionList.at(row).sectorCount;
        sourceDriveLetter = letterOf(partitionList.at(row));
    } else {
        // "物理盘N …": the number follows the three characters of the word.
        currentDisk = text.mid(3, 2).trimmed().toInt();
    }

    reader_.setDriveHandle(drives_.OpenPhysicalDrive(currentDisk));
    if (reader_.isOpen()) {
        ui_.showScanProgress();
        if (text.startsWith(QLatin1String("disk"))) {
            volumesFrom = VolumesFrom::PartitionScan;
            const PartitionScanParts parts{mft_, treeBuilder_, sweepTables_, ui_, tree_};
            mftRecordTotal = ScanPartition(parts, text, partitionStart, partitionSectors).mftRecordTotal;
        } else if (text.startsWith(QStringLiteral("物理盘"))) {
            LostPartitionSearch search({ui_, reader_, mft_, treeBuilder_, tree_, drives_, partitionList, diskList,
                                        volumesFrom});
            search.SearchLostPartitions(currentDisk);
        }
    }

    // The tree page, even when the drive could not be opened.
    ui_.setCurrentPage(1);
    ui_.closeScanProgress();
}

} // namespace vexlo
