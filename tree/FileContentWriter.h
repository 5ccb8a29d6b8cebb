#pragma once

#include "ntfs/MftRecord.h"

#include <QString>

#include <cstdint>

namespace vexlo {

// What the tree builder hands over when a record's contents are to leave the
// disk: the copy and the preview. The output layer implements it; the tree
// layer only decides when to call it, so it never writes a file itself. While
// no writer is set on the builder, the copy and preview branches do nothing.
class FileContentWriter {
public:
    virtual ~FileContentWriter() = default;

    // Writes the $DATA attribute at `dataOffset` of `record` (read, accepted
    // and fixed up by MftReader::readRecord) to the file `target`:
    // resident content directly, non-resident data by its runs. The record's
    // absolute sector is recordSector (handed to DecodeDataRuns). `fileName`
    // is for the progress display.
    virtual void writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                               int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster,
                               const QString& fileName) = 0;

    // The copy half of extractFile: record `dataRecord` holds the $DATA of a
    // file whose attributes spill into extension records; write it to
    // targetDir + fileName with extractFile's progress rules. Called only in
    // copy mode.
    virtual void extractFileData(int64_t partitionStartSector, uint32_t dataRecord, int sectorsPerCluster,
                                 const QString& targetDir, const QString& fileName) = 0;

    // Makes the folder `path` for a directory being copied (the last component
    // is a name from the disk: the writer makes it safe). Returns the path the
    // children go into, ending with "/", or an empty text when the folder
    // could not be made and its subtree is to be skipped.
    virtual QString makeFolder(const QString& parentPath, const QString& name) = 0;

    // The preview file for a lower-case suffix: the picture or text file of
    // the data folder, removed first when it exists; empty when the suffix is
    // not previewable (nothing is written then).
    virtual QString previewTarget(const QString& suffix) = 0;
};

} // namespace vexlo
