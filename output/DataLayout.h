#pragma once

#include "ntfs/MftReader.h"
#include "ntfs/RunList.h"
#include "tree/AttributeList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vexlo {

// Where the clusters of a file's unnamed $DATA lie, gathered from every
// extent (the base record and the extension records its attribute list
// names), in VCN order from VCN 0.
struct DataPiece {
    int64_t clusters = 0;
    int64_t startSector = Run::kHole;  // absolute; kHole: reads as zeros
    bool missing = false;              // an extent that could not be read (zeros too)
    bool isHole() const { return startSector == Run::kHole; }
};

struct DataLayout {
    std::vector<DataPiece> pieces;
    uint64_t realSize = 0;         // bytes 48-53 of the extent at VCN 0
    uint64_t initializedSize = 0;  // bytes 56-63, never above realSize
    uint16_t attributeFlags = 0;   // bytes 12-13: 0x0001 compressed, 0x8000 sparse
    int compressionShift = 0;      // byte 34: log2 of the clusters of a compression unit
    bool incomplete = false;       // an extent is missing (its clusters read as zeros)

    int64_t clusterCount() const;
    // The last piece that lies on the disk, or nullptr.
    const DataPiece* lastOnDisk() const;
    bool compressed() const { return (attributeFlags & 0x0001) != 0 && compressionShift > 0; }
};

// The layout of the non-resident $DATA at `dataOffset` of `record` (accepted
// and fixed up). When the file's base record has an $ATTRIBUTE_LIST that
// names several unnamed $DATA extents, every extent is read and placed by its
// starting VCN; otherwise the one attribute gives it all. Sparse runs become
// holes. `baseRecord`, when not 0, names the base record (otherwise the
// record's own base reference does). False when the attribute's run offset
// lies outside 64…512. `stream` names a named $DATA to gather instead of
// the unnamed one (the attribute at `dataOffset` is then that stream's).
bool GatherDataLayout(const MftReader& mft, const Record& record, int64_t dataOffset,
                      int64_t partitionStartSector, int sectorsPerCluster, DataLayout& layout,
                      uint32_t baseRecord = 0, const QString& stream = QString());

// The $DATA extents of `stream` (empty: the unnamed $DATA) an attribute list
// names: (starting VCN, record number), in VCN order (stable for equal VCNs).
struct ListedExtent {
    uint64_t vcn = 0;
    uint32_t record = 0;
};
std::vector<ListedExtent> DataExtentsOfList(const QVector<AttributeListEntry>& list,
                                           const QString& stream = QString());

// Whether the attribute at `attributeOffset` is called `stream` (empty: has
// no name).
bool AttributeIsNamed(ByteView record, int64_t attributeOffset, const QString& stream);

// Every attribute of a record, in order, by 4-byte lengths: visit(offset,
// type) until it returns false. Stops at the end marker, a length of 0 or
// below 24, or anything leaving the record.
template <typename Visit>
void ForEachAttribute(const Record& record, Visit visit)
{
    const ByteView view = record.view();
    int64_t offset = record.firstAttributeOffset();
    for (int steps = 0; steps < 128 && view.fits(offset, 8); ++steps) {
        const uint32_t type = view.u32(offset);
        if (type == AttributeType::End)
            return;
        const int64_t length = view.u32(offset + 4);
        if (length < 24 || !view.fits(offset, length))
            return;
        if (!visit(offset, type))
            return;
        offset += length;
    }
}

} // namespace vexlo
