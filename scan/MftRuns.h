#pragma once

#include "ntfs/MftReader.h"

#include <cstdint>

namespace vexlo {

// The $MFT's runs from its record 0 at recordSector, into MftRunList: what
// DecodeDataRuns does in MFT mode, and more for a large, fragmented $MFT.
// Such an $MFT keeps its later extents in extension records named by an
// $ATTRIBUTE_LIST in record 0; their runs are appended in list order, each
// extension record located through the runs found so far, so records beyond
// the first extent can be located, listed and swept. The first extent that
// cannot be read ends the list (the records after it would be misnumbered).
// The ScannedVolumes entry DecodeDataRuns made gets the whole list.
void DecodeMftRuns(MftReader& mft, int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster);

} // namespace vexlo
