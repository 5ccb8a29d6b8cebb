#pragma once

#include "ntfs/MftReader.h"
#include "output/CopyFolders.h"
#include "output/FileBody.h"
#include "output/PreviewText.h"
#include "output/RecordTimes.h"
#include "platform/UserInterface.h"
#include "tree/FileContentWriter.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

#include <cstdint>
#include <vector>

namespace vexlo {

class OutputFile;

// The one place where recovered bytes leave the disk: writes a file's $DATA
// to a new file of the local file system, for the copy (into the folder the
// user chose) and for the preview (into the data folder).
//
// Resident data is written as it stands in the record. Non-resident data is
// written by its runs, cut at the real size: sparse runs are holes written as
// zeros, bytes past the initialized size are zeros, compressed files are
// decompressed unit by unit, and a $DATA spread over several extension
// records is gathered extent by extent in VCN order. A run list that is
// truly cut short is completed from the sectors that follow its last run.
//
// In copy mode every name that reaches a path goes through
// SafePathComponent; every folder is made and opened relative to its parent
// (CopyFolders), so nothing is created outside the chosen folder whatever
// happens to the paths meanwhile; each file is written under a temporary
// name in its folder, flushed, given its record's times and renamed into
// place, never replacing anything; names that meet, in this copy or with
// anything already there that is not the same file, get "name (2)" and so
// on; names the target's file system refuses get a form it takes (the
// Windows-safe one first);
// and every file or folder that could not be written is listed with its
// reason in `failures`.
class ContentWriter : public FileContentWriter {
public:
    // The copy's counters live with the session; the writer adds to them.
    ContentWriter(MftReader& mft, UserInterface& ui, qint64& bytesCopied, int& copiedMiB);
    ~ContentWriter() override;

    ContentWriter(const ContentWriter&) = delete;
    ContentWriter& operator=(const ContentWriter&) = delete;

    // Starts a copy into `folder`, which the walk calls `folder` + "/" (the
    // folder and its missing parents are made first). False, with the
    // reason in copyRootError(), when it cannot be opened or made.
    bool setCopyRoot(const QString& folder);
    QString copyRootError() const { return copyRootError_; }
    // The real path of the chosen folder.
    const QString& copyRoot() const { return copyRoot_; }
    // Ends the copy: folders get their kept times, descriptors are closed.
    void finishCopy() { folders_.finish(); }

    // The private folder that holds the preview files (see previewFileFor).
    void setPreviewFolder(const QString& folder) { previewFolder_ = folder; }

    // One file or folder of the current copy that could not be written.
    struct Failure {
        QString path;     // relative to the chosen folder
        QString reason;
    };
    // At most this many are kept; failedFiles counts them all.
    static constexpr int kMaxListedFailures = 100000;
    QVector<Failure> failures;
    // Files and folders of the current copy that could not be written.
    int failedFiles = 0;
    // Files of the current copy that an earlier run had put in place whole
    // (the same bytes at the name): kept as they are.
    int keptFiles = 0;
    // Forgets the failures of an earlier copy.
    void clearFailures();
    // Writes the failures of the current copy, one line each ("path<TAB>
    // reason"), to kFailureLogName in the chosen folder (numbered when that
    // is taken, in another form when the file system refuses it; nothing is
    // replaced). Returns the name used, empty when it
    // could not be written.
    QString writeFailureLog();
    static const QString kFailureLogName;
    // Whether the last preview extraction produced its file. A preview
    // takes only what it shows: a text's first kPreviewTextLimit bytes; a
    // picture larger than kPreviewPictureBytes not at all (previewTooLarge).
    bool previewWritten = false;
    bool previewTooLarge = false;

    // Runs between finding a file's folder and creating the file in it:
    // tests put a folder swap there.
    std::function<void(const QString& folderPath, const QString& name)> beforeCreate;

    // ---- FileContentWriter ----
    void writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                       int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster,
                       const QString& fileName) override;
    void extractFileData(const Record& record, int64_t dataOffset, uint32_t ownRecord,
                         int64_t partitionStartSector, int sectorsPerCluster, const QString& targetDir,
                         const QString& fileName) override;
    QString fileTarget(const QString& folder, const QString& name) override;
    QString makeFolder(const QString& parentPath, const QString& name,
                       std::optional<uint32_t> folderRecord) override;
    QString previewTarget(const QString& suffix) override;
    void folderNotEntered(const QString& parentPath, const QString& name) override;
    void notRead(const QString& parentPath, const QString& name, const QString& reason) override;

    // Everything this copy has done so far: files written or kept, folders
    // made, failures named. A step of the walk that leaves it unchanged
    // handed nothing over, and the copy names what it was asked for.
    int64_t outcomes() const { return outcomes_ + failedFiles; }
    // Names `path` (relative to the chosen folder's walk path `folder`) as
    // not written.
    void failAt(const QString& folder, const QString& name, const QString& reason);
    // The reason a folder deeper than any walk goes is named with.
    static const QString kTooDeep;

    // The preview file of a suffix in the preview folder ("temp" for
    // pictures, "temp3" for text), empty when the suffix is not previewable
    // or no folder is set. Nothing is removed.
    QString previewFileFor(const QString& suffix) const;

    // A new file `name` (made safe) in `folder` for the copy, under a
    // temporary name until commitCopyTarget; the open file in *out. Counts a
    // failure on refusal.
    struct CopyTarget {
        CopyFolders::Folder* folder = nullptr;
        QString folderPath;    // the walk's path of `folder`
        QString tempName;
        QString safeName;      // the name made safe
        int form = 0;          // which of its TargetNameForms the numbered names come from
        QString finalName;
        QString displayPath;   // relative to the chosen folder
        bool keptFromEarlierRun = false;  // the same bytes stood at the name: nothing was added
    };
    bool createCopyTarget(const QString& folder, const QString& name, OutputFile& out, CopyTarget& target);
    // Flushes the written file, gives it `times`, closes it and renames it
    // into place, never replacing anything. A name that is taken by the
    // very same bytes is this file, put there by an earlier run: the new
    // one is dropped and the file counts as written. A name taken by
    // anything else moves on to "name (2)" and so on; a name the file
    // system refuses is tried in its other forms (TargetNameForms). On any failure the
    // temporary is removed and the file counted. True when the file stands
    // at target.finalName.
    bool commitCopyTarget(OutputFile& out, CopyTarget& target, const std::optional<KeptTimes>& times);
    void discardCopyTarget(OutputFile& out, CopyTarget& target, const QString& reason);

private:
    // How a write reports progress: writeFileData's rules, or extractFile's.
    using Rules = ProgressRules;

    // Where one file's bytes go, and by which rules.
    struct Destination {
        QString target;               // a path, or a name in `folder`
        bool targetIsFolderAndName = false;
        QString folder;
        QString outputPath;           // the file written
        QString listed;               // its path in the failure list
        Rules rules = Rules::Write;
        bool copy = false;            // else a preview
        std::optional<KeptTimes> times;
    };

    void writeData(const Record& record, int64_t dataOffset, const QString& target,
                   int64_t partitionStartSector, int sectorsPerCluster, const QString& fileName,
                   Rules rules, bool targetIsFolderAndName, const QString& folder, uint32_t baseRecord);
    // The content as it stands in the (fixed-up) record.
    void writeResident(const Record& record, int64_t dataOffset, const Destination& to);
    // By its runs: plain, compressed units, or a compact file's stream
    // (`compact` when the file is one).
    void writeNonResident(const Record& record, int64_t dataOffset, const Destination& to,
                          const QString& fileName, const CompactFile* compact, uint32_t baseRecord,
                          int64_t partitionStartSector, int sectorsPerCluster);
    // The copy's progress texts and counters before and after a file's runs.
    void announceFile(uint64_t size, const QString& fileName, Rules rules);
    void afterFile(uint64_t size, Rules rules);
    bool openTarget(const QString& target, bool targetIsFolderAndName, const QString& folder, OutputFile& out,
                    CopyTarget& copyTarget);
    // Ends a write: commits a copy target (or counts it failed when `ok` is
    // false), closes a preview file (removing it when not ok).
    bool endWrite(OutputFile& out, CopyTarget& copyTarget, const QString& previewPath, bool ok,
                  const QString& reason, const std::optional<KeptTimes>& times);
    void fail(const QString& path, const QString& reason);
    // The times the copy of a file keeps: from its base record when the data
    // lies in an extension record.
    std::optional<KeptTimes> keptTimesOf(const Record& record, uint32_t baseRecord);
    // The path of a file for the failure list.
    QString listedPath(const QString& folder, const QString& name) const;

    MftReader& mft_;
    UserInterface& ui_;
    qint64& bytesCopied_;
    int& copiedMiB_;
    QString copyRoot_;
    QString copyRootError_;
    CopyFolders folders_;
    QString previewFolder_;
    PreviewKind previewKind_ = PreviewKind::None;  // of the preview being extracted
    std::vector<uint8_t> buffer_;   // the block buffer, reused for every file
    int64_t outcomes_ = 0;          // files written or kept and folders made, in this copy
};

} // namespace vexlo
