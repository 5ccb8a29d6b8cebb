// The scan of a disk-list row: the list's double-click and the scan button.
#include "engine/RecoverySession.h"

#include "disk/FileSystemKind.h"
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

RecoverySession::ScanOutcome RecoverySession::scanRow(int row)
{
    // A scan, listing, copy or refresh is running: events reach this slot
    // through its processEvents calls.
    if (isBusy())
        return ScanOutcome::Busy;
    ScanInProgress scanning(*this);

    currentDisk = -1;
    sizeStopRequested = false;
    selectedSize = 0;
    scannedFileSystem.clear();
    mft_.readMode = MftReader::ReadMode::Listing;
    mft_.recycledPath = MftReader::RecycledPath::LastPart;
    mft_.ScannedVolumes.clear();
    ResetRecovery();
    treeBuilder_.rowsBuilt = 0;
    // A later volume never sees names of an earlier one.
    sweepTables_.clear();

    if (row < 0 || row >= diskRows.size()) {
        ui_.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"));
        return ScanOutcome::NoRow;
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
    const QString drive = QStringLiteral("磁盘") + QString::number(currentDisk) + QStringLiteral("（")
        + drives_.devicePath(currentDisk) + QStringLiteral("）");
    if (!reader_.isOpen()) {
        ui_.setStatusText(QStringLiteral("   无法打开") + drive + QStringLiteral("：")
                          + drives_.openFailureText(currentDisk));
        // The tree page all the same, as a scan ends.
        ui_.setCurrentPage(1);
        ui_.closeScanProgress();
        return ScanOutcome::DriveNotOpened;
    }
    // Nothing to search: said at once, and the list stays in front.
    if (reader_.driveSectors() == 0) {
        const uint64_t bytes = reader_.driveHandle()->sizeBytes();
        ui_.setStatusText(QStringLiteral("   ") + drive
                          + (bytes == 0 ? QStringLiteral("是空的（0 字节），没有可以恢复的数据")
                                        : QStringLiteral("只有 %1 字节，不到一个扇区，没有可以恢复的数据").arg(bytes)));
        return ScanOutcome::EmptyDrive;
    }
    const bool partitionRow = text.startsWith(QLatin1String("disk"));
    const FileSystemKind found = partitionRow ? FileSystemAt(reader_, partitionStart) : FileSystemKind::None;
    if (found != FileSystemKind::None && found != FileSystemKind::Ntfs) {
        // A FAT or exFAT volume is whole and readable, just not by this
        // program: no search for an $MFT that is not there.
        scannedFileSystem = FileSystemName(found);
        ui_.setStatusText(QStringLiteral("   这个分区是 ") + scannedFileSystem
                          + QStringLiteral(" 文件系统，不是 NTFS：目前只能恢复 NTFS 分区的数据"));
        return ScanOutcome::NotNtfs;
    }

    ScanOutcome outcome = ScanOutcome::Scanned;
    ui_.showScanProgress();
    if (partitionRow) {
        volumesFrom = VolumesFrom::PartitionScan;
        const PartitionScanParts parts{mft_, treeBuilder_, sweepTables_, ui_, tree_};
        const PartitionScanResult result = ScanPartition(parts, text, partitionStart, partitionSectors);
        mftRecordTotal = result.mftRecordTotal;
        if (!result.mftFound && found == FileSystemKind::None) {
            // No NTFS boot sector and no $MFT anywhere the search looked.
            ui_.setStatusText(QStringLiteral("   没有找到 NTFS 的引导扇区和 MFT：这个分区不是 NTFS，或已损坏到无法重建目录"));
            outcome = ScanOutcome::NotNtfs;
        }
    } else if (text.startsWith(QStringLiteral("物理盘"))) {
        LostPartitionSearch search({ui_, reader_, mft_, treeBuilder_, tree_, drives_, partitionList, diskList,
                                    volumesFrom});
        search.SearchLostPartitions(currentDisk);
        if (mft_.ScannedVolumes.isEmpty()) {
            ui_.setStatusText(QStringLiteral("   没有找到 NTFS 分区：") + drive
                              + QStringLiteral("上找不到 NTFS 的引导扇区或 MFT"));
            outcome = ScanOutcome::NothingFound;
        }
    }

    // The tree page, even when nothing was found.
    ui_.setCurrentPage(1);
    ui_.closeScanProgress();
    return outcome;
}

} // namespace vexlo
