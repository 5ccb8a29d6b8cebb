#pragma once

#include "disk/DiskReader.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RunList.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vexlo {

// What ReadNameAndParent and ReadDataSize fill in. The deleted-file sweep's
// per-record entry can derive from it (or copy in and out); fields a reader
// does not reach are left as they were.
struct RecordFields {
    uint32_t parent = 0;   // low 32 bits of the $FILE_NAME parent reference
    int64_t size = 0;      // $DATA size in bytes
    QString name;
};

// The record readers of the volume being shown: they find records through
// `MftRunList`, read them from the open drive, accept them and fix them up.
// The session owns one; nothing is cached between calls, every call reads its
// record again.
class MftReader {
public:
    explicit MftReader(DiskReader& disk) : disk_(disk) {}

    DiskReader& disk() const { return disk_; }

    // The $MFT runs of the volume being shown (unit: records), the runs of the
    // last file decoded in file mode (unit: clusters), and one entry per
    // top-level partition row.
    RunList MftRunList;
    RunList FileRunList;
    ScannedVolumeList ScannedVolumes;

    // Set by the preview and the copy: while either is nonzero DecodeDataRuns
    // works in file mode. pathRepairMode makes ReadRecycledPath give the whole
    // recorded path instead of only its last part.
    int previewMode = 0;
    int copyMode = 0;
    int pathRepairMode = 0;
    // File mode only: nonzero keeps sparse runs as holes (Run::kHole) and goes
    // on decoding after them; 0 (the default) ends the list at the first one.
    int keepSparseRuns = 0;

    bool fileMode() const { return previewMode != 0 || copyMode != 0; }

    // The absolute sector of record N through MftRunList; nullopt when no run
    // holds N (nothing is read then).
    std::optional<int64_t> LocateRecord(uint32_t N) const;

    static bool IsValidFileRecord(const uint8_t* record, uint32_t N) { return vexlo::IsValidFileRecord(record, N); }

    // Locates, reads and accepts record N (IsValidFileRecord) and applies its
    // fixups. False (and `out` unspecified) when N lies in no run or the
    // record is refused.
    bool readRecord(uint32_t N, Record& out) const;

    // Reads the record at `sector`, requires "FILE" and the check value (no
    // record number test) and applies the fixups. out.number is the header's.
    bool readRecordAt(int64_t sector, Record& out) const;

    // Decodes the $DATA runs of the record at recordSector: into MftRunList
    // (records; MFT mode) or FileRunList (clusters; file mode). FileRunList is
    // cleared first in both modes; MftRunList is not (callers clear it for a
    // new volume). In MFT mode a sparse run ends the list, and a list that
    // yields runs is copied into a new ScannedVolumes entry.
    void DecodeDataRuns(int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster);

    // The signed first cluster of the $DATA of the record at recordSector; 0
    // when the record is refused, has no $DATA within ten steps, or its first
    // run is sparse, a terminator or cut off.
    int64_t FirstDataCluster(int64_t recordSector) const;

    // The volume length in sectors from $Bitmap (record 6, whose first sector
    // is at mftSector + 12): its real size × 64 (8 bits per byte, 8 sectors
    // per cluster assumed); 0 when not found. Reads one sector only.
    int64_t VolumeSectorsFromBitmap(int64_t mftSector) const;

    // Parent and name of record N (an extension record, as a rule). A valid
    // record without $FILE_NAME within the walk leaves `entry` as it was; a
    // record that cannot be located or is refused sets the name empty and
    // leaves the parent.
    void ReadNameAndParent(uint32_t N, RecordFields& entry) const;

    // $DATA size of record N into entry.size; left as it was when the record
    // is refused or has no $DATA.
    void ReadDataSize(uint32_t N, RecordFields& entry) const;

    // Adds the $DATA size of record N to `total`; nothing when refused or none.
    void AddDataSizeToSelection(uint32_t N, qint64& total) const;

    // The former path of a recycled file, from its "$I" information record N
    // (both formats: version 1 with a 520-byte path at 24, version 2 with a
    // character count at 24 and the path from 28). With pathRepairMode the
    // whole path, otherwise the part after the last backslash; "" when the
    // record is refused, its name is not `expectedName` (exact compare) or it
    // has no resident $DATA; fileNameMissingText() when it has no $FILE_NAME.
    QString ReadRecycledPath(uint32_t N, const QString& expectedName) const;

    // Decodes the runs of the non-resident attribute at `attributeOffset` of
    // `record` (runs at + the 16-bit value at 32) the way the index walkers
    // and attribute-list readers use them: one entry per run in clusters,
    // sparse runs ending the list. Helper for ntfs/ and the layers above.
    RunList attributeRuns(const Record& record, int64_t attributeOffset,
                          int64_t partitionStartSector, int sectorsPerCluster) const;

private:
    DiskReader& disk_;
};

} // namespace vexlo
