/*
 * Turns the 64-bit times kept in a file record into the access and modification pair a copy is
 * given. One attribute is located in the record, its bounds are checked, and both of its times are
 * converted; a second attribute is tried when the first yields nothing usable.
 */
#include "output/RecordTimes.h"

namespace vexlo {

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Where the two times lie in an attribute's content, and how much content
// they need.
struct TimeFields {
    uint32_t type;
    int64_t modified;
    int64_t accessed;
};
constexpr TimeFields kStandardInformation{AttributeType::StandardInformation, 8, 24};
constexpr TimeFields kFileName{AttributeType::FileName, 16, 32};

std::optional<KeptTimes> timesFrom(const Record& record, const TimeFields& fields)
{
    const ByteView view = record.view();
    AttributeWalkRule rule;
    rule.length32 = true;
    rule.maxSteps = 64;
    rule.lastOffset = view.size() - 1;
    const AttributeWalkResult found = FindAttribute(view, record.firstAttributeOffset(), fields.type, rule);
    // Byte 8 of the attribute is its non-resident flag; the offsets in TimeFields only hold for
    // content inside the record.
    if (!found.found() || view.u8(found.offset + 8) != 0)
        return std::nullopt;  // not there, or (damaged) not resident
    const int64_t content = residentContentOffset(view, found.offset);
    const int64_t length = residentContentLength(view, found.offset);
    // The access time lies last in both layouts, so this one bound covers the modification time
    // too: 24 + 8 = 32 bytes, or 32 + 8 = 40.
    if (content <= found.offset || length < fields.accessed + 8 || !view.fits(content, fields.accessed + 8))
        return std::nullopt;
    const std::optional<timespec> modified = FileTimeToTimespec(view.u64(content + fields.modified));
    const std::optional<timespec> accessed = FileTimeToTimespec(view.u64(content + fields.accessed));
    if (!modified || !accessed)
        return std::nullopt;
    KeptTimes kept;
    kept.times[0] = *accessed;
    kept.times[1] = *modified;
    return kept;
}

} // namespace

std::optional<timespec> FileTimeToTimespec(uint64_t fileTime)
{
    if (fileTime == 0 || fileTime > uint64_t(INT64_MAX))
        return std::nullopt;
    // Times before 1970 give negative seconds, yet the remainder stays positive as timespec wants:
    // a value of 1 becomes -11644473600 s and 100 ns.
    const int64_t seconds = int64_t(fileTime / kUnitsPerSecond) - kSecondsFrom1601To1970;
    if (seconds != static_cast<int64_t>(static_cast<time_t>(seconds)))
        return std::nullopt;
    timespec t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(fileTime % kUnitsPerSecond) * 100;
    return t;
}

std::optional<KeptTimes> TimesOfRecord(const Record& record)
{
    // Both times come from the same attribute, never one from each.
    if (std::optional<KeptTimes> kept = timesFrom(record, kStandardInformation))
        return kept;
    return timesFrom(record, kFileName);
}

} // namespace vexlo
