/*
 * Passes a file's bytes to the output in order and counts them for the progress bars. FileBody
 * blanks what lies past the initialized size and tracks the position, FileProgress turns finished
 * blocks into steps, and ReadBodyBytes fills the buffer from the drive. Callers must keep each
 * length within left(), which is unsigned and would wrap.
 */
#include "output/FileBody.h"

#include "platform/OutputFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vexlo {

void FileProgress::blocks(int64_t first, int64_t count, bool events)
{
    for (int64_t k = first; k < first + count; ++k) {
        // Blocks count from 0, so block 255 completes the first 256, which is 1 MiB.
        if ((k + 1) % 256 == 0)
            tick(1);
        if (events && events_ && (k + 1) % 100 == 0)
            ui_.processEvents();
    }
}

void FileProgress::skipped(int64_t first, int64_t count)
{
    if (count <= 0)
        return;
    // Counts the multiples of 256 passed: from 200, 400 more blocks give 600 / 256 - 200 / 256 =
    // 2.
    const int64_t ticks = (first + count) / 256 - first / 256;
    if (ticks > 0)
        tick(ticks);
    if (events_ && (first + count) / 100 > first / 100)
        ui_.processEvents();
}

// The counters stop at the largest int: holes can make a file of petabytes,
// and the progress bars take ints.
void FileProgress::tick(int64_t ticks)
{
    m_ = static_cast<int>(std::min<int64_t>(int64_t(m_) + ticks, INT_MAX));
    ui_.SetFileValue(m_);
    ui_.SetTotalValue(static_cast<int>(std::min<int64_t>(int64_t(copiedMiB_) + m_, INT_MAX)));
}

FileBody::FileBody(OutputFile& out, uint64_t size, uint64_t initializedSize, FileProgress& progress,
                   std::vector<uint8_t>& buffer)
    : out_(out), size_(size), initializedSize_(initializedSize), progress_(progress), buffer_(buffer)
{
    buffer_.resize(static_cast<size_t>(kBodyChunk));
}

void FileBody::put(uint8_t* data, int64_t length)
{
    // What lies at or after the initialized size is zeros.
    const uint64_t end = position_ + static_cast<uint64_t>(length);
    // This changes the caller's buffer. At position 4096 with 4096 bytes and an initialized size
    // of 6000, the bytes from 1904 on are cleared.
    if (end > initializedSize_) {
        const uint64_t from = std::max(position_, initializedSize_);
        std::memset(data + (from - position_), 0, static_cast<size_t>(end - from));
    }
    if (!out_.write(data, static_cast<size_t>(length)))
        ok_ = false;
    // The position moves on even after a failed write; only ok() tells of the failure.
    position_ += static_cast<uint64_t>(length);
}

void FileBody::zeros(uint64_t length)
{
    if (!out_.skip(length))
        ok_ = false;
    position_ += length;
}

int64_t ReadBodyBytes(const DiskReader& disk, int64_t sector, int64_t offset, uint8_t* buffer, int64_t length)
{
    int64_t byte = 0;
    if (sector < 0 || __builtin_mul_overflow(sector, int64_t(512), &byte)
        || __builtin_add_overflow(byte, offset, &byte)) {
        // The buffer is reused between reads, so old bytes must be cleared here.
        std::memset(buffer, 0, static_cast<size_t>(length));
        return 0;
    }
    return static_cast<int64_t>(disk.read(byte, buffer, static_cast<size_t>(length)));
}

} // namespace vexlo
