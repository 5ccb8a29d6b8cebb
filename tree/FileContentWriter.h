#pragma once

#include "ntfs/MftRecord.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vexlo {

// What the tree builder hands over when a record's contents are to leave the
// disk: the copy and the preview. The output layer implements it; the tree
// layer only decides when to call it, so it never writes a file itself. While
// no writer is set on the builder, the copy and preview walks do nothing.
//
// Names given here come from the disk as they are: making them safe path
// components, and refusing to leave the chosen folder, is the writer's job.
class FileContentWriter {
public:
    virtual ~FileContentWriter() = default;

    // Writes the $DATA attribute at `dataOffset` of `record` (read, accepted
    // and fixed up by MftReader::readRecord) to the file `target`: resident
    // content directly, non-resident data by its runs. recordSector is the
    // record's absolute sector (handed to DecodeDataRuns). `fileName` is for
    // the progress display.
    virtual void writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                               int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster,
                               const QString& fileName) = 0;

    // The copy half of extractFile: `dataRecord` (record.number) holds the
    // $DATA, at `dataOffset`, of the file whose base record is `ownRecord` and
    // whose attributes spill into extension records. Writes it into
    // `targetDir` under `fileName`, with extractFile's progress rules. Called
    // only in copy mode.
    virtual void extractFileData(const Record& record, int64_t dataOffset, uint32_t ownRecord,
                                 int64_t partitionStartSector, int sectorsPerCluster, const QString& targetDir,
                                 const QString& fileName) = 0;

    // The full name of the copy of a file called `name` in the folder
    // `folder` (which ends with a separator); empty to skip the file.
    virtual QString fileTarget(const QString& folder, const QString& name) = 0;

    // Makes the folder for a directory called `name` inside `parentPath` and
    // returns the path its children go into (ending with a separator). When
    // the folder cannot be made the path still comes back, so the walk goes
    // on and every file below is named as not written; empty only outside
    // copy mode. `folderRecord` is the directory's own record, whose times
    // the folder keeps.
    virtual QString makeFolder(const QString& parentPath, const QString& name,
                               std::optional<uint32_t> folderRecord) = 0;

    // The copy does not enter the directory called `name` inside
    // `parentPath`: it lies deeper than any walk goes (TreeBuilder::
    // kMaxDepth). The folder is named as not written, with that reason, so
    // nothing below it is lost silently. Called only in copy mode.
    virtual void folderNotEntered(const QString& parentPath, const QString& name) = 0;

    // The copy could not read what `name` inside `parentPath` stands for (its
    // record, or the data its record names): it is named as not written,
    // with `reason`, so a ticked file never goes missing in silence. Called
    // only in copy mode.
    virtual void notRead(const QString& parentPath, const QString& name, const QString& reason) = 0;

    // Reasons the walk gives notRead.
    static inline const QString kRecordUnreadable = QStringLiteral("未能读出：文件记录无法读取");
    static inline const QString kNoData = QStringLiteral("未能读出：记录中找不到文件数据");

    // The preview file for a lower-case suffix: the picture or text file of
    // the data folder, any old one removed first; empty when the suffix is
    // not previewable (nothing is written then).
    virtual QString previewTarget(const QString& suffix) = 0;
};

} // namespace vexlo
