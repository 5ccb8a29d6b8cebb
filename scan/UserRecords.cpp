#include "scan/UserRecords.h"

#include <QHash>

namespace vexlo {

namespace {

constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kExtendRecord = 11;
constexpr uint32_t kFirstUserRecord = 16;
// Deeper than any folder the system makes below $Extend ($RmMetadata/$Txf/...).
constexpr int kMaxChain = 64;

struct NamedRecord {
    uint32_t parent = 0;
    QString name;
};

// The parent and name of an accepted base record with a $FILE_NAME.
bool takeName(uint8_t* bytes, int recordSize, uint32_t position, NamedRecord& out)
{
    if (!IsValidFileRecord(bytes, position, recordSize))
        return false;
    ApplyRecordFixups(bytes, recordSize);
    const ByteView view(bytes, size_t(recordSize));
    if ((view.u64(32) & 0xFFFFFFFFFFFFull) != 0)
        return false;  // an extension record: its base is what counts
    const AttributeWalkResult name =
        FindAttribute(view, view.u16(20), AttributeType::FileName, AttributeWalkRule());
    if (!name.found())
        return false;
    const int64_t content = residentContentOffset(view, name.offset);
    if (content < 0 || !view.fits(content + FileNameField::Parent, 4))
        return false;
    out.parent = view.u32(content + FileNameField::Parent);
    out.name = takeFileName(view, name.offset);
    return true;
}

// True when the record's folder chain reaches what the system makes.
bool madeBySystem(const QHash<uint32_t, NamedRecord>& named, uint32_t record)
{
    for (int step = 0; step < kMaxChain; ++step) {
        if (record < kFirstUserRecord)
            return true;
        const NamedRecord entry = named.value(record);
        if (entry.parent == kExtendRecord)
            return true;
        if (entry.parent == kRootRecord)
            return entry.name == QLatin1String("System Volume Information");
        if (!named.contains(entry.parent))
            return false;  // a folder the table no longer names: a user's
        record = entry.parent;
    }
    return false;
}

} // namespace

bool HoldsUserRecords(const MftReader& mft, int64_t records)
{
    QHash<uint32_t, NamedRecord> named;
    mft.forEachRecord(0, records, [&](uint32_t position, uint8_t* bytes) {
        NamedRecord entry;
        if (takeName(bytes, mft.recordSize, position, entry))
            named.insert(position, entry);
    });
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (it.key() >= kFirstUserRecord && !madeBySystem(named, it.key()))
            return true;
    return false;
}

} // namespace vexlo
