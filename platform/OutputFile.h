#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace vexlo {

// A file the program writes: recovered files, preview files, scan records.
// createNew never replaces an existing file and never follows a symbolic link
// at the last component (O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC).
//
// A file may hold an exclusive lock (flock) that outlives close(): a
// temporary file is closed, so its close can report lost data, before it is
// renamed to its final name, and until then another run must see it in use.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // CREATE_NEW: fails when anything already exists at `path`.
    bool createNew(const QString& path);
    // The same for `name` in the folder open at `folderFd`.
    bool createNewAt(int folderFd, const QString& name);
    // Writes all `length` bytes, retrying short writes and EINTR.
    bool write(const void* data, size_t length);
    // Goes on `length` bytes of zeros without writing them: the file is
    // extended there and gets a hole (sparse, where the file system allows).
    // What a file's holes and unreadable stretches cost is then nothing.
    bool skip(uint64_t length);
    // Forces what was written onto the storage (fdatasync), so a file renamed
    // into place afterwards is whole even after a crash.
    bool flush();
    // Sets the access and modification times (futimens).
    bool setTimes(const timespec times[2]);
    // Closes the file; false when the close reported an error (data lost).
    // A lock taken by lockAt stays held.
    bool close();

    // Takes an exclusive lock on the file just made as `name` in `folderFd`
    // and keeps it until unlock(), and checks that `name` is still this file.
    // False with EWOULDBLOCK when someone else holds the lock, with ENOENT
    // when the name went meanwhile. A file system without locks gives no
    // lock and no failure.
    bool lockAt(int folderFd, const QString& name);
    // Lets the lock go (the destructor does too).
    void unlock();

    bool isOpen() const { return fd_ >= 0; }
    // errno of the last failure, 0 when none.
    int error() const { return error_; }
    QString errorString() const;

private:
    int fd_ = -1;
    int lockFd_ = -1;   // a second descriptor of the same open file: holds the lock after close()
    int error_ = 0;
};

// Replaces an existing file of the program's own (the preview files in the
// data folder): writes `length` bytes to `path` with O_TRUNC, refusing to
// follow a link at the last component. False on any failure.
bool replaceOwnFile(const QString& path, const void* data, size_t length);

} // namespace vexlo
