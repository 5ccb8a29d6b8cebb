/*
 * Finds the $MFT record size from the disk alone, one sector buffer holding first the boot sector
 * and then, when that is not NTFS, the first sector of the $MFT.
 */
#include "ntfs/RecordSize.h"

#include "ntfs/BootSector.h"
#include "ntfs/ByteView.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RunList.h"

namespace vexlo {

int VolumeRecordSize(const DiskReader& disk, int64_t partitionStartSector, int64_t mftStartSector)
{
    uint8_t sector[DiskReader::kSectorSize];
    disk.ReadSectorAt(partitionStartSector, sector);
    if (IsNtfsBootSector(sector))
        return BootSector::mftRecordBytes(sector);
    disk.ReadSectorAt(mftStartSector, sector);
    const ByteView record(sector, sizeof sector);
    const uint32_t allocated = record.u32(28);
    // The range is tested before the check value because passesCheckValue judges the update
    // sequence by this size: 1024 needs a count of 3.
    if (RecordTest::hasFileSignature(sector) && allocated >= 512 && allocated <= Record::kMaxSize
        && allocated % 512 == 0 && RecordTest::passesCheckValue(sector, int(allocated)))
        return int(allocated);
    return kDefaultMftRecordSize;
}

} // namespace vexlo
