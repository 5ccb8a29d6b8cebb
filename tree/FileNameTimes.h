#pragma once

#include <QString>

#include <cstdint>

namespace vexlo {

// The tree shows $FILE_NAME times on a clock fixed at this many 100-ns units
// after UTC (8 hours less 0.4199597 s), whatever the computer's time zone.
constexpr uint64_t kDisplayClockOffset = 287995800403ULL;  // 0x430DE32B53

// "2015年3月7日" and "2015/3/7 9:5:0" for a FILETIME as stored on the disk
// (the offset is added here). Empty when the shifted value is one the
// calendar conversion rejects (or the sum would not fit 64 bits).
QString CreationTimeText(uint64_t fileTime);
QString LastAccessTimeText(uint64_t fileTime);

} // namespace vexlo

#include "ntfs/ByteView.h"
#include "tree/RecoveryTree.h"

namespace vexlo {

// Both times of the $FILE_NAME content at `content` of a record (creation
// time at 8, last access at 32), as stored; kUnreadableFileTime for a time
// that is not there.
struct FileNameTimes {
    uint64_t created = kUnreadableFileTime;
    uint64_t lastAccess = kUnreadableFileTime;
};
FileNameTimes ReadFileNameTimes(ByteView record, int64_t content);

} // namespace vexlo
