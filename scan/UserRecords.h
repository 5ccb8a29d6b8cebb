#pragma once

#include "ntfs/MftReader.h"

#include <cstdint>

namespace vexlo {

// Whether the $MFT being shown holds any record a user made: a base record,
// in use or deleted, past the system files (0-15), with a $FILE_NAME, and
// not below $Extend (11) or "System Volume Information" (both made by the
// system on a fresh volume). A stick whose every photo was deleted still
// holds the photos' records. Reads every record of the $MFT (`records` of
// them) once; stops at the first user record.
bool HoldsUserRecords(const MftReader& mft, int64_t records);

} // namespace vexlo
