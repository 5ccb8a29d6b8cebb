#pragma once

#include "ntfs/MftReader.h"

namespace vexlo {

// A quick format writes a new, short $MFT where the old one began; once the
// new volume is written to, its scan is a normal one, and the old table's
// later records still lie right after the new table, each at the place its
// number says. When the live $MFT is one run, this counts them (up to the
// last one found before 64 places without one, and no further than the
// volume's end, `endSector`, or the drive's when that is -1), appends them to MftRunList as one more run and sets
// mft.formerRecords (also in the volume's last ScannedVolumes entry), so the
// sweep shows them as deleted files.
void AppendFormerRecords(MftReader& mft, int64_t endSector = -1);

} // namespace vexlo
