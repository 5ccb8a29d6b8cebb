#pragma once

#include <QString>
#include <QStringList>

#include <ctime>

struct stat;

namespace vexlo {

class OutputFile;

// An open folder that outputs are made in. Everything below it is created
// and opened relative to its descriptor, one component at a time and never
// through a symbolic link, so a folder renamed or replaced by a link while
// the program works cannot lead a write anywhere else.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // A folder the user named: links in its path are the user's choice and
    // are followed. errno of the failure in *error.
    static OutputFolder open(const QString& path, int* error);
    // The folder at `path`, made with its missing parents (mode 0777 less the
    // umask). Components that exist are followed as the user named them;
    // each one the program makes is made and entered relative to its parent,
    // never through a link.
    static OutputFolder openOrMake(const QString& path, int* error);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The existing child folder `name` (a real folder, not a link to one).
    OutputFolder openChild(const QString& name, int* error) const;
    // Makes the child folder `name`, or takes the real folder already there;
    // *made tells which.
    OutputFolder makeChild(const QString& name, bool* made, int* error) const;

    // lstat of a child: false when nothing is there.
    bool statChild(const QString& name, struct stat* st) const;

    // A new file under a temporary name of its own in this folder (O_EXCL,
    // never through a link); the name in *tempName. The temporary names all
    // start with kTempPrefix and carry the process id.
    bool createTemp(OutputFile& out, QString* tempName, int* error) const;
    // Renames the temporary file `tempName` to `name`. Without `replace` an
    // existing `name` is kept (EEXIST); with it, `name` is replaced as an
    // entry of this folder (a link there is replaced, not followed).
    bool commit(const QString& tempName, const QString& name, bool replace, int* error) const;
    void removeChild(const QString& name) const;

    // Sets this folder's own times.
    bool setTimes(const timespec times[2]) const;

    // Removes temporary files that an earlier, interrupted run left here:
    // names of kTempPrefix whose process is gone. Returns how many.
    int removeStaleTemps() const;

    static const char* const kTempPrefix;

private:
    explicit OutputFolder(int fd) : fd_(fd) {}
    void close();
    int fd_ = -1;
};

} // namespace vexlo
