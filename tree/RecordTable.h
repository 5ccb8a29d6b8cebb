#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

class QStandardItem;

namespace vexlo {

// One entry per MFT record of the volume last swept, indexed by record number.
struct RecordInfo {
    int32_t flags = -1;           // header flags; -1: not read or not accepted
    uint32_t parent = 0;          // parent directory record (low 32 bits)
    int64_t size = 0;             // $DATA size in bytes
    QString name;
    QStandardItem* item = nullptr; // its row under the deleted-files or lost-path row; not owned
};

// What the deleted-file sweep leaves behind for the path repair and for the
// naming of deleted "$R" files: the per-record table and the two recycle-bin
// lists. Emptied at the start of every scan and record load, so a later
// volume never sees names of an earlier one.
struct SweepTables {
    QVector<RecordInfo> RecordTable;
    QVector<uint32_t> recycledDataRecords;  // names starting "$R" (data of recycled items)
    QVector<uint32_t> recycleInfoRecords;   // names starting "$I" (their information files)

    void clear()
    {
        RecordTable.clear();
        recycledDataRecords.clear();
        recycleInfoRecords.clear();
    }
};

} // namespace vexlo
