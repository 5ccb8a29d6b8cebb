#pragma once

#include <QString>
#include <QStringList>

class QStandardItemModel;

namespace vexlo {

// The tree of recovered items is a plain QStandardItemModel: builders and
// readers use QStandardItem directly and follow the conventions of this file
// and of TreeRows.h. The model is also the only record of what a scan found:
// the copy, the size walk, the preview and the record file read the record
// numbers and the volume geometry back out of the cells' texts.
using RecoveryTreeModel = QStandardItemModel;

// The ten columns. Every value is the display text of the item in that column
// of the row; numbers are decimal text.
enum class TreeColumn : int {
    Name = 0,               // icon and name or caption
    Size = 1,               // size text of a file
    Created = 2,            // creation date
    FileSystem = 3,         // "NTFS" on volume rows
    PartitionStart = 4,     // absolute first sector of the partition (64-bit)
    MftStart = 5,           // first sector of the $MFT, from the partition start (64-bit)
    RecordNumber = 6,       // MFT record number of a directory or file
    SectorsPerCluster = 7,  // on volume rows
    ReadState = 8,          // scan kind (volume rows) or listed state (directory rows)
    LastAccess = 9,         // last access time
};
constexpr int kTreeColumnCount = 10;
constexpr int col(TreeColumn c) { return static_cast<int>(c); }

// The header labels in column order.
QStringList TreeHeaderLabels();

// Column 8 of a volume row: how the volume was found. The scan record file
// stores and compares these texts, so they never change.
namespace ScanKind {
inline const QString Deleted = QStringLiteral("删");    // normal scan, the deleted-file sweep ran
inline const QString Formatted = QStringLiteral("格");  // $MFT of fewer than 257 records: formatted
inline const QString Repaired = QStringLiteral("修");   // boot sector or record 0 unusable: $MFT searched
inline const QString Found = QStringLiteral("寻");      // found by the lost-partition search
} // namespace ScanKind

// Column 8 of a directory row: whether its entries are listed under it.
namespace ListedState {
inline const QString NotListed = QStringLiteral("N");
inline const QString Listed = QStringLiteral("Y");
} // namespace ListedState

// Fixed texts of rows.
namespace TreeText {
inline const QString FileSystemNtfs = QStringLiteral("NTFS");
inline const QString DeletedFilesCaption = QStringLiteral("删除过的文件");
inline const QString LostPathCaption = QStringLiteral("丢失路径的目录");
inline const QString RecycleBinCaption = QStringLiteral("回收站");
inline const QString LostPartitionCaptionPrefix = QStringLiteral("恢复的分区");
// Used as a name when a record has no readable $FILE_NAME.
inline const QString NoFileNameAttribute = QStringLiteral("找不到30属性");
} // namespace TreeText

// The model's part of a recovery reset: all rows and headers go, the ten
// header labels come back. The window also restores the view's widths.
void ResetTreeModel(RecoveryTreeModel& model);

} // namespace vexlo
