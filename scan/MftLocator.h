#pragma once

#include "ntfs/MftReader.h"
#include "platform/UserInterface.h"

#include <cstdint>

namespace vexlo {

// The fixed numbers of the $MFT search. The search assumes the layout
// Windows gives a volume: 4 KiB clusters (8 sectors) and, on large volumes,
// the $MFT 3 GiB (6291456 sectors) from the partition start.
namespace MftSearch {
constexpr int64_t kProbeStepRecords = 100;     // the contiguity probe: one record every 100
constexpr int64_t kSearchStride = 99;          // sectors between two search reads
constexpr int kSearchProbes = 64559;           // reads of the search (about 3 GiB)
constexpr int kSearchRange = 64560;            // its progress range
constexpr int kProgressEvery = 100;            // progress and events when k mod 100 ...
constexpr int kProgressPhase = 55;             // ... is 55
constexpr int64_t kWindowsMftDistance = 6291456;
constexpr int kAssumedSectorsPerCluster = 8;
// The third record that confirms a candidate whose records 0 and 5 were
// found: record 11 ($Extend), 22 sectors after record 0.
constexpr uint32_t kConfirmRecord = 11;
} // namespace MftSearch

// Finds the $MFT of the partition starting at partitionStartSector when the
// boot sector or record 0 at mftSector cannot be used, and fills MftRunList:
//  1. the contiguity probe: records every 200 sectors after mftSector, as
//     long as they carry "FILE", give a single run { mftSector, n } of the
//     last multiple n of 100 records that passed (no ScannedVolumes entry);
//  2. otherwise a search of the first 3 GiB, one read every 99 sectors, for
//     a record from which record 0 can be placed: a candidate whose records
//     0, 5 and 11 are where they belong is decoded; one that holds only
//     records 0 to 3 is the $MFT mirror and leads, through the first
//     clusters of its records 1 and 0, to the $MFT; one with record 5 but no
//     record 0 is taken as an $MFT 3 GiB into a partition and probed there
//     (the probe only: the nested call never searches again).
// Returns the partition start that goes with what was found, or
// partitionStartSector with MftRunList left empty when nothing was.
// ScannedVolumes is emptied first. Status: "MFT不正常，快速获取簇流信息".
// `liveRecords`: the records of a valid $MFT at mftSector (a formatted
// volume's); a run the probe gives covers at least these.
// `endSector`: the first sector past the volume, when it is known (a
// partition of the table): nothing at or past it is read or taken, so the
// $MFT of the next partition is never found for this one. -1: the drive's
// end (a whole disk searched for lost volumes).
int64_t LocateMft(MftReader& mft, UserInterface& ui, int64_t partitionStartSector, int64_t mftSector,
                  int64_t liveRecords = 0, int64_t endSector = -1);

} // namespace vexlo
