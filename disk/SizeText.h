#pragma once

#include <QString>

#include <cstdint>

namespace vexlo {

// The two size formatters; every size the program shows comes from one.
// "1024.00MB" for 2097151 sectors, "1.00GB" for 2097152, "1.00TB" for 2^31.
QString SectorsToSizeText(uint64_t sectors);
// "1023B", "1.00KB", "1024.00KB"; the empty text from 2^50 bytes on.
QString BytesToSizeText(uint64_t bytes);

} // namespace vexlo
