#include "platform/OutputFolder.h"

#include "platform/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// The process id in a temporary name ".vexlo-PID-N.part", or 0.
pid_t tempOwner(const char* name)
{
    const size_t prefix = std::char_traits<char>::length(OutputFolder::kTempPrefix);
    if (std::char_traits<char>::compare(name, OutputFolder::kTempPrefix, prefix) != 0)
        return 0;
    const QByteArray rest(name + prefix);
    if (!rest.endsWith(kTempSuffix))
        return 0;
    const QList<QByteArray> parts = rest.left(rest.size() - int(sizeof kTempSuffix - 1)).split('-');
    if (parts.size() != 2)
        return 0;
    bool okPid = false, okCount = false;
    const long pid = parts[0].toLong(&okPid);
    parts[1].toULongLong(&okCount);
    return okPid && okCount && pid > 0 ? pid_t(pid) : 0;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString::fromLatin1(kTempPrefix) + QString::number(::getpid()) + QLatin1Char('-')
            + QString::number(counter++) + QLatin1String(kTempSuffix);
        if (out.createNewAt(fd_, name)) {
            *tempName = name;
            return true;
        }
        if (out.error() != EEXIST)
            break;
    }
    if (error)
        *error = out.error();
    return false;
}

bool OutputFolder::commit(const QString& tempName, const QString& name, bool replace, int* error) const
{
    const QByteArray from = native(tempName);
    const QByteArray to = native(name);
    if (replace) {
        if (::renameat(fd_, from.constData(), fd_, to.constData()) == 0)
            return true;
    } else {
        if (::renameat2(fd_, from.constData(), fd_, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // File systems without RENAME_NOREPLACE: a hard link fails on an
        // existing name just the same.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::linkat(fd_, from.constData(), fd_, to.constData(), 0) == 0) {
                ::unlinkat(fd_, from.constData(), 0);
                return true;
            }
        }
    }
    if (error)
        *error = errno;
    return false;
}

void OutputFolder::removeChild(const QString& name) const
{
    ::unlinkat(fd_, native(name).constData(), 0);
}

bool OutputFolder::setTimes(const timespec times[2]) const
{
    return ::futimens(fd_, times) == 0;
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
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = tempOwner(entry->d_name);
        if (owner == 0 || owner == ::getpid())
            continue;
        // A run still going (another window, another command) keeps its own.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ::unlinkat(fd_, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace vexlo
