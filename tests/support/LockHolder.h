#pragma once
// A process that holds an exclusive lock (flock) on a file for as long as
// the object lives: a copy running elsewhere, in another container say.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::test {

class LockHolder {
public:
    explicit LockHolder(const QString& path)
    {
        const QByteArray native = path.toLocal8Bit();
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own pipe ends: another holder's release must not
            // wait for this process.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != release[0])
                    ::close(fd);
            const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (release_ >= 0)
            ::close(release_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

} // namespace vexlo::test
