#pragma once

#include "tree/UnindexedChildren.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include "tree/ChunkedVector.h"
#include "tree/RecoveryTree.h"

#include <vector>

namespace vexlo {

// One entry per MFT record of the volume last swept, looked up by record number.
struct RecordInfo {
    int32_t flags = -1;           // header flags; -1: not read or not accepted
    uint32_t parent = 0;          // parent directory record (low 32 bits)
    int64_t size = 0;             // $DATA size in bytes
    QString name;
    RowId item;                   // its row under the deleted-files or lost-path row
};

// The per-record table of the sweep. It holds only the entries that were
// stored, never a count read from the disk: a record 0 may claim billions of
// records where the drive holds a few thousand. Numbers close to those
// already stored sit in a vector (a real $MFT numbers its records in order);
// a number far beyond them goes to a hash, so one hostile header number
// cannot make the vector grow to it. An entry never stored reads as the
// initial values.
class PerRecordTable {
public:
    const RecordInfo& at(uint32_t number) const;
    // Entry `number`, made with the initial values when it is not there yet.
    RecordInfo& operator[](uint32_t number);

    // One past the highest number stored; 0 when empty.
    int64_t size() const;
    bool isEmpty() const { return stored_ == 0; }
    // Entries held (stored or lying in the vector below a stored one).
    int64_t entriesHeld() const { return int64_t(dense_.size()) + far_.size(); }
    void clear();

    // The numbers of the stored entries, ascending.
    std::vector<uint32_t> numbers() const;

private:
    void growDenseTo(uint32_t number);

    ChunkedVector<RecordInfo> dense_;
    std::vector<bool> touched_;  // per vector entry: stored
    QHash<uint32_t, RecordInfo> far_;
    int64_t stored_ = 0;
    int64_t end_ = 0;  // one past the highest number stored
};

// What the deleted-file sweep leaves behind for the path repair, for the
// naming of deleted "$R" files and for the folder listings: the per-record
// table, the two recycle-bin lists and the in-use records by folder. Emptied at the start of every scan and record load, so a later
// volume never sees names of an earlier one.
struct SweepTables {
    PerRecordTable RecordTable;
    QVector<uint32_t> recycledDataRecords;  // names starting "$R" (data of recycled items)
    QVector<uint32_t> recycleInfoRecords;   // names starting "$I" (their information files)
    LiveRecordsByFolder liveByFolder;

    void clear()
    {
        RecordTable.clear();
        recycledDataRecords.clear();
        recycleInfoRecords.clear();
        liveByFolder.clear();
    }
};

} // namespace vexlo
