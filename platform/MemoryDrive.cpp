/*
 * Serves drive reads from a byte array, copying what lies inside it and leaving zeros beyond.
 */
#include "platform/MemoryDrive.h"

#include <cstring>

namespace vexlo {

size_t MemoryDrive::readAt(int64_t byteOffset, void* buffer, size_t length)
{
    std::memset(buffer, 0, length);
    const uint64_t size = sizeBytes();
    if (byteOffset < 0 || static_cast<uint64_t>(byteOffset) >= size)
        return 0;
    // Cannot wrap, since the offset was just found to be below size.
    const uint64_t available = size - static_cast<uint64_t>(byteOffset);
    const size_t n = available < length ? static_cast<size_t>(available) : length;
    std::memcpy(buffer, bytes_.constData() + byteOffset, n);
    return n;
}

} // namespace vexlo
