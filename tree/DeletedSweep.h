#pragma once

#include "ntfs/MftReader.h"
#include "ntfs/VolumeLocation.h"
#include "platform/UserInterface.h"
#include "tree/RecordTable.h"
#include "tree/RecoveryTree.h"

#include <cstdint>


namespace vexlo {

// Deleted files are in no directory index any more, so listing directories
// never finds them. The sweep reads every record of the $MFT into the
// per-record table and hangs every deleted file and folder that still has a
// name under "删除过的文件" with the folders above it, or under
// "丢失路径的目录" when its folder chain is broken. It also collects the
// recycle bin's "$R"/"$I" records and ends with the path repair.
//
// T, the bound of the record numbers taken, is what the runs of MftRunList
// hold inside the drive, capped by the $MFT's own size and by what the drive
// can hold at all. The table itself grows with the records that are
// accepted, never to T up front. With five records or fewer there is no root
// to hang anything on, and the sweep stops after emptying the tables.
void SweepDeletedRecords(MftReader& mft, UserInterface& ui, SweepTables& tables, RecoveryTree& tree,
                         const VolumeLocation& volume);

// The root level of a formatted volume, rebuilt from a searched $MFT: every
// record whose $FILE_NAME names the root (record 5) as parent, files (also
// deleted ones) and folders in use, directly under volumeRow. The folders
// stay "N" and are listed from their own indexes when opened.
void BuildRootFromMft(const MftReader& mft, RecoveryTree& tree, UserInterface& ui, RowId volumeRow);

// T: the number of table entries a sweep of the current MftRunList makes
// (see above). 0 when the list is empty.
int64_t SweepTableSize(const MftReader& mft);

} // namespace vexlo
