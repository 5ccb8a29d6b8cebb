#pragma once

#include "tree/ChunkedVector.h"

#include <QHash>
#include <QtCore/qnamespace.h>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlo {

// A row of the recovery tree. Ids stay valid until the tree is reset; the
// default id names no row, RowId::root() the invisible parent of the volume
// rows.
class RowId {
public:
    constexpr RowId() = default;
    constexpr explicit RowId(uint32_t value) : value_(value) {}
    static constexpr RowId root() { return RowId(0); }
    constexpr uint32_t value() const { return value_; }
    constexpr bool isValid() const { return value_ != kNone; }
    constexpr explicit operator bool() const { return isValid(); }
    constexpr bool operator==(RowId other) const { return value_ == other.value_; }
    constexpr bool operator!=(RowId other) const { return value_ != other.value_; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t value_ = kNone;
};
inline uint qHash(RowId id, uint seed = 0) { return ::qHash(id.value(), seed); }

// The ten columns of the tree as the window shows them.
enum class TreeColumn : int {
    Name = 0,               // icon and name or caption
    Size = 1,               // size of a file
    Created = 2,            // creation date
    FileSystem = 3,         // "NTFS" on volume rows
    PartitionStart = 4,     // absolute first sector of the partition
    MftStart = 5,           // first sector of the $MFT, from the partition start
    RecordNumber = 6,       // MFT record number of a directory or file
    SectorsPerCluster = 7,  // on volume rows
    ReadState = 8,          // scan kind (volume rows) or listed state (directory rows)
    LastAccess = 9,         // last access time
};
constexpr int kTreeColumnCount = 10;
constexpr int col(TreeColumn c) { return static_cast<int>(c); }

// Which of the user interface's icons a row shows; a file row's icon goes
// with its name.
enum class RowIcon : uint8_t { None, Drive, Folder, File };

// Column 8 of a directory row: whether its entries are listed under it.
enum class Listing : uint8_t { Unset, NotListed, Listed };

// A $FILE_NAME time that was looked for but could not be read: its cell is
// there and empty.
constexpr uint64_t kUnreadableFileTime = UINT64_MAX;

// What a top-level row stands for: a volume, or one of the two collections
// the deleted-file sweep gathers from all over a volume. A collection's rows
// come from many folders of the disk, so a folder below one is copied and
// measured by its rows, never walked again from the disk.
enum class VolumeRole : uint8_t { Volume, DeletedFiles, LostPaths };

// What a builder puts into a volume row. The columns other than the name are
// texts: the scan fills them with numbers, the record file gives them back as
// it stored them.
struct VolumeCells {
    QString caption;
    VolumeRole role = VolumeRole::Volume;
    RowIcon icon = RowIcon::Drive;
    bool checkable = true;                     // checkable and tristate
    std::optional<QString> fileSystem;         // column 3
    std::optional<int64_t> partitionStartSector; // column 4
    std::optional<QString> mftStartSector;     // column 5, counted from the partition start
    std::optional<QString> sectorsPerCluster;  // column 7
    std::optional<QString> scanKind;           // column 8: ScanKind::…
};

// What a builder puts into a directory or file row. A value that is not set
// leaves its cell out.
struct EntryCells {
    QString name;
    RowIcon icon = RowIcon::None;
    std::optional<uint32_t> recordNumber;  // column 6
    std::optional<uint64_t> size;          // column 1, as its size text
    bool emptySizeCell = false;            // column 1 without text (an empty file), when size is unset
    std::optional<uint64_t> created;       // column 2: FILETIME as stored, or kUnreadableFileTime
    std::optional<uint64_t> lastAccess;    // column 9: likewise
    Listing listing = Listing::Unset;      // column 8 of a directory row
    bool checked = false;                  // rows listed under a ticked directory start ticked
    // The name of the index entry the row was listed from, when the record
    // has several (hard links): kept with the row so the copy writes this
    // link under its own name. Not shown.
    std::optional<QString> linkName;
};

// The geometry that goes with any row, from its volume row.
struct VolumeGeometry {
    bool isNtfs = false;              // column 3 is "NTFS"
    int64_t partitionStartSector = 0;
    int64_t mftStartSector = 0;
    int sectorsPerCluster = 0;
    int volumeRow = -1;               // position of the volume row: its ScannedVolumes index
};

// Told of every change, in the order a Qt item model needs to hear of it.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    virtual void beginAppend(RowId parent, int first, int last) { (void)parent, (void)first, (void)last; }
    virtual void endAppend() {}
    virtual void beginRemoveTopLevel(int position) { (void)position; }
    virtual void endRemoveTopLevel() {}
    virtual void beginReset() {}
    virtual void endReset() {}
    // A cell of `row` other than its check state changed.
    virtual void rowChanged(RowId row) { (void)row; }
    // The check state or the checkability of `row` changed (after rowChanged).
    virtual void checkChanged(RowId row) { (void)row; }
};

// The recovery tree: what a scan found, one compact typed row per item,
// names in a shared arena. Owned by the session; the window shows it through
// RecoveryTreeModel, vexlo-cli prints it, the copy, the size, the ticks and
// the record file read it. Not thread-safe.
class RecoveryTree {
public:
    RecoveryTree();
    ~RecoveryTree();
    RecoveryTree(const RecoveryTree&) = delete;
    RecoveryTree& operator=(const RecoveryTree&) = delete;

    void addObserver(TreeObserver* observer);
    void removeObserver(TreeObserver* observer);

    // ---- Building ----
    // Empties the tree (ids of the old rows are no longer valid).
    void reset();
    RowId appendVolume(const VolumeCells& cells);
    // Append a directory row (checkable and tristate) or a file row
    // (checkable) as the last child of `parent` and return it; an invalid
    // parent appends nothing and returns an invalid id.
    RowId appendDirectory(RowId parent, const EntryCells& cells);
    RowId appendFile(RowId parent, const EntryCells& cells);
    // Removes the volume row at `position` of the top level, with its rows.
    void removeTopLevel(int position);

    void setListing(RowId row, Listing listing);
    // Renames a row (the old name's room in the arena is not reused).
    void setName(RowId row, const QString& name);
    // Changes the cells of a volume row (the scan learns them as it goes).
    template <typename Change>
    void updateVolume(RowId row, Change change)
    {
        if (VolumeCells* v = volumeCells(row)) {
            change(*v);
            volumeChanged(row);
        }
    }
    // Makes a row checkable and tristate (the volume row stands for the
    // root directory once its "." entry is seen).
    void makeCheckableTristate(RowId row);
    // Orders the children of `parent` by `order` (a permutation of their
    // positions: new position i holds the old order[i]).
    void reorderChildren(RowId parent, const std::vector<int>& order);

    // ---- Reading ----
    bool contains(RowId row) const;
    int childCount(RowId parent) const;
    RowId childAt(RowId parent, int position) const;
    RowId parentOf(RowId row) const;   // RowId::root() for a volume row
    int positionOf(RowId row) const;   // among its parent's children; -1 for none
    int topLevelCount() const { return childCount(RowId::root()); }
    RowId topLevel(int position) const { return childAt(RowId::root(), position); }
    RowId topLevelOf(RowId row) const; // the volume row that holds `row`
    bool isTopLevel(RowId row) const { return contains(row) && parentOf(row) == RowId::root() && row != RowId::root(); }

    QString name(RowId row) const;
    RowIcon icon(RowId row) const;
    std::optional<uint32_t> recordNumber(RowId row) const;
    std::optional<QString> linkName(RowId row) const;
    Listing listing(RowId row) const;
    std::optional<uint64_t> size(RowId row) const;
    bool hasSizeCell(RowId row) const;
    std::optional<uint64_t> created(RowId row) const;
    std::optional<uint64_t> lastAccess(RowId row) const;
    // The cells of a volume row; null for other rows.
    const VolumeCells* volume(RowId row) const;
    VolumeGeometry geometryOf(RowId row) const;
    // Whether `row` is, or lies below, one of the sweep's collections.
    bool inCollection(RowId row) const;

    // ---- Ticks ----
    bool isCheckable(RowId row) const;
    bool isTristate(RowId row) const;
    Qt::CheckState checkState(RowId row) const;
    // Tells the observers only when the state changes.
    void setCheckState(RowId row, Qt::CheckState state);

    // Counts every reset: a walk that lets events run checks that its rows
    // still belong to the tree it started on.
    uint64_t generation() const { return generation_; }
    // Rows in the tree, the invisible root left out.
    int64_t rowCount() const;

private:
    struct Row;
    class NameArena;
    RowId appendEntry(RowId parent, const EntryCells& cells, bool tristate);
    RowId appendRow(RowId parent, Row row, const QString& name);
    VolumeCells* volumeCells(RowId row);
    void volumeChanged(RowId row);
    struct Volume;
    static void deriveGeometry(Volume& volume);
    const Row* rowAt(RowId row) const;
    Row* rowAt(RowId row);
    template <typename Call>
    void notify(Call call);

    ChunkedVector<Row> rows_;
    std::vector<std::vector<RowId>> children_;
    std::unique_ptr<NameArena> names_;
    QHash<uint32_t, QString> linkNames_;
    struct Volume {
        VolumeCells cells;
        VolumeGeometry geometry;  // derived from the cells
    };
    std::vector<Volume> volumes_;
    std::vector<TreeObserver*> observers_;
    uint64_t generation_ = 0;
};

// Column 8 of a volume row: how the volume was found. The scan record file
// stores and compares these texts, so they never change.
namespace ScanKind {
inline const QString Deleted = QStringLiteral("删");    // normal scan, the deleted-file sweep ran
inline const QString Formatted = QStringLiteral("格");  // $MFT of fewer than 257 records: formatted
inline const QString Repaired = QStringLiteral("修");   // boot sector or record 0 unusable: $MFT searched
inline const QString Found = QStringLiteral("寻");      // found by the lost-partition search
} // namespace ScanKind

// Fixed texts of rows.
namespace TreeText {
inline const QString FileSystemNtfs = QStringLiteral("NTFS");
inline const QString DeletedFilesCaption = QStringLiteral("删除过的文件");
inline const QString LostPathCaption = QStringLiteral("丢失路径的目录");
inline const QString RecycleBinCaption = QStringLiteral("回收站");
inline const QString LostPartitionCaptionPrefix = QStringLiteral("恢复的分区");
// Used as a name when a record has no readable $FILE_NAME.
inline const QString NoFileNameAttribute = QStringLiteral("找不到30属性");
inline const QString NotListed = QStringLiteral("N");
inline const QString Listed = QStringLiteral("Y");
} // namespace TreeText

// The header labels in column order.
QStringList TreeHeaderLabels();

// The text the window shows in `column` of `row`; empty where the row has no
// cell (HasCell).
QString CellText(const RecoveryTree& tree, RowId row, TreeColumn column);
bool HasCell(const RecoveryTree& tree, RowId row, TreeColumn column);

} // namespace vexlo
