#pragma once

#include "disk/DiskReader.h"
#include "disk/PartitionTypes.h"
#include "platform/DriveTable.h"
#include "platform/MountTable.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

namespace vexlo {

// Partitions of 16384 sectors (8 MiB) or fewer are neither kept nor shown.
constexpr int64_t kSmallestListedPartition = 16384;

// A partition as the table walk finds it, before the size rule.
struct FoundPartition {
    int64_t startSector = 0;
    int64_t sectorCount = 0;
    bool wholeDrive = false;  // no table: sector 0 is an NTFS boot sector
};

// Walks the partition table of the drive open in `reader`: the master boot
// record with its extended chains, or the GUID entries 0 to 127 when the
// first entry's type is 0xEE (a GUID partition's count is last - first + 1).
// A drive whose sector 0 is an NTFS boot sector has no table: it is one
// volume at sector 0. Entries that start beyond the drive's end are left
// out. Calls `found` in table order, with starts and counts in 512-byte
// sectors (LBAs of a 4096-byte-sector drive, see LogicalSectorSize, are
// converted). Returns false when sector 0 lacks
// 55 AA. The extended chain is bounded (visited set).
bool WalkPartitionTable(const DiskReader& reader, uint32_t* diskSignature,
                        const std::function<void(const FoundPartition&)>& found);

// The row texts. Disk text enters in one pass (no chained arg on it).
// "disk%1:%2%3 %4" + 151 blanks + "-" + sector count.
QString PartitionRowText(int diskNumber, const QString& letter, const QString& label, int64_t sectorCount);
// "物理盘%1 %2" with the size text of the drive's bytes.
QString DiskRowText(int diskNumber, uint64_t sizeBytes);

// What one refresh produces.
struct DiskListing {
    QVector<PartitionEntry> partitionList;
    QVector<DiskEntry> diskList;
    QString assignedLetters;    // the letters the rows got, "(C:)(E:)"
    QStringList diskRows;       // partition rows, then physical-drive rows
    int drivesOpened = 0;       // drives that could be opened at all
};

// The refresh walk over drives 0 to 19 of `drives` (already refreshed), with
// handles of its own: it never touches the session's open drive. A partition
// row shows a letter only while that very partition is mounted
// (LetterOfPartition): what else is mounted never changes a row.
DiskListing ListDisks(const DriveTable& drives, const MountTable& mounts);

} // namespace vexlo
