#pragma once

#include "ntfs/MftRecord.h"

#include <ctime>
#include <optional>

namespace vexlo {

// The times a copied file or folder keeps: modification and access, as
// utimensat / futimens take them (access first).
struct KeptTimes {
    timespec times[2];
};

// From the record's $STANDARD_INFORMATION (modified at 8, read at 24), or
// from its $FILE_NAME (modified at 16, read at 32) when the record has none.
// nullopt when neither is there or a time is 0 or beyond what the system
// can set.
std::optional<KeptTimes> TimesOfRecord(const Record& record);

// A FILETIME (100-ns units since 1601) as a timespec; nullopt for 0 and
// for values outside time_t.
std::optional<timespec> FileTimeToTimespec(uint64_t fileTime);

} // namespace vexlo
