/*
 * Builds the $MFT's run list in two stages: DecodeDataRuns supplies the runs reachable from record
 * 0, then that record's attribute list leads to extents held in other records. MftRunList is both
 * output and input of the second stage, so extents must be appended in order before a later
 * extension record is read.
 */
#include "scan/MftRuns.h"

#include "tree/AttributeList.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace vexlo {

namespace {

// The unnamed $DATA extent of `record` that starts at `lowestVcn`; -1 when none.
int64_t findDataExtent(const Record& record, uint64_t lowestVcn)
{
    const ByteView view = record.view();
    int64_t offset = record.firstAttributeOffset();
    for (int steps = 0; steps < 64 && view.fits(offset, 8); ++steps) {
        const uint32_t type = view.u32(offset);
        const int64_t length = view.u32(offset + 4);
        if (type == AttributeType::End || length == 0)
            return -1;
        // Byte 8 is the non-resident flag, byte 9 the name length and offset 16 the extent's first
        // VCN, so named streams and other extents in the record are passed over.
        if (type == AttributeType::Data && view.u8(offset + 8) != 0 && view.u8(offset + 9) == 0
            && view.fits(offset + 16, 8) && view.u64(offset + 16) == lowestVcn)
            return offset;
        offset += length;
    }
    return -1;
}

// Appends the runs of the non-resident attribute at `offset` to MftRunList,
// in records. False when the attribute yields none.
bool appendRuns(MftReader& mft, const Record& record, int64_t offset, int64_t partitionStartSector,
                int sectorsPerCluster)
{
    const ByteView view = record.view();
    if (!view.fits(offset + 32, 2))
        return false;
    DataRunDecoder decoder(view, offset + view.u16(offset + 32));
    DataRun run;
    bool any = false;
    // With 512-byte sectors a 1024-byte record gives 2; max keeps the divisor from being 0 when a
    // record is smaller than a sector.
    const int64_t sectorsPerRecord = std::max(1, mft.recordSize / DiskReader::kSectorSize);
    while (decoder.next(run) && !run.sparse) {
        int64_t startSector = 0, sectors = 0;
        if (!RunMath::clusterToSector(partitionStartSector, sectorsPerCluster, run.cluster, startSector)
            || !RunMath::runSectors(run.length, sectorsPerCluster, sectors)
            || sectors / sectorsPerRecord > std::numeric_limits<int32_t>::max())
            break;
        mft.MftRunList.append({startSector, sectors});
        any = true;
    }
    return any;
}

} // namespace

void DecodeMftRuns(MftReader& mft, int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster)
{
    const int volumesBefore = mft.ScannedVolumes.size();
    mft.DecodeDataRuns(partitionStartSector, recordSector, sectorsPerCluster);
    if (mft.fileMode() || mft.MftRunList.isEmpty())
        return;

    Record base;
    if (!mft.readRecordAt(recordSector, base))
        return;
    const AttributeWalkResult list =
        FindAttribute(base.view(), base.firstAttributeOffset(), AttributeType::AttributeList, AttributeWalkRule());
    if (!list.found())
        return;

    bool appended = false;
    QSet<QPair<uint32_t, quint64>> seen;
    for (const AttributeListEntry& entry :
         ReadAttributeList(mft, base, list.offset, partitionStartSector, sectorsPerCluster)) {
        const uint32_t recordNumber = entry.record;
        const quint64 lowestVcn = entry.startVcn;
        // Entries naming the base record are left out because DecodeDataRuns has already handled
        // it; appending its runs twice would shift every later record number.
        const bool extent = entry.type == AttributeType::Data && entry.name.isEmpty()
            && recordNumber != base.headerNumber().value_or(0);
        if (!extent || seen.contains({recordNumber, lowestVcn}))
            continue;
        // The key includes the VCN, so one extension record can supply several extents while a
        // repeated entry adds nothing.
        seen.insert({recordNumber, lowestVcn});
        Record extension;
        if (!mft.readRecord(recordNumber, extension))
            break;
        const int64_t data = findDataExtent(extension, lowestVcn);
        if (data < 0 || !appendRuns(mft, extension, data, partitionStartSector, sectorsPerCluster))
            break;
        appended = true;
    }
    // The last entry belongs to this volume only if DecodeDataRuns added one; without the count
    // check an earlier volume's runs could be overwritten.
    if (appended && mft.ScannedVolumes.size() > volumesBefore)
        mft.ScannedVolumes.last().mft = mft.MftRunList;
}

} // namespace vexlo
