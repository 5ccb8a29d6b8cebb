#include "platform/OutputFolder.h"

#include "platform/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

const char* const OutputFolder::kTempPrefix = ".vexlo-";

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
const char kTempSuffix[] = ".part";

QByteArray native(const QString& name)
{
    return name.toLocal8Bit();
}

int openDirectoryAt(int parent, const QByteArray& name, bool followLink, int* error)
{
    int fd;
    do {
        fd = ::openat(parent, name.constData(), kDirectoryFlags | (followLink ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && error)
        // A link met with O_NOFOLLOW | O_DIRECTORY reports ENOTDIR or ELOOP;
        // both mean "not a folder of ours".
        *error = errno;
    return fd;
}

// Whether `name` is one of our temporary names, ".vexlo-PID-N.part". The
// process id only keeps the names of concurrent runs apart: in another PID
// namespace it means nothing, so it is never used to judge a file.
bool isTempName(const char* name)
{
    const size_t prefix = std::char_traits<char>::length(OutputFolder::kTempPrefix);
    if (std::char_traits<char>::compare(name, OutputFolder::kTempPrefix, prefix) != 0)
        return false;
    const QByteArray rest(name + prefix);
    if (!rest.endsWith(kTempSuffix))
        return false;
    const QList<QByteArray> parts = rest.left(rest.size() - int(sizeof kTempSuffix - 1)).split('-');
    if (parts.size() != 2)
        return false;
    bool okPid = false, okCount = false;
    parts[0].toLong(&okPid);
    parts[1].toULongLong(&okCount);
    return okPid && okCount;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor of the regular file `name` for reading, never through a
// link and never opening a device or a pipe; -1 when it is none.
int openRegular(int folder, const QByteArray& name, struct stat* st)
{
    struct stat before;
    if (::fstatat(folder, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return -1;
    int fd;
    do {
        fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || !sameInode(before, *st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `length` bytes, fewer only at the end of the file; -1 on error.
ssize_t readFull(int fd, char* buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

bool isReservation(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_mtim.tv_sec == OutputFolder::kReservationTime
        && st.st_mtim.tv_nsec == 0;
}

} // namespace

OutputFolder::~OutputFolder()
{
    close();
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void OutputFolder::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

OutputFolder OutputFolder::open(const QString& path, int* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return OutputFolder();
    }
    return OutputFolder(openDirectoryAt(AT_FDCWD, native(path), true, error));
}

OutputFolder OutputFolder::openOrMake(const QString& path, int* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return OutputFolder();
    }
    OutputFolder current(openDirectoryAt(AT_FDCWD, path.startsWith(QLatin1Char('/')) ? "/" : ".", true, error));
    bool making = false;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!current.isOpen())
            return OutputFolder();
        const QByteArray name = native(component);
        if (!making) {
            int openError = 0;
            OutputFolder next(openDirectoryAt(current.fd_, name, true, &openError));
            if (next.isOpen()) {
                current = std::move(next);
                continue;
            }
            if (openError != ENOENT) {
                if (error)
                    *error = openError;
                return OutputFolder();
            }
            making = true;
        }
        bool made = false;
        current = current.makeChild(component, &made, error);
    }
    return current;
}

OutputFolder OutputFolder::openChild(const QString& name, int* error) const
{
    return OutputFolder(openDirectoryAt(fd_, native(name), false, error));
}

OutputFolder OutputFolder::makeChild(const QString& name, bool* made, int* error) const
{
    const QByteArray n = native(name);
    *made = ::mkdirat(fd_, n.constData(), 0777) == 0;
    if (!*made && errno != EEXIST) {
        if (error)
            *error = errno;
        return OutputFolder();
    }
    return OutputFolder(openDirectoryAt(fd_, n, false, error));
}

bool OutputFolder::statChild(const QString& name, struct stat* st) const
{
    return ::fstatat(fd_, native(name).constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::createTemp(OutputFile& out, QString* tempName, int* error) const
{
    static std::atomic<unsigned long long> counter{0};
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString::fromLatin1(kTempPrefix) + QString::number(::getpid()) + QLatin1Char('-')
            + QString::number(counter++) + QLatin1String(kTempSuffix);
        if (!out.createNewAt(fd_, name)) {
            lastError = out.error();
            if (lastError != EEXIST)
                break;
            continue;
        }
        if (out.lockAt(fd_, name)) {
            *tempName = name;
            return true;
        }
        lastError = out.error();
        out.close();
        // Another run's clean-up met the file in the moment before it was
        // locked: the file is that run's to remove, this one takes a new name.
        if (lastError == EWOULDBLOCK || lastError == ENOENT)
            continue;
        removeChild(name);
        break;
    }
    if (error)
        *error = lastError;
    return false;
}

bool OutputFolder::commit(const QString& tempName, const QString& name, bool replace, int* error) const
{
    const QByteArray from = native(tempName);
    const QByteArray to = native(name);
    int failure;
    if (replace) {
        if (::renameat(fd_, from.constData(), fd_, to.constData()) == 0)
            return true;
        failure = errno;
    } else {
        if (::renameat2(fd_, from.constData(), fd_, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        failure = errno;
        // File systems without RENAME_NOREPLACE: a hard link fails on an
        // existing name just the same; without hard links either, the name
        // is reserved by an exclusive create.
        if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP) {
            if (::linkat(fd_, from.constData(), fd_, to.constData(), 0) == 0) {
                ::unlinkat(fd_, from.constData(), 0);
                return true;
            }
            failure = errno;
            if (failure != EEXIST) {
                failure = commitOverReservation(from, to);
                if (failure == 0)
                    return true;
            }
        }
        if (failure == EEXIST && takeLeftReservation(from, to))
            return true;
    }
    if (error)
        *error = failure;
    return false;
}

int OutputFolder::commitOverReservation(const QByteArray& from, const QByteArray& to) const
{
    int fd;
    do {
        fd = ::openat(fd_, to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // Locked and marked, it is a reservation in use; if this run dies before
    // the rename, the mark without the lock lets a later run take the name.
    // Unlocked it is never marked, so no one takes it while it is in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const timespec mark[2] = {{kReservationTime, 0}, {kReservationTime, 0}};
        ::futimens(fd, mark);
    }
    if (::renameat(fd_, from.constData(), fd_, to.constData()) == 0) {
        ::close(fd);
        return 0;
    }
    const int failure = errno;
    ::unlinkat(fd_, to.constData(), 0);
    ::close(fd);
    return failure;
}

bool OutputFolder::takeLeftReservation(const QByteArray& from, const QByteArray& to) const
{
    struct stat st;
    if (::fstatat(fd_, to.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isReservation(st))
        return false;
    struct stat held;
    const int fd = openRegular(fd_, to, &held);
    if (fd < 0)
        return false;
    // Held by the run that made it, or taken by another one just now: not ours.
    bool taken = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(fd_, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && sameInode(st, held) && isReservation(st))
        taken = ::renameat(fd_, from.constData(), fd_, to.constData()) == 0;
    ::close(fd);
    return taken;
}

void OutputFolder::removeChild(const QString& name) const
{
    ::unlinkat(fd_, native(name).constData(), 0);
}

bool OutputFolder::setTimes(const timespec times[2]) const
{
    return ::futimens(fd_, times) == 0;
}

bool OutputFolder::sameContent(const QString& a, const QString& b) const
{
    struct stat stA, stB;
    const int fdA = openRegular(fd_, native(a), &stA);
    if (fdA < 0)
        return false;
    const int fdB = openRegular(fd_, native(b), &stB);
    bool same = fdB >= 0 && stA.st_size == stB.st_size;
    if (same) {
        constexpr size_t kChunk = 256 * 1024;
        std::vector<char> bufferA(kChunk), bufferB(kChunk);
        for (;;) {
            const ssize_t nA = readFull(fdA, bufferA.data(), kChunk);
            const ssize_t nB = readFull(fdB, bufferB.data(), kChunk);
            if (nA < 0 || nA != nB || std::memcmp(bufferA.data(), bufferB.data(), size_t(nA)) != 0) {
                same = false;
                break;
            }
            if (size_t(nA) < kChunk)
                break;
        }
    }
    if (fdB >= 0)
        ::close(fdB);
    ::close(fdA);
    return same;
}

bool OutputFolder::sameEntry(const QString& a, const QString& b) const
{
    struct stat stA, stB;
    return ::fstatat(fd_, native(a).constData(), &stA, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(fd_, native(b).constData(), &stB, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(stA, stB);
}

bool OutputFolder::listsExactly(const QString& name) const
{
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return true;  // cannot tell: as if it were there
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return true;
    }
    ::rewinddir(dir);
    const QByteArray wanted = native(name);
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
        if (wanted == entry->d_name) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

int OutputFolder::removeStaleTemps() const
{
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return 0;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return 0;
    }
    ::rewinddir(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTempName(entry->d_name))
            continue;
        struct stat held;
        const int fd = openRegular(fd_, QByteArray(entry->d_name), &held);
        if (fd < 0)
            continue;
        // A run still going (another window, another command, another
        // container) holds a lock on each of its temporaries until they have
        // their final names. Where locks cannot be taken, nothing is judged.
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(st, held)
            && ::unlinkat(fd_, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace vexlo
