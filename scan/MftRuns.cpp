#include "scan/MftRuns.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace vexlo {

namespace {

// Windows keeps attribute lists below 256 KiB.
constexpr int64_t kMaxAttributeListBytes = 256 * 1024;

// Attribute-list entry fields.
constexpr int kEntryType = 0;
constexpr int kEntryLength = 4;
constexpr int kEntryNameLength = 6;
constexpr int kEntryLowestVcn = 8;
constexpr int kEntryRecord = 16;
constexpr int kEntryHeader = 24;

// The bytes of the $ATTRIBUTE_LIST at `offset` of `record`: its resident
// content, or its clusters up to its real size.
std::vector<uint8_t> attributeListBytes(const MftReader& mft, const Record& record, int64_t offset,
                                        int64_t partitionStartSector, int sectorsPerCluster)
{
    const ByteView view = record.view();
    std::vector<uint8_t> bytes;
    if (!view.fits(offset + 8, 1))
        return bytes;
    if (view.u8(offset + 8) == 0) {
        const int64_t content = residentContentOffset(view, offset);
        if (content < 0 || content >= view.size())
            return bytes;
        const int64_t length = std::min<int64_t>(residentContentLength(view, offset), view.size() - content);
        bytes.assign(record.bytes + content, record.bytes + content + length);
        return bytes;
    }
    if (!view.fits(offset + 48, 6))
        return bytes;
    const int64_t size = std::min<int64_t>(int64_t(view.u48(offset + 48)), kMaxAttributeListBytes);
    const RunList runs = mft.attributeRuns(record, offset, partitionStartSector, sectorsPerCluster);
    for (const Run& run : runs) {
        int64_t sectors = 0;
        if (int64_t(bytes.size()) >= size || !RunMath::runSectors(uint64_t(run.count), sectorsPerCluster, sectors)
            || run.startSector < 0 || run.startSector > std::numeric_limits<int64_t>::max() / 512)
            break;
        // A damaged run can claim more sectors than a byte count holds: only
        // what the list still needs is read.
        const int64_t left = size - int64_t(bytes.size());
        const int64_t want = std::min<int64_t>(std::min<int64_t>(sectors, left / 512 + 1) * 512, left);
        const size_t at = bytes.size();
        bytes.resize(at + size_t(want));
        mft.disk().read(run.startSector * 512, bytes.data() + at, size_t(want));
    }
    bytes.resize(size_t(std::min<int64_t>(int64_t(bytes.size()), size)));
    return bytes;
}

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
    const std::vector<uint8_t> bytes =
        attributeListBytes(mft, base, list.offset, partitionStartSector, sectorsPerCluster);
    const ByteView entries(bytes.data(), bytes.size());

    bool appended = false;
    QSet<QPair<uint32_t, quint64>> seen;
    for (int64_t entry = 0; entries.fits(entry, kEntryHeader);) {
        const int64_t length = entries.u16(entry + kEntryLength);
        if (length == 0)
            break;
        const uint32_t recordNumber = entries.u32(entry + kEntryRecord);
        const quint64 lowestVcn = entries.u64(entry + kEntryLowestVcn);
        const bool extent = entries.u32(entry + kEntryType) == AttributeType::Data
            && entries.u8(entry + kEntryNameLength) == 0 && recordNumber != base.headerNumber().value_or(0);
        entry += length;
        if (!extent || seen.contains({recordNumber, lowestVcn}))
            continue;
        seen.insert({recordNumber, lowestVcn});
        Record extension;
        if (!mft.readRecord(recordNumber, extension))
            break;
        const int64_t data = findDataExtent(extension, lowestVcn);
        if (data < 0 || !appendRuns(mft, extension, data, partitionStartSector, sectorsPerCluster))
            break;
        appended = true;
    }
    if (appended && mft.ScannedVolumes.size() > volumesBefore)
        mft.ScannedVolumes.last().mft = mft.MftRunList;
}

} // namespace vexlo
