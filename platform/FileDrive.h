#pragma once

#include "platform/RawDrive.h"

#include <QString>

namespace vexlo {

// A drive backed by a file descriptor: a block device or a disk image file.
// Opened O_RDONLY | O_CLOEXEC; reads use pread, so the descriptor's file
// position is never shared state.
class FileDrive : public RawDrive {
public:
    // Opens `path` read-only; nullptr on failure, with errno's text in *error
    // and errno itself in *errorNumber.
    static RawDrivePtr open(const QString& path, QString* error = nullptr, int* errorNumber = nullptr);
    ~FileDrive() override;

    FileDrive(const FileDrive&) = delete;
    FileDrive& operator=(const FileDrive&) = delete;

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override;
    uint64_t sizeBytes() const override { return size_; }

private:
    FileDrive(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

} // namespace vexlo
