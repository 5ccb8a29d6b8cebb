/*
 * Fetches the two raw times from $FILE_NAME content and turns raw times into date text. The values
 * stay unshifted until text is made, so the display offset is added once.
 */
#include "tree/FileNameTimes.h"

#include "platform/FileTime.h"
#include "tree/TreeRows.h"

namespace vexlo {

namespace {
bool displayTime(uint64_t fileTime, SystemTime& out)
{
    uint64_t shifted = 0;
    // Without this check a value close to 2^64 would wrap round and show as the first day of 1601.
    if (__builtin_add_overflow(fileTime, kDisplayClockOffset, &shifted))
        return false;
    return FileTimeToSystemTime(shifted, &out);
}
} // namespace

QString CreationTimeText(uint64_t fileTime)
{
    SystemTime t;
    if (!displayTime(fileTime, t))
        return QString();
    return CreationDateText(t.year, t.month, t.day);
}

QString LastAccessTimeText(uint64_t fileTime)
{
    SystemTime t;
    if (!displayTime(fileTime, t))
        return QString();
    return LastAccessText(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

} // namespace vexlo

#include "ntfs/MftRecord.h"

namespace vexlo {

FileNameTimes ReadFileNameTimes(ByteView record, int64_t content)
{
    FileNameTimes times;
    if (content < 0)
        return times;
    // Each time has its own bounds check: a record that ends between them still yields the
    // creation time.
    if (record.fits(content + FileNameField::CreationTime, 8))
        times.created = record.u64(content + FileNameField::CreationTime);
    if (record.fits(content + FileNameField::AccessTime, 8))
        times.lastAccess = record.u64(content + FileNameField::AccessTime);
    return times;
}

} // namespace vexlo
