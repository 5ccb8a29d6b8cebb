#pragma once

#include "ntfs/MftReader.h"
#include "platform/UserInterface.h"
#include "tree/RecordTable.h"
#include "tree/TreeBuilder.h"
#include "tree/RecoveryTree.h"

#include <QString>

#include <cstdint>


namespace vexlo {

// The parts of the session a partition scan works with.
struct PartitionScanParts {
    MftReader& mft;
    TreeBuilder& builder;
    SweepTables& sweepTables;
    UserInterface& ui;
    RecoveryTree& tree;
};

struct PartitionScanResult {
    RowId partitionRow;
    QString kind;                // ScanKind::Deleted, Formatted or Repaired
    bool mftFound = false;       // false: no $MFT, nothing listed under the row
    int mftRecordTotal = 0;      // records of the $MFT found through record 0 (progress range)
};

// The status texts of a scan.
namespace ScanStatus {
inline const QString QuickScan = QStringLiteral("是NTFS分区,执行快速扫描");
inline const QString MftNormal = QStringLiteral("MFT正常");
inline const QString Rebuilt = QStringLiteral("数据重建完毕，请勾选要恢复的数据");
inline const QString NoMftFound = QStringLiteral("没有找到MFT，无法重建目录");
} // namespace ScanStatus

// The caption of a partition row: the row text's characters 7-8 (the drive
// letter and colon), or when they are blank its characters 10-19.
QString PartitionCaption(const QString& rowText);

// Scans the partition of disk-list row `rowText` that starts at
// partitionStartSector on the drive open in parts.mft: appends its row to the
// model, chooses the kind, finds the $MFT (by search when the boot sector or
// record 0 cannot be used), lists the root and, on a normal scan, sweeps the
// deleted files:
//  "删" boot sector and record 0 valid, an $MFT that holds a record a user
//       made (in use or deleted; always so past 256 records): the root
//       directory, then SweepDeletedRecords;
//  "格" the same with an $MFT of only what formatting made (a fresh format
//       over older data): LocateMft from the $MFT's place, its probe
//       covering every record of that $MFT, then BuildRootFromMft;
//  "修" boot sector not NTFS (then the $MFT is looked for 3 GiB in, with 4 KiB
//       clusters), or record 0 not valid: LocateMft, then the root directory.
// When no $MFT is found the row keeps its columns, nothing is listed under
// it and the status says so.
// `partitionSectors` is the partition's length in the table: every search
// stays inside it (-1 when unknown: up to the drive's end).
PartitionScanResult ScanPartition(const PartitionScanParts& parts, const QString& rowText,
                                  int64_t partitionStartSector, int64_t partitionSectors = -1);

} // namespace vexlo
