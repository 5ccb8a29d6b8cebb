#pragma once

#include "output/RecordTimes.h"
#include "platform/OutputFolder.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlo {

// The folders a copy writes into. The walk knows a folder by a path text
// (the chosen folder's text, then one safe component per level, each ending
// with "/"); this class keeps an open descriptor for each level the walk is
// inside, from the chosen folder down, and makes and opens every level
// relative to its parent, never through a link. No path is ever resolved
// again by the system, so a folder renamed or swapped for a link meanwhile
// cannot send a file elsewhere. Levels the walk leaves are closed (they get
// their kept times then, after everything in them was written), so
// descriptors stay bounded by the depth of the walk.
class CopyFolders {
public:
    // One open level.
    struct Folder {
        QString name;                       // its component ("" for the chosen folder)
        OutputFolder folder;
        QSet<QString> claimed;              // names given out in it by this copy
        // The names this copy put in place in it (files written or kept,
        // folders made or taken), by their case-folded form.
        QMultiHash<QString, QString> placed;
        std::optional<KeptTimes> times;     // set when the walk leaves it
    };

    // Starts a copy into `root`, which the walk calls `rootPath`.
    void start(OutputFolder root, const QString& rootPath);
    // Leaves every level (setting their times) and closes them.
    void finish();
    bool active() const { return !stack_.empty(); }

    // The open level the walk calls `path`: the levels not on its way are
    // left, the missing ones opened. nullptr, with the reason, when it lies
    // outside the copy, below a folder that could not be made, or cannot be
    // opened as a real folder.
    Folder* enter(const QString& path, QString* reason);

    // Makes (or, from an earlier run, takes) the folder for `safeName` in the
    // level `parentPath` and enters it; a name given out already in this
    // copy, held by something that is not a real folder, or held by a folder
    // this copy put there for another source folder (a case-blind file
    // system finds "Docs" for "docs"), moves on to "name (2)" and so on. A
    // name the file system refuses is tried in its other forms
    // (TargetNameForms). Returns the walk's path for it. When it cannot be made, the path
    // is still returned, marked lost, with the reason in *failure:
    // everything below it then fails with that reason.
    QString makeChild(const QString& parentPath, const QString& safeName, const std::optional<KeptTimes>& times,
                      QString* failure);

    // The name a new file `safeName` gets in `folder`: the first of
    // safeName, "safeName (2)", … not given out in this copy (whether
    // something from before stands there is the caller's to judge). Empty
    // when all are taken.
    QString claimFileName(Folder& folder, const QString& safeName);

    // Notes that `name` in `folder` now holds what this copy put there.
    static void notePlaced(Folder& folder, const QString& name);
    // Whether `name`, which the file system says is taken, is in truth an
    // entry this copy put in place under another name: a case-blind file
    // system finds "A.txt" for "a.txt". Known by the same inode where the
    // file system keeps inode numbers, else by the folder not listing `name`
    // itself.
    static bool placedUnderAnotherName(const Folder& folder, const QString& name);
    // Whether a failure of creating or renaming to a name may be the file
    // system refusing the name itself (FAT: EPERM, exFAT: ENOENT, NTFS with
    // windows_names: EINVAL).
    static bool MayBeRefusedName(int error);

    // A walk path relative to the chosen folder, for messages.
    QString relative(const QString& path) const;
    const QString& rootPath() const { return rootPath_; }

private:
    void leaveTo(size_t depth);
    QString lostReason(const QStringList& components) const;

    QString rootPath_;
    std::vector<std::unique_ptr<Folder>> stack_;
    // Folders that could not be made (relative path → reason).
    QHash<QString, QString> lost_;
};

// The reason text of an errno value, as the copy's failure list shows it.
QString SystemReason(int error);

} // namespace vexlo
