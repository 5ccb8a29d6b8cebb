#pragma once

#include "disk/DiskReader.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RunList.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// The session owns one. Inside a ReadAheadScope (a walk of a folder's index
// blocks opens one) readRecord reads ahead: a listing asks for a folder's
// children one record at a time, mostly in $MFT order, so a miss reads a
// window of the $MFT around the record (growing while the misses go on
// forward, up to 1 MiB) and keeps the last few windows, raw as they lie on
// the disk; each record is accepted and fixed up on its own copy. The windows
// live until the outermost scope ends, and are dropped sooner when
// MftRunList or the open drive changes: nothing read before a walk is
// trusted after it. Outside a scope every call reads its record again. Used
// from one thread.
class MftReader {
public:
    explicit MftReader(DiskReader& disk) : disk_(disk) {}

    DiskReader& disk() const { return disk_; }

    // The $MFT runs of the volume being shown (unit: sectors), the runs of the
    // last file decoded in file mode (unit: clusters), and one entry per
    // top-level partition row.
    RunList MftRunList;
    RunList FileRunList;
    ScannedVolumeList ScannedVolumes;
    // The size of one $MFT record of the volume being shown, in bytes (a
    // multiple of 512, at most Record::kMaxSize). Record N is the record's worth
    // of bytes at N × recordSize in the $MFT's data.
    int recordSize = kDefaultMftRecordSize;
    // Records at the end of MftRunList that lie past the live $MFT's own
    // size and belong to an older table (a volume formatted again and then
    // written to): they are swept as deleted files.
    int64_t formerRecords = 0;

    // Makes `volume` the volume being shown: its runs and record size.
    void showVolume(const ScannedVolume& volume)
    {
        MftRunList = volume.mft;
        recordSize = volume.recordSize;
        formerRecords = volume.formerRecords;
    }

    // While one lives (they nest), readRecord reads ahead through windows
    // that are dropped when the outermost one ends.
    class ReadAheadScope {
    public:
        explicit ReadAheadScope(const MftReader& mft) : mft_(mft)
        {
            if (mft_.readAheadScopes_++ == 0)
                mft_.forgetReadAhead();
        }
        ~ReadAheadScope()
        {
            if (--mft_.readAheadScopes_ == 0)
                mft_.forgetReadAhead();
        }
        ReadAheadScope(const ReadAheadScope&) = delete;
        ReadAheadScope& operator=(const ReadAheadScope&) = delete;

    private:
        const MftReader& mft_;
    };

    // Drops the $MFT windows readRecord keeps: the next record comes from the
    // drive again.
    void forgetReadAhead() const;

    // What the records are read for. The preview and the copy read a file's
    // own runs (file mode: DecodeDataRuns fills FileRunList in clusters);
    // the listing reads the $MFT's runs.
    enum class ReadMode { Listing, Preview, Copy };
    ReadMode readMode = ReadMode::Listing;
    bool fileMode() const { return readMode != ReadMode::Listing; }
    bool copying() const { return readMode == ReadMode::Copy; }
    bool previewing() const { return readMode == ReadMode::Preview; }

    // Sets a read mode for one operation and puts the former one back however
    // the operation ends.
    class ReadModeScope {
    public:
        ReadModeScope(MftReader& mft, ReadMode mode) : mft_(mft), former_(mft.readMode) { mft_.readMode = mode; }
        ~ReadModeScope() { mft_.readMode = former_; }
        ReadModeScope(const ReadModeScope&) = delete;
        ReadModeScope& operator=(const ReadModeScope&) = delete;

    private:
        MftReader& mft_;
        ReadMode former_;
    };

    // How much of a recycled file's former path ReadRecycledPath gives: the
    // path repair rebuilds whole folders, a row shows the last part.
    enum class RecycledPath { LastPart, WholePath };
    RecycledPath recycledPath = RecycledPath::LastPart;
    // File mode only: whether a sparse run ends the file's run list (the
    // default) or is kept as a hole (Run::kHole) with the runs after it.
    enum class SparseRuns { EndList, KeepAsHoles };
    SparseRuns sparseRuns = SparseRuns::EndList;

    // The absolute sector where record N begins, through MftRunList; nullopt
    // when no run holds its first byte (nothing is read then). A record can
    // go on in the next run: readRecord reads it from both.
    std::optional<int64_t> LocateRecord(uint32_t N) const;

    // Reads `length` bytes of the $MFT's data from byte `position` on, from
    // as many runs as they lie in. Bytes no run holds are zeros; false when
    // some were.
    bool readMftBytes(int64_t position, uint8_t* out, int64_t length) const;

    // Reads records first, first + 1, ... (count of them) in large pieces,
    // in $MFT order, and calls visit(N, bytes) with each as it lies on the
    // disk (not accepted, not fixed up; the visitor may change the bytes).
    void forEachRecord(uint32_t first, int64_t count, const std::function<void(uint32_t, uint8_t*)>& visit) const;

    // Locates, reads and accepts record N (IsValidFileRecord) and applies its
    // fixups. False (and `out` unspecified) when N lies in no run or the
    // record is refused. Inside a ReadAheadScope the bytes come from a kept
    // window when one holds them whole (see the class comment), otherwise
    // straight from the runs.
    bool readRecord(uint32_t N, Record& out) const;

    // Reads the record at `sector`, requires "FILE" and the check value (no
    // record number test) and applies the fixups. out.number is the header's
    // (0 for a record with the 3.0 header, which has none).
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
    // is 6 records past mftSector): its real size × 64 (8 bits per byte, 8 sectors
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
    // character count at 24 and the path from 28). With RecycledPath::WholePath
    // the whole path, otherwise the part after the last backslash; "" when the
    // record is refused, its name is not `expectedName` (exact compare) or it
    // has no resident $DATA; fileNameMissingText() when it has no $FILE_NAME.
    QString ReadRecycledPath(uint32_t N, const QString& expectedName) const;

    // Decodes the runs of the non-resident attribute at `attributeOffset` of
    // `record` (runs at + the 16-bit value at 32) the way the index walkers
    // and attribute-list readers use them: one entry per run in clusters,
    // sparse runs ending the list. Helper for ntfs/ and the layers above.
    RunList attributeRuns(const Record& record, int64_t attributeOffset,
                          int64_t partitionStartSector, int sectorsPerCluster) const;

    // The read-ahead's bounds: a window is 32 KiB to 1 MiB of whole records
    // and at most kWindows are kept.
    static constexpr int64_t kMinWindow = 32 * 1024;
    static constexpr int64_t kMaxWindow = 1024 * 1024;
    static constexpr int kWindows = 4;

private:
    // The $MFT's data [start, end) as the drive gave it: `valid` bytes from
    // `start` on (a short read on a damaged drive ends them early).
    struct Window {
        int64_t start = 0;
        int64_t end = 0;
        int64_t valid = 0;
        uint64_t lastUse = 0;
        std::vector<uint8_t> bytes;
    };

    // Copies `length` bytes of the $MFT's data from `position` out of a kept
    // window, reading a new one when none holds them. False when they cannot
    // be served that way (not wholly in the runs, a short read, runs whose
    // positions overflow, no drive): the caller reads them straight.
    bool readAhead(int64_t position, uint8_t* out, int64_t length) const;
    // Drops the windows unless they were read through today's runs and drive.
    void checkReadAhead() const;
    // Reads the $MFT's data [position, position + length) through the runs,
    // which must hold it all; returns how many bytes from the start the drive
    // gave in full.
    int64_t fillWindow(int64_t position, uint8_t* out, int64_t length) const;

    DiskReader& disk_;

    mutable std::array<Window, kWindows> windows_;
    mutable RunList windowRuns_;               // the runs and drive the windows were read through
    mutable std::weak_ptr<RawDrive> windowDrive_;
    mutable const RawDrive* windowDriveAddress_ = nullptr;
    mutable int64_t mftBytes_ = -1;            // bytes the runs hold; -1: read nothing ahead
    mutable uint64_t uses_ = 0;
    mutable int readAheadScopes_ = 0;
};

// The number of whole records of `recordSize` bytes that `runs` (in sectors)
// hold, 64-bit.
int64_t MftRecordCount(const RunList& runs, int recordSize);

} // namespace vexlo
