#pragma once

#include "ntfs/MftReader.h"
#include "platform/UserInterface.h"
#include "tree/FileContentWriter.h"

#include <QString>
#include <QStringList>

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
// SafePathComponent, every folder a file or folder is made in must lie in
// the chosen folder once resolved, files are created new (never replacing
// anything, never through a link), and every file or folder that could not
// be written is counted in failedFiles.
class ContentWriter : public FileContentWriter {
public:
    // The copy's counters live with the session; the writer adds to them.
    ContentWriter(MftReader& mft, UserInterface& ui, qint64& bytesCopied, int& copiedMiB);
    ~ContentWriter() override;

    ContentWriter(const ContentWriter&) = delete;
    ContentWriter& operator=(const ContentWriter&) = delete;

    // The folder the copy writes into; nothing is created outside it (after
    // links are resolved). Returns false when it does not exist.
    bool setCopyRoot(const QString& folder);
    const QString& copyRoot() const { return copyRoot_; }

    // The data folder that holds the preview files "temp" and "temp3".
    void setPreviewFolder(const QString& dataDir) { previewFolder_ = dataDir; }

    // Files and folders of the current copy that could not be written, and
    // "name: reason" for those whose reason is known.
    int failedFiles = 0;
    QStringList failures;
    // Whether the last preview extraction produced its file.
    bool previewWritten = false;

    // ---- FileContentWriter ----
    void writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                       int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster,
                       const QString& fileName) override;
    void extractFileData(const Record& record, int64_t dataOffset, uint32_t ownRecord,
                         int64_t partitionStartSector, int sectorsPerCluster, const QString& targetDir,
                         const QString& fileName) override;
    QString fileTarget(const QString& folder, const QString& name) override;
    QString makeFolder(const QString& parentPath, const QString& name) override;
    QString previewTarget(const QString& suffix) override;

    // The preview file of a suffix ("temp" for pictures, "temp3" for text),
    // empty when the suffix is not previewable. Nothing is removed.
    QString previewFileFor(const QString& suffix) const;

    // A new file `name` (made safe) in `folder` for the copy, after the
    // checks above; the open file in *out. Counts a failure on refusal.
    bool createCopyTarget(const QString& folder, const QString& name, OutputFile& out);

private:
    // How a write reports progress: writeFileData's rules, or extractFile's.
    enum class Rules { Write, Extract };

    void writeData(const Record& record, int64_t dataOffset, const QString& target,
                   int64_t partitionStartSector, int sectorsPerCluster, const QString& fileName,
                   Rules rules, bool targetIsFolderAndName, const QString& folder, uint32_t baseRecord);
    bool openTarget(const QString& target, bool targetIsFolderAndName, const QString& folder,
                    const QString& fileName, OutputFile& out);
    void fail();
    void fail(const QString& fileName, const QString& reason);

    MftReader& mft_;
    UserInterface& ui_;
    qint64& bytesCopied_;
    int& copiedMiB_;
    QString copyRoot_;
    QString previewFolder_;
    std::vector<uint8_t> buffer_;   // the block buffer, reused for every file
};

} // namespace vexlo
