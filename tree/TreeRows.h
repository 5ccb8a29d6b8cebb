#pragma once

#include "tree/TreeModel.h"

#include <QIcon>
#include <QModelIndex>
#include <QString>

#include <cstdint>
#include <optional>

class QStandardItem;

namespace vexlo {

// What a builder puts into a volume row. Columns 0, 3, 4, 5 and 7 are always
// filled; column 8 only when scanKind is set (the deleted-files and lost-path
// rows have none).
struct VolumeCells {
    QString caption;
    int64_t partitionStartSector = 0;
    int64_t mftStartSector = 0;      // counted from the partition start
    int sectorsPerCluster = 0;
    std::optional<QString> scanKind; // ScanKind::…
};

// What a builder puts into a directory or file row. A cell that is not set
// gets no item at all (the reader then sees an empty text); a cell set to an
// empty text gets an item with that text. Each builder fills its own columns
// (row builder: file 0, 1, 2, 6, 9 and directory 0, 2, 6, 8, 9; the
// expansion: 0, 6 and 8 "Y" for directories; …).
struct EntryCells {
    QString name;
    std::optional<uint32_t> recordNumber;  // column 6
    std::optional<QString> sizeText;       // column 1 (files)
    std::optional<QString> created;        // column 2
    std::optional<QString> readState;      // column 8: ListedState::…
    std::optional<QString> lastAccess;     // column 9
    bool checked = false;                  // rows listed under a ticked directory start ticked
    // The name of the index entry the row was listed from, when the record
    // has several (hard links): kept with the row so the copy writes this
    // link under its own name. Not shown.
    std::optional<QString> linkName;
};

// Appends a volume row at the top level: checkable and tristate.
QStandardItem* AppendVolumeRow(RecoveryTreeModel& model, const QIcon& icon, const VolumeCells& cells);

// Append a directory row (checkable and tristate) or a file row (checkable
// only) as the new last row of `parent` and return its column-0 item. The
// rows are complete before they join the model in one insertion, so building
// fires no itemChanged (and no tick propagation). A null parent appends
// nothing and returns nullptr.
QStandardItem* AppendDirectoryRow(QStandardItem* parent, const QIcon& icon, const EntryCells& cells);
QStandardItem* AppendFileRow(QStandardItem* parent, const QIcon& icon, const EntryCells& cells);

// Replaces one cell of the row of `item` (an item in column 0), creating it
// when missing: how the double-click marks a directory listed ("Y").
void SetCell(QStandardItem* item, TreeColumn column, const QString& text);

// The creation-date and last-access texts of the tree, unpadded:
// 2015年3月7日 and 2015/3/7 9:5:0.
QString CreationDateText(int year, int month, int day);
QString LastAccessText(int year, int month, int day, int hour, int minute, int second);

// ---- Reading values back ----

// The column-0 index of the top-level (volume) row that holds `index`; an
// invalid index stays invalid.
QModelIndex TopLevelIndex(const QModelIndex& index);

// The text of `column` in the row of `index`; empty when the row has no item there.
QString CellText(const QModelIndex& index, TreeColumn column);

// The number in `column` of the row of `index`, as 64-bit decimal text. A
// missing cell or a text that is not a whole number gives 0, so a reader
// never sees a negative or truncated start (3000000000 stays 3000000000).
int64_t CellNumber(const QModelIndex& index, TreeColumn column);

// The MFT record number of a directory or file row (column 6); 0 when the
// cell is missing or holds no unsigned 32-bit number.
uint32_t RecordNumberOf(const QModelIndex& index);

// The geometry that goes with any row, read from its volume row.
struct VolumeGeometry {
    bool isNtfs = false;              // column 3 is "NTFS"
    int64_t partitionStartSector = 0; // column 4
    int64_t mftStartSector = 0;       // column 5
    int sectorsPerCluster = 0;        // column 7
    int volumeRow = -1;               // row of the volume: its ScannedVolumes index
};
VolumeGeometry VolumeGeometryOf(const QModelIndex& index);

// The link name a row was listed with (EntryCells::linkName), if any.
std::optional<QString> LinkNameOf(const QModelIndex& index);

// Column 8 of the row is "Y".
bool IsListed(const QModelIndex& index);

// Directory and volume rows are the tristate ones.
bool IsDirectoryOrVolume(const QStandardItem* item);

// The check state as an integer (0 unchecked, 1 partly, 2 checked); a value
// that is not a number counts as 0.
int CheckStateOf(const QStandardItem* item);

} // namespace vexlo
