/*
 * Works out where the clusters of a non-resident $DATA lie, as pieces in VCN order.
 * GatherDataLayout takes the sizes from the given attribute, finds the base record and asks its
 * attribute list for the stream's extents. findExtent then locates each extent in its record, and
 * appendRuns turns its runs into pieces and hands back the VCN where the next should begin.
 * Without a list that names this attribute and at least one more extent, the attribute's own runs
 * make up the whole layout. An extent that cannot be found marks the layout incomplete, but the
 * call still succeeds.
 */
#include "output/DataLayout.h"

#include "tree/AttributeList.h"

#include <algorithm>
#include <limits>

namespace vexlo {

namespace {

// Attribute header fields.
constexpr int kNonResident = 8;
// These offsets count from the start of the attribute, not of the record.
constexpr int kNameLength = 9;
constexpr int kNameOffset = 10;
constexpr int kFlags = 12;
// From here on the fields exist only in non-resident attributes; a resident one has other data at
// these bytes.
constexpr int kStartVcn = 16;
constexpr int kRunOffset = 32;
constexpr int kCompressionUnit = 34;
constexpr int kRealSize = 48;
// This field ends at byte 64, so a run offset below 64 would point into the header.
constexpr int kInitializedSize = 56;

// Appends the runs of the non-resident attribute at `offset` to `layout`,
// starting at VCN `vcn`. Returns the VCN after the last run.
int64_t appendRuns(const Record& record, int64_t offset, int64_t vcn, int64_t partitionStartSector,
                   int sectorsPerCluster, DataLayout& layout)
{
    const ByteView view = record.view();
    DataRunDecoder decoder(view, offset + view.u16(offset + kRunOffset));
    DataRun run;
    while (decoder.next(run)) {
        if (run.length == 0)
            continue;
        const int64_t clusters = static_cast<int64_t>(run.length);
        if (clusters > std::numeric_limits<int64_t>::max() - vcn)
            break;
        DataPiece piece;
        piece.clusters = clusters;
        // A sparse run keeps the default kHole but still counts its clusters, so the pieces after
        // it stay at their right VCN.
        if (!run.sparse) {
            int64_t sector = 0;
            // A cluster with no valid sector ends the list here. The returned VCN covers only the
            // pieces added, so a later extent shows the gap.
            if (!RunMath::clusterToSector(partitionStartSector, sectorsPerCluster, run.cluster, sector))
                break;
            piece.startSector = sector;
        }
        layout.pieces.push_back(piece);
        vcn += clusters;
    }
    return vcn;
}

} // namespace

namespace {

// The offset of the non-resident $DATA called `stream` (empty: the unnamed
// one) of `record` that starts at `vcn`.
int64_t findExtent(const Record& record, uint64_t vcn, const QString& stream)
{
    const ByteView view = record.view();
    int64_t found = -1;
    ForEachAttribute(record, [&](int64_t offset, uint32_t type) {
        // The name has to match as well, since one record can hold the VCN 0 extents of both the
        // unnamed stream and a named one.
        if (type == AttributeType::Data && view.u8(offset + kNonResident) == 1 && AttributeIsNamed(view, offset, stream)
            && view.fits(offset + kRealSize, 8) && view.u64(offset + kStartVcn) == vcn) {
            found = offset;
            // False stops the walk at the first match; with no match, found stays -1.
            return false;
        }
        return true;
    });
    return found;
}

void takeSizes(const ByteView& view, int64_t offset, DataLayout& layout)
{
    layout.realSize = view.u48(offset + kRealSize);
    // An initialized size of 9000 with a real size of 8192 becomes 8192.
    layout.initializedSize = std::min<uint64_t>(view.u64(offset + kInitializedSize), layout.realSize);
    layout.attributeFlags = view.u16(offset + kFlags);
    layout.compressionShift = view.u8(offset + kCompressionUnit);
}

} // namespace

int64_t DataLayout::clusterCount() const
{
    int64_t total = 0;
    // The sum stops at the largest int64_t instead of wrapping round to a negative count.
    for (const DataPiece& piece : pieces)
        if (__builtin_add_overflow(total, piece.clusters, &total))
            return std::numeric_limits<int64_t>::max();
    return total;
}

const DataPiece* DataLayout::lastOnDisk() const
{
    // The result points into pieces, so it holds only until that vector changes.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (!it->isHole())
            return &*it;
    return nullptr;
}

namespace {

// A name field (length, UTF-16 at `at`) is `wanted`: both empty, or the same
// characters (a name that reads as empty is nobody's).
bool nameIs(ByteView bytes, int64_t length, int64_t at, const QString& wanted)
{
    if (length == 0 || wanted.isEmpty())
        return length == 0 && wanted.isEmpty();
    return length == wanted.size() && bytes.utf16(at, length) == wanted;
}

} // namespace

bool AttributeIsNamed(ByteView record, int64_t attributeOffset, const QString& stream)
{
    // The length counts UTF-16 units, not bytes, and the name offset is relative to the attribute.
    return nameIs(record, record.u8(attributeOffset + kNameLength),
                  attributeOffset + record.u16(attributeOffset + kNameOffset), stream);
}

std::vector<ListedExtent> DataExtentsOfList(const QVector<AttributeListEntry>& list, const QString& stream)
{
    std::vector<ListedExtent> extents;
    for (const AttributeListEntry& entry : list) {
        if (entry.type == AttributeType::Data && entry.name == stream)
            extents.push_back({entry.startVcn, entry.record});
    }
    // Of two entries with equal VCNs the one listed first is tried first; the other is used only
    // if the first placed no clusters.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const ListedExtent& a, const ListedExtent& b) { return a.vcn < b.vcn; });
    return extents;
}

bool GatherDataLayout(const MftReader& mft, const Record& record, int64_t dataOffset,
                      int64_t partitionStartSector, int sectorsPerCluster, DataLayout& layout,
                      uint32_t baseRecord, const QString& stream)
{
    // A reused layout must not keep old pieces; after a false return it holds just the defaults.
    layout = DataLayout();
    const ByteView view = record.view();
    if (!view.fits(dataOffset + kInitializedSize, 8))
        return false;
    const uint16_t runOffset = view.u16(dataOffset + kRunOffset);
    if (runOffset < 64 || runOffset > 512)
        return false;
    takeSizes(view, dataOffset, layout);

    // The base record holds the attribute list; an extension record names
    // its base at 32.
    const uint32_t baseNumber = baseRecord != 0 ? baseRecord : view.u32(32) != 0 ? view.u32(32) : record.number;
    Record base;
    // Null means the base record could not be read: extents then stays empty and the attribute is
    // used alone. Pointing at base shows that base was filled.
    const Record* baseHolder = &record;
    if (baseNumber != record.number) {
        if (mft.readRecord(baseNumber, base))
            baseHolder = &base;
        else
            baseHolder = nullptr;
    }
    std::vector<ListedExtent> extents;
    if (baseHolder) {
        extents = DataExtentsOfList(ReadOwnAttributeList(mft, *baseHolder, partitionStartSector, sectorsPerCluster),
                                    stream);
    }
    // Only a list that names this very attribute among its extents is
    // followed; anything else keeps the attribute alone.
    const uint64_t ownVcn = view.u64(dataOffset + kStartVcn);
    const bool listed = std::any_of(extents.begin(), extents.end(), [&](const ListedExtent& e) {
        return e.record == record.number && e.vcn == ownVcn;
    });
    if (extents.size() < 2 || !listed) {
        appendRuns(record, dataOffset, 0, partitionStartSector, sectorsPerCluster, layout);
        return true;
    }

    // vcn is the first cluster not yet placed.
    int64_t vcn = 0;
    // NTFS keeps the sizes in the extent at VCN 0. If the given attribute starts later, its sizes
    // are replaced once that extent is found.
    bool sizesTaken = ownVcn == 0;
    for (const ListedExtent& extent : extents) {
        if (extent.vcn < static_cast<uint64_t>(vcn))
            continue;  // a second entry for clusters already placed
        // The extents are sorted, so the remaining ones are at least as large and the loop can
        // end.
        if (extent.vcn > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            break;
        Record other;
        // Records already in memory are used again; only others are read, and other lasts for this
        // one pass.
        const Record* holder = nullptr;
        if (extent.record == record.number)
            holder = &record;
        else if (baseHolder == &base && extent.record == base.number)
            holder = &base;
        else if (mft.readRecord(extent.record, other))
            holder = &other;
        const int64_t offset = holder ? findExtent(*holder, extent.vcn, stream) : -1;
        if (offset < 0 || holder->view().u16(offset + kRunOffset) < 64) {
            // No piece is added yet: the next extent found fills the gap. If none follows, the
            // pieces simply end early.
            layout.incomplete = true;
            continue;
        }
        // If pieces reach VCN 100 and this extent starts at 150, a missing piece of 50 clusters
        // goes in first.
        if (extent.vcn > static_cast<uint64_t>(vcn)) {
            // Clusters no extent describes: zeros, and the file is incomplete.
            layout.pieces.push_back({static_cast<int64_t>(extent.vcn) - vcn, Run::kHole, true});
            layout.incomplete = true;
            vcn = static_cast<int64_t>(extent.vcn);
        }
        if (extent.vcn == 0 && !sizesTaken) {
            takeSizes(holder->view(), offset, layout);
            sizesTaken = true;
        }
        vcn = appendRuns(*holder, offset, vcn, partitionStartSector, sectorsPerCluster, layout);
    }
    return true;
}

} // namespace vexlo
