#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vexlo {

// A source of raw bytes: a block device, a disk image file, or (for tests and
// fuzzers) a buffer in memory. Always read-only: nothing in the program can
// write to a drive through this interface.
class RawDrive {
public:
    virtual ~RawDrive() = default;

    // Reads `length` bytes at `byteOffset` into `buffer`. The buffer is
    // cleared first, so a failed or short read leaves zeros, never bytes of
    // an earlier read. A negative or overflowing offset reads nothing.
    // Returns the number of bytes actually read.
    virtual size_t readAt(int64_t byteOffset, void* buffer, size_t length) = 0;

    // Size in bytes (BLKGETSIZE64 for a device, the file size for an image).
    virtual uint64_t sizeBytes() const = 0;

    // The logical sector size when it is known without looking at the
    // contents: the kernel's for a block device (BLKSSZGET), or the one the
    // user named (-d PATH:4096). 0 when unknown (an image file): the disk
    // layer then tells it from where the partition table lies.
    int knownSectorSize() const { return knownSectorSize_; }
    void setKnownSectorSize(int bytes) { knownSectorSize_ = bytes; }

private:
    int knownSectorSize_ = 0;
};

using RawDrivePtr = std::shared_ptr<RawDrive>;

} // namespace vexlo
