#pragma once

#include "ntfs/MftReader.h"
#include "platform/UserInterface.h"
#include "tree/RecordTable.h"
#include "tree/RecoveryTree.h"

#include <cstdint>

namespace vexlo {

// Puts recycled files back where they came from, in the tree: for every pair
// of a "$R" data record and a "$I" information record the sweep collected
// (the names match once "$R" becomes "$I"), the path recorded in the "$I"
// file (either format) is rebuilt folder by folder under "删除过的文件"
// (entry 5's row of the table), ending in a row with the file's former name.
// Every row made carries the data record's number, folders included, so a
// copy of the row brings back the file under its old name. Folders already
// there are reused. Nothing happens without the deleted-files row.
//
// The MFT reader gives whole recycled paths (RecycledPath::WholePath) while
// this runs.
void RepairPaths(MftReader& mft, RecoveryTree& tree, UserInterface& ui, const SweepTables& tables);

} // namespace vexlo
