/*
 * Creates a file, writes it through one descriptor and can hold a lock on it. createNew or
 * createNewAt comes first, since the other steps need the descriptor it opens. Errors collect in
 * error_ until the next create, so close() returns false after an earlier failed write even if
 * closing itself worked. The lock sits on a second descriptor and can therefore outlast close(),
 * until unlock(), the next create or the destructor.
 */
#include "platform/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

namespace {
bool writeAll(int fd, const void* data, size_t length, int* error)
{
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        // No progress on a non-empty write is made an error, as the loop could otherwise run
        // forever.
        if (n == 0) {
            *error = EIO;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int openFile(const QString& path, int flags)
{
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link,
        // instead of writing to its target.
        fd = ::open(native.constData(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

OutputFile::~OutputFile()
{
    close();
    unlock();
}

bool OutputFile::createNew(const QString& path)
{
    close();
    unlock();
    error_ = 0;
    if (path.isEmpty()) {
        error_ = ENOENT;
        return false;
    }
    // O_EXCL makes this fail with EEXIST when the name is taken, so an existing file is not
    // overwritten.
    fd_ = openFile(path, O_CREAT | O_EXCL);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::createNewAt(int folderFd, const QString& name)
{
    close();
    unlock();
    error_ = 0;
    if (name.isEmpty() || folderFd < 0) {
        error_ = ENOENT;
        return false;
    }
    const QByteArray native = name.toLocal8Bit();
    do {
        // A relative name is looked up in the open folder itself, even if that folder was renamed
        // since it was opened.
        fd_ = ::openat(folderFd, native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::flush()
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // EINVAL and EROFS are what fdatasync gives for a file that cannot be synchronised; they count
    // as success.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::setTimes(const timespec times[2])
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    return ::futimens(fd_, times) == 0;
}

bool OutputFile::write(const void* data, size_t length)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    return writeAll(fd_, data, length, &error_);
}

bool OutputFile::skip(uint64_t length)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) {
        error_ = errno;
        return false;
    }
    if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - position)) {
        error_ = EFBIG;
        return false;
    }
    const off_t end = position + static_cast<off_t>(length);
    // Extending by truncation leaves the zeros unwritten; the position then
    // moves past them for the next write.
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
        return false;
    }
    // Only ever grows the file, as truncating to a smaller end would cut off data. With position
    // and size both 100, skipping 4096 makes both 4196, so a skip at the very end still counts in
    // the file's size.
    if (end > st.st_size && ::ftruncate(fd_, end) != 0) {
        error_ = errno;
        return false;
    }
    if (::lseek(fd_, end, SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::close()
{
    if (fd_ < 0)
        return error_ == 0;
    const int rc = ::close(fd_);
    // Given up whatever close returned: Linux frees the descriptor even on EINTR, and a second try
    // could close one that was opened in the meantime.
    fd_ = -1;
    if (rc != 0 && errno != EINTR) {
        error_ = errno;
        return false;
    }
    return error_ == 0;
}

bool OutputFile::lockAt(int folderFd, const QString& name)
{
    unlock();
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // An flock belongs to the open file description, which a duplicate shares, so it stays in
    // force when close() gives up fd_.
    const int lockFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) {
        error_ = errno;
        return false;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lockFd);
        // Another holder, or an interrupted call, is reported as EWOULDBLOCK. For other errors the
        // method returns true with lockFd_ still -1, so true does not prove that a lock is held.
        if (e == EWOULDBLOCK || e == EINTR) {
            error_ = EWOULDBLOCK;
            return false;
        }
        return true;  // no locks here: nothing better can be done
    }
    // Another run may have judged the file stale in the moment before the
    // lock and removed it: then this file has no name any more.
    struct stat mine, named;
    // Device and inode together identify a file. The test has to follow the lock, since the name
    // could still change hands before it.
    if (::fstat(lockFd, &mine) != 0
        || ::fstatat(folderFd, name.toLocal8Bit().constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
        ::close(lockFd);
        error_ = ENOENT;
        return false;
    }
    lockFd_ = lockFd;
    return true;
}

void OutputFile::unlock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

QString OutputFile::errorString() const
{
    return error_ ? QString::fromLocal8Bit(std::strerror(error_)) : QString();
}

bool replaceOwnFile(const QString& path, const void* data, size_t length)
{
    // The old contents go as soon as the file is opened, so after a false result the file may be
    // empty or cut short.
    const int fd = openFile(path, O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    int error = 0;
    const bool written = writeAll(fd, data, length, &error);
    // Closed before the results are combined, so a failed write does not leak the descriptor.
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace vexlo
