/*
 * Turns an attribute list, held in the record or spread over clusters, into a vector of entries.
 * ReadOwnAttributeList finds the attribute in a record and hands its offset to ReadAttributeList,
 * which gathers the bytes into one view and leaves the parsing to AttributeListEntries. Errors are
 * not reported: unreadable data gives an empty or shortened result, so a caller cannot tell a
 * missing list from a damaged one.
 */
#include "tree/AttributeList.h"

#include <algorithm>
#include <vector>

namespace vexlo {

namespace {
// Entry fields (offsets from the entry's start).
constexpr int kType = 0;
constexpr int kLength = 4;
constexpr int kNameLength = 6;
constexpr int kNameOffset = 7;
constexpr int kStartVcn = 8;
constexpr int kReference = 16;
// Every fixed field ends within these 24 bytes (the 8-byte reference fills 16 to 23), so one
// bounds check per entry covers them.
constexpr int kHeaderSize = 24;
} // namespace

QVector<AttributeListEntry> AttributeListEntries(ByteView list)
{
    QVector<AttributeListEntry> entries;
    for (int64_t at = 0; list.fits(at, kHeaderSize);) {
        const uint32_t type = list.u32(at + kType);
        const int64_t length = list.u16(at + kLength);
        if (type == 0 || length == 0)
            break;
        AttributeListEntry entry;
        entry.type = type;
        entry.record = list.u32(at + kReference);
        entry.startVcn = list.u64(at + kStartVcn);
        entry.name = list.utf16(at + list.u8(at + kNameOffset), list.u8(at + kNameLength));
        entries.append(entry);
        at += length;
    }
    return entries;
}

QVector<AttributeListEntry> ReadAttributeList(const MftReader& mft, const Record& record, int64_t attributeOffset,
                                              int64_t partitionStartSector, int sectorsPerCluster)
{
    const ByteView view = record.view();
    if (!view.fits(attributeOffset + 8, 1))
        return {};
    if (view.u8(attributeOffset + 8) == 0) {
        const int64_t content = residentContentOffset(view, attributeOffset);
        if (content < 0 || content >= view.size())
            return {};
        // A damaged length is cut at the record's end: content at 900 in a 1024-byte record gives
        // at most 124 bytes.
        const int64_t length = std::min<int64_t>(residentContentLength(view, attributeOffset), view.size() - content);
        return AttributeListEntries(ByteView(record.bytes + content, static_cast<size_t>(length)));
    }

    if (!view.fits(attributeOffset + 48, 8))
        return {};
    // Compared unsigned, so a huge size on disk becomes the cap instead of a negative number,
    // before any memory is taken.
    const int64_t size = static_cast<int64_t>(std::min<uint64_t>(view.u64(attributeOffset + 48), kMaxAttributeListBytes));
    std::vector<uint8_t> list(static_cast<size_t>(size));
    int64_t filled = 0;
    for (const Run& run : mft.attributeRuns(record, attributeOffset, partitionStartSector, sectorsPerCluster)) {
        if (filled >= size)
            break;
        int64_t sectors = 0;
        // The divisions keep the byte products below from overflowing. A bad run ends the read
        // instead of being skipped, since later bytes would then land at the wrong place in the
        // list.
        if (run.count <= 0 || !RunMath::runSectors(static_cast<uint64_t>(run.count), sectorsPerCluster, sectors)
            || run.startSector < 0 || run.startSector > INT64_MAX / DiskReader::kSectorSize
            || sectors > INT64_MAX / DiskReader::kSectorSize)
            break;
        const int64_t want = std::min(sectors * DiskReader::kSectorSize, size - filled);
        if (mft.disk().read(run.startSector * DiskReader::kSectorSize, list.data() + filled, static_cast<size_t>(want)) == 0)
            break;
        filled += want;
    }
    return AttributeListEntries(ByteView(list.data(), static_cast<size_t>(filled)));
}

QVector<AttributeListEntry> ReadOwnAttributeList(const MftReader& mft, const Record& record,
                                                 int64_t partitionStartSector, int sectorsPerCluster)
{
    AttributeWalkRule rule;
    rule.length32 = true;
    rule.maxSteps = 128;
    const AttributeWalkResult list =
        FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::AttributeList, rule);
    if (!list.found())
        return {};
    return ReadAttributeList(mft, record, list.offset, partitionStartSector, sectorsPerCluster);
}

} // namespace vexlo
