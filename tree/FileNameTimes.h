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

namespace vexlo {

// Both texts from the $FILE_NAME content at `content` of a record (creation
// time at 8, last access at 32); empty texts for a time that is not there
// or is rejected.
void FileNameTimeTexts(ByteView record, int64_t content, QString& created, QString& lastAccess);

} // namespace vexlo
