/*
 * Opens a path as a read-only drive and reads it at absolute offsets. open() first gets a
 * descriptor, then asks fstat what lies behind it: a block device gives its size and sector size
 * through ioctl, a regular file its size alone, and other kinds are refused. The FileDrive made at
 * the end owns the descriptor and closes it when destroyed; a refusal before that closes it in
 * open().
 */
#include "platform/FileDrive.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

RawDrivePtr FileDrive::open(const QString& path, QString* error, int* errorNumber)
{
    if (errorNumber)
        *errorNumber = 0;
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, because the calls that build the error text may change errno.
        const int failure = errno;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        if (errorNumber)
            *errorNumber = failure;
        return nullptr;
    }
    struct stat st {};
    uint64_t size = 0;
    int sectorSize = 0;
    int failure = 0;
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0)
            failure = errno;
        else if (::ioctl(fd, BLKSSZGET, &sectorSize) != 0)
            sectorSize = 0;  // unknown: told from the contents
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else {
        // A directory or a character device is no drive.
        failure = S_ISDIR(st.st_mode) ? EISDIR : ENOTBLK;
    }
    if (failure != 0) {
        ::close(fd);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        if (errorNumber)
            *errorNumber = failure;
        return nullptr;
    }
    if (error)
        error->clear();
    RawDrivePtr drive(new FileDrive(fd, size));
    // 0 goes in for image files and for devices that did not tell their sector size; DriveTable
    // may set a forced size over it afterwards.
    drive->setKnownSectorSize(sectorSize);
    return drive;
}

FileDrive::~FileDrive()
{
    ::close(fd_);
}

size_t FileDrive::readAt(int64_t byteOffset, void* buffer, size_t length)
{
    std::memset(buffer, 0, length);
    // Subtracting from the maximum tests the end of the range without computing a sum that could
    // overflow.
    if (byteOffset < 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - byteOffset))
        return 0;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // pread may give fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(byteOffset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // end of the drive or a read error: the rest stays zero
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace vexlo
