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
    // start with kTempPrefix. The file is locked (flock) until out.unlock()
    // or its end, also after out.close(): that is how other runs tell a
    // temporary in use from one an interrupted run left.
    bool createTemp(OutputFile& out, QString* tempName, int* error) const;
    // Renames the temporary file `tempName` to `name`. Without `replace` an
    // existing `name` is kept (EEXIST); with it, `name` is replaced as an
    // entry of this folder (a link there is replaced, not followed).
    //
    // Without `replace` on a file system that has neither RENAME_NOREPLACE
    // nor hard links (FAT, exFAT), `name` is first made as an empty file
    // with O_EXCL, marked and locked, and the temporary is renamed over it.
    // Such a reservation that a run left when it died (empty, the mark, no
    // lock) is taken as free; anything else at `name` is EEXIST. Where the
    // mark cannot be set (FUSE drivers that keep no times), a left
    // reservation is never taken: the file then gets another name.
    bool commit(const QString& tempName, const QString& name, bool replace, int* error) const;
    void removeChild(const QString& name) const;

    // Whether `a` and `b` are both regular files with the same bytes.
    bool sameContent(const QString& a, const QString& b) const;
    // Whether the names `a` and `b` lead to one and the same entry (as a
    // case-blind file system that keeps its inode numbers shows it).
    bool sameEntry(const QString& a, const QString& b) const;
    // Whether an entry of exactly this name is listed in the folder (a
    // case-blind file system finds "a.txt" for "A.txt", but lists only one).
    bool listsExactly(const QString& name) const;

    // Sets this folder's own times.
    bool setTimes(const timespec times[2]) const;

    // Removes temporary files that an earlier, interrupted run left here:
    // names of kTempPrefix that no one holds locked. Returns how many.
    int removeStaleTemps() const;

    // The modification time a reservation of a final name is marked with
    // (2001-09-09 01:46:40 UTC: whole even seconds, which FAT keeps).
    static constexpr time_t kReservationTime = 1000000000;
    static const char* const kTempPrefix;

private:
    explicit OutputFolder(int fd) : fd_(fd) {}
    // commit's steps where neither RENAME_NOREPLACE nor hard links exist;
    // 0 or an errno.
    int commitOverReservation(const QByteArray& from, const QByteArray& to) const;
    bool takeLeftReservation(const QByteArray& from, const QByteArray& to) const;
    void close();
    int fd_ = -1;
};

} // namespace vexlo
