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

// Partitions of 16384 sectors (8 MiB) or fewer are neither kept nor shown,
// unless their first sector is an NTFS, FAT or exFAT boot sector.
constexpr int64_t kSmallestListedPartition = 16384;

// A partition as the table walk finds it, before the size rule.
struct FoundPartition {
    int64_t startSector = 0;
    int64_t sectorCount = 0;
    bool wholeDrive = false;  // no table: sector 0 is an NTFS boot sector
};

// Walks the partition table of the drive open in `reader`: the master boot
// record with its extended chains, or the GUID table when the first entry's
// type is 0xEE. The GUID walk reads the header at LBA 1 (where the entries
// lie, how many, how long), or the backup header in the drive's last LBA
// when the primary fails its CRC32. Unused entries (zero type) are passed
// over, not taken as the end. Without either header, 128 entries of 128
// bytes at LBA 2, up to the first entry without a first sector. A GUID
// partition's count is last - first + 1. A drive whose sector 0
// is an NTFS boot sector has no table: it is one volume at sector 0.
// Entries that start beyond the drive's end are left out. Calls `found` in
// table order, with starts and counts in 512-byte sectors (LBAs of a
// 4096-byte-sector drive, see LogicalSectorSize, are converted). Returns
// false when sector 0 lacks 55 AA. The extended chain is bounded (visited
// set), the GUID array to 4096 entries and 1 MiB.
bool WalkPartitionTable(const DiskReader& reader, uint32_t* diskSignature,
                        const std::function<void(const FoundPartition&)>& found);

// How far, in 512-byte sectors, the drive's table says its volumes reach:
// the largest end of a partition, also of one past the drive's end (a
// whole-drive volume by its boot sector's size). More than the drive holds
// when it is an image cut short; 0 without a table.
int64_t ClaimedDriveSectors(const DiskReader& reader);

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
