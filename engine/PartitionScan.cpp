// The scan of a disk-list row: the list's double-click and the scan button.
#include "engine/RecoverySession.h"

#include "scan/LostPartitionSearch.h"
#include "scan/ScanDriver.h"

namespace vexlo {

namespace {

// listEnabled is 0 from the start of a scan to its end, however it ends.
class ScanInProgress {
public:
    explicit ScanInProgress(RecoverySession& session) : session_(session), busy_(session)
    {
        session_.listEnabled = 0;
    }
    ~ScanInProgress() { session_.listEnabled = 1; }
    ScanInProgress(const ScanInProgress&) = delete;
    ScanInProgress& operator=(const ScanInProgress&) = delete;

private:
    RecoverySession& session_;
    RecoverySession::BusyGuard busy_;
};

} // namespace

void RecoverySession::on_ScanButton_clicked(int currentRow)
{
    on_listWidget_doubleClicked(currentRow);
}

void RecoverySession::on_listWidget_doubleClicked(int row)
{
    // A scan, listing, copy or refresh is running: events reach this slot
    // through its processEvents calls.
    if (isBusy())
        return;
    ScanInProgress scanning(*this);

    currentDisk = -1;
    stopSizeCalc = 1;
    selectedSize = 0;
    mft_.previewMode = 0;
    mft_.copyMode = 0;
    mft_.pathRepairMode = 0;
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
    if (row < partitionList.size()) {
        currentDisk = partitionList.at(row).diskNumber;
        partitionStart = partitionList.at(row).startSector;
    } else {
        // "物理盘N …": the number follows the three characters of the word.
        currentDisk = text.mid(3, 2).trimmed().toInt();
    }
    sourceDriveLetter = text.mid(7, 2);

    reader_.setDriveHandle(drives_.OpenPhysicalDrive(currentDisk));
    if (reader_.isOpen()) {
        ui_.showScanProgress();
        if (text.startsWith(QLatin1String("disk"))) {
            lostPartitionMode = 0;
            const PartitionScanParts parts{mft_, treeBuilder_, sweepTables_, ui_, tree_};
            mftRecordTotal = ScanPartition(parts, text, partitionStart).mftRecordTotal;
        } else if (text.startsWith(QStringLiteral("物理盘"))) {
            LostPartitionSearch search({ui_, reader_, mft_, treeBuilder_, tree_, drives_, partitionList, diskList,
                                        lostPartitionMode});
            search.SearchLostPartitions(currentDisk);
        }
    }

    // The tree page, even when the drive could not be opened.
    ui_.setCurrentPage(1);
    ui_.closeScanProgress();
}

} // namespace vexlo
