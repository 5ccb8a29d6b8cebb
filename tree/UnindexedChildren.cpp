/*
 * Collects (folder, child) record pairs and finds the name by which a child belongs to a folder.
 * Pairs are appended as they come and sorted by a later lookup if needed, so childrenOf can
 * reorder the store although it is const, and concurrent lookups need outside locking. A noted
 * pair is only a candidate: UnindexedEntryName reads the record and checks it.
 */
#include "tree/UnindexedChildren.h"

#include "ntfs/MftReader.h"

#include <algorithm>

namespace vexlo {

namespace {
constexpr int kBaseReference = 32;
constexpr uint64_t kRecordMask = (uint64_t(1) << 48) - 1;
// The smallest attribute header: a shorter length is damage and ends the walk.
constexpr int64_t kMinAttributeLength = 24;
} // namespace

void LiveRecordsByFolder::clear()
{
    pairs_.clear();
    // clear() alone keeps the capacity, which at kMaxRecords pairs of 8 bytes is 128 MiB.
    pairs_.shrink_to_fit();
    sorted_ = true;
    partitionStartSector = -1;
}

void LiveRecordsByFolder::note(uint32_t folder, uint32_t child)
{
    if (pairs_.size() >= kMaxRecords)
        return;
    if (!pairs_.empty() && pairs_.back().first > folder)
        sorted_ = false;
    pairs_.emplace_back(folder, child);
}

std::vector<uint32_t> LiveRecordsByFolder::childrenOf(uint32_t folder) const
{
    if (!sorted_) {
        std::sort(pairs_.begin(), pairs_.end());
        sorted_ = true;
    }
    std::vector<uint32_t> children;
    // Zero is the lowest child number, so searching for (5, 0) lands on the first pair of folder
    // 5. With none noted it lands on a higher folder or the end, and the result is empty.
    auto at = std::lower_bound(pairs_.begin(), pairs_.end(), std::make_pair(folder, uint32_t(0)));
    for (; at != pairs_.end() && at->first == folder; ++at)
        children.push_back(at->second);
    return children;
}

std::optional<QString> UnindexedEntryName(const MftReader& mft, uint32_t child, uint32_t folder,
                                          uint16_t folderSequence)
{
    Record record;
    if (!mft.readRecord(child, record))
        return std::nullopt;
    const ByteView view = record.view();
    if ((record.flags() & 1) == 0 || view.u64(kBaseReference) != 0)
        return std::nullopt;
    // Every attribute up to the end marker: a file with several names (hard
    // links) is in this folder under the name that names it.
    for (int64_t at = record.firstAttributeOffset(); view.fits(at, 8);) {
        const uint32_t type = view.u32(at);
        const int64_t length = view.u32(at + 4);
        if (type == AttributeType::End || length < kMinAttributeLength)
            break;
        if (type == AttributeType::FileName && view.u8(at + 8) == 0) {
            const int64_t content = residentContentOffset(view, at);
            if (view.fits(content, FileNameField::Name + 2)
                && view.u8(content + FileNameField::NameSpace) != FileNameField::DosNameSpace) {
                // The low 48 bits are the record number and the high 16 the sequence:
                // 0x0003000000000005 is record 5, sequence 3. A sequence of 0 matches whatever the
                // folder has.
                const uint64_t parent = view.u64(content + FileNameField::Parent);
                const uint16_t sequence = uint16_t(parent >> 48);
                if ((parent & kRecordMask) == folder && (sequence == 0 || sequence == folderSequence))
                    return fileNameAt(view, content);
            }
        }
        at += length;
    }
    return std::nullopt;
}

} // namespace vexlo
