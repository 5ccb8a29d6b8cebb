#pragma once

#include "ntfs/MftReader.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace vexlo {

// One entry of an $ATTRIBUTE_LIST: which record holds which attribute.
struct AttributeListEntry {
    uint32_t type = 0;
    uint32_t record = 0;     // low 32 bits of the reference of the record that holds it
    uint64_t startVcn = 0;   // first cluster of the extent it holds (non-resident attributes)
    QString name;            // the attribute's name ("" for the unnamed $DATA, "$I30" for indexes)
};

// The largest list read. NTFS keeps attribute lists below 256 KiB; a length
// above that is damage, and only its first 256 KiB are looked at.
constexpr int64_t kMaxAttributeListBytes = 256 * 1024;

// The entries of the $ATTRIBUTE_LIST attribute at `attributeOffset` of
// `record`: its resident content, or its non-resident data read by its runs
// up to its real size. The walk ends at an entry of type 0 or length 0, or
// where an entry no longer lies in the list.
QVector<AttributeListEntry> ReadAttributeList(const MftReader& mft, const Record& record, int64_t attributeOffset,
                                              int64_t partitionStartSector, int sectorsPerCluster);

// The entries of the $ATTRIBUTE_LIST `record` itself holds (the first its
// attributes name, walked by their 4-byte lengths); empty when it has none.
QVector<AttributeListEntry> ReadOwnAttributeList(const MftReader& mft, const Record& record,
                                                 int64_t partitionStartSector, int sectorsPerCluster);

// The entries of a list already in memory (the walk above, for tests).
QVector<AttributeListEntry> AttributeListEntries(ByteView list);

} // namespace vexlo
