/*
 * Opens an image file and serves reads from it by byte offset; the object owns the descriptor from
 * open() on and closes it when destroyed.
 */
#pragma once

#include "platform/RawDrive.h"

#include <QString>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::test {

// A read-only disk image for the ntfs tests (pread on a file descriptor).
class ImageDrive : public RawDrive {
public:
    static RawDrivePtr open(const QString& path)
    {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat st {};
        ::fstat(fd, &st);
        return RawDrivePtr(new ImageDrive(fd, static_cast<uint64_t>(st.st_size)));
    }
    ~ImageDrive() override { ::close(fd_); }

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        // Cleared first, so that after a short read the rest of the buffer is 0, and after a
        // failed one all of it is.
        std::memset(buffer, 0, length);
        if (byteOffset < 0)
            return 0;
        const ssize_t n = ::pread(fd_, buffer, length, byteOffset);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    uint64_t sizeBytes() const override { return size_; }

private:
    ImageDrive(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

} // namespace vexlo::test
