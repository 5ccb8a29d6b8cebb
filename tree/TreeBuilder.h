#pragma once

#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "ntfs/VolumeLocation.h"
#include "platform/UserInterface.h"
#include "tree/FileContentWriter.h"
#include "tree/FileNameTimes.h"
#include "tree/RecordTable.h"
#include "tree/RecoveryTree.h"
#include "tree/TreeRows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QIcon>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace vexlo {

// Turns MFT records into rows of the recovery tree: lists a directory one
// level deep (or walks a whole subtree for the copy), builds the row of one
// index entry, and follows records whose attributes spill into extension
// records through an attribute list. The copy and the preview go through the
// same walk; their file output is the content writer's (output/).
class TreeBuilder {
public:
    // The geometry of a row's volume as the readers take it.
    static VolumeLocation locationOf(const VolumeGeometry& geometry)
    {
        return {geometry.partitionStartSector, geometry.mftStartSector, geometry.sectorsPerCluster};
    }

    // The deepest directory nesting a walk enters: a folder below it is not
    // entered, and named instead (the copy's failures; an unlisted row in a
    // listing). Files are never cut off. Real trees reach a few hundred
    // levels; each level costs the recursive walk a few frames of stack
    // (about 10 KiB with the sanitizers and 4 KiB records), so 256 levels
    // stay well inside a thread's 8 MiB stack.
    static constexpr int kMaxDepth = 256;

    TreeBuilder(MftReader& mft, IndexReader& index, UserInterface& ui, SweepTables& sweep, RecoveryTree& tree);

    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    RecoveryTree& tree() const { return tree_; }

    // Events are let through by elapsed time, not once per row: a listing of
    // thousands of rows would otherwise spend its time in the event loop.
    static constexpr qint64 kPumpIntervalMs = 40;

    // Rows built by the current scan: drives the scan progress bar. The scan
    // driver resets it.
    int rowsBuilt = 0;
    // Whether rows built by AddEntryRow start ticked: they do when the
    // directory the double-click opens is ticked.
    enum class NewRowTick { Unticked, Ticked };
    NewRowTick newRowTick = NewRowTick::Unticked;
    // Lower-case suffix of the file being previewed; set by the tree click.
    QString previewSuffix;

    // The copy and preview output; null until output/ sets one. Without it
    // the copy and preview branches write nothing.
    FileContentWriter* contentWriter = nullptr;

    // How far a walk goes below the record it starts from: one level (a
    // listing) or every directory below it (the copy).
    enum class Walk { OneLevel, WholeSubtree };
    // Where a listed directory's rows go: under a new row made for the
    // directory, or under the row that was opened (a double-click).
    enum class ListInto { NewRow, OpenedRow };
    // Whether a helper that reads a name or a file's data also appends the
    // row it would make.
    enum class AppendRow { No, Yes };

    // Lists, previews or copies record `recordNumber` (the MFT reader's read
    // mode says which), reaching as deep as `walk`. depth counts
    // the directories entered; a directory reached deeper than kMaxDepth is
    // not entered (folderNotEntered).
    void ExpandRecord(RowId parentItem, const VolumeLocation& volume, uint32_t recordNumber, Walk walk,
                      ListInto into, QString& path, int depth);

    // The row of the index entry for record `recordNumber` under parentItem:
    // name, size, times, icon, recycle-bin captions.
    void AddEntryRow(RowId parentItem, const VolumeLocation& volume, uint32_t recordNumber);

    // The $FILE_NAME name of extension record `extensionRecord`; with
    // folderRow Yes and a directory record, also a directory row "N" for
    // baseRecord.
    QString ReadExtensionName(RowId parentItem, uint32_t extensionRecord, AppendRow folderRow, uint32_t baseRecord);

    // The children of a directory whose $INDEX_ALLOCATION / $INDEX_ROOT lies
    // in record `indexRecord`, for the directory `baseRecord` called `name`.
    // False when the index record could not be opened (in the copy: its
    // folder not made).
    bool enterIndexAllocation(RowId parentItem, const VolumeLocation& volume, uint32_t indexRecord, Walk walk,
                              ListInto into, QString& path, const QString& name, uint32_t baseRecord, int depth);
    bool enterIndexRoot(RowId parentItem, const VolumeLocation& volume, uint32_t indexRecord, Walk walk,
                        ListInto into, QString& path, const QString& name, uint32_t baseRecord, int depth);

    // A file whose $DATA lies in record `dataRecord`: in copy mode its data is
    // written (through the content writer); otherwise with fileRow Yes its
    // row (name, size, ownRecord) is appended under parentItem.
    void extractFile(RowId parentItem, const VolumeLocation& volume, uint32_t dataRecord, AppendRow fileRow,
                     const QString& targetDir, const QString& fileName, uint32_t ownRecord);

    // Shows rowsBuilt on the scan progress bar now (the rows themselves only
    // update it every kPumpIntervalMs).
    void showRowsBuilt() { ui_.SetScanValue(rowsBuilt); }

private:
    // A $FILE_NAME as the extension-name reader finds it.
    struct ExtensionFileName {
        bool found = false;
        QString name;          // empty, or "找不到30属性" when the record has none
        uint32_t parent = 0;
        FileNameTimes times;
        uint16_t flags = 0;    // of the record that holds it
    };
    // Where an attribute list puts the attributes the listing needs.
    struct ListTargets {
        std::optional<uint32_t> fileName, data, indexRoot, indexAllocation;
    };

    bool copying() const { return mft_.copying(); }
    // The start both index descents share: the index record read, the copy's
    // folder made, the index attribute of `type` found. False when any fails.
    bool openIndexRecord(uint32_t indexRecord, uint32_t type, QString& path, const QString& name,
                         uint32_t baseRecord, Record& record, int64_t& indexAttribute);
    bool previewing() const { return mft_.previewing(); }

    void pumpEvents();
    // Directory rows and the rows that stand for a directory are checkable
    // and tristate; set only when not yet so (a change would reach the tick
    // handler).
    void makeCheckableTristate(RowId row) { tree_.makeCheckableTristate(row); }
    // What every walker does with an accepted child entry R; `entryName` is
    // the name of the entry's key, the one this link of R has.
    void processEntry(RowId parentItem, RowId listParent, const VolumeLocation& volume, uint32_t R, Walk walk,
                      ListInto into, const QString& path, int depth, const QString& entryName);
    // The name the index entry being processed gives its record, taken (and
    // cleared) by the ExpandRecord or AddEntryRow call processEntry makes: a
    // file with several names (hard links) is listed and copied under the
    // name of each entry, while its record gives size, times and type. Empty
    // for a record that is not reached through an index entry.
    std::optional<QString> takeLinkName() { return std::exchange(linkName_, std::nullopt); }
    std::optional<QString> linkName_;
    // The entry's name counts for a record that has more than one (its
    // hard-link count, at 18, above 1); a damaged index whose entry names
    // another record does not rename that record.
    static std::optional<QString> ifSeveralNames(const Record& record, const std::optional<QString>& linkName)
    {
        return record.view().u16(18) > 1 ? linkName : std::nullopt;
    }

public:
    // The name the next ExpandRecord call gives its record (the copy of a
    // row listed from an index entry: LinkNameOf).
    void setLinkName(std::optional<QString> name) { linkName_ = std::move(name); }

private:
    // The root entries and the INDX blocks of directory N, walked from the
    // index attributes at the given offsets of `record` (-1: not there).
    void walkRootEntries(const Record& record, int64_t rootAttribute, uint32_t N, RowId parentItem,
                         RowId listParent, const VolumeLocation& volume, Walk walk, ListInto into,
                         const QString& path, int depth);
    void walkIndexBlocks(const Record& record, int64_t allocationAttribute, uint32_t N, RowId parentItem,
                         RowId listParent, const VolumeLocation& volume, Walk walk, ListInto into,
                         const QString& path, int depth);

    // After the index walks of `folder`: the in-use records that name it as
    // their parent but that no index entry listed (the sweep noted them),
    // each as an entry of the folder under the name that names it.
    void walkUnindexedChildren(const Record& folder, RowId parentItem, RowId listParent,
                               const VolumeLocation& volume, Walk walk, ListInto into, const QString& path,
                               int depth);

    // The branch of ExpandRecord for a record with an $ATTRIBUTE_LIST.
    void expandAttributeList(const Record& record, int64_t listAttribute, RowId parentItem,
                             const VolumeLocation& volume, uint32_t N, Walk walk, ListInto into, QString& path,
                             int depth, const std::optional<QString>& linkName, bool tooDeep);
    // A directory past kMaxDepth: named as not written in the copy, an
    // unlisted row in a listing.
    void folderNotEntered(RowId parentItem, const QString& path, const QString& name, uint32_t N);
    // AddEntryRow's row for a record with an $ATTRIBUTE_LIST: exactly one.
    void addAttributeListRow(const Record& record, int64_t listAttribute, RowId parentItem,
                             const VolumeLocation& volume, const std::optional<QString>& linkName);
    ListTargets listTargets(const Record& record, int64_t listAttribute, const VolumeLocation& volume) const;

    // The $FILE_NAME of record E (an extension record or the base itself).
    ExtensionFileName readExtensionFileName(uint32_t E) const;
    // The recycle-bin rules of the row builder, for a name whose $FILE_NAME
    // gives `parent`.
    QString rowDisplayName(const QString& name, uint32_t parent, const VolumeLocation& volume) const;
    // The "$R" rule of the expansion: in use through the parent's index,
    // deleted through the sweep's "$I" records.
    QString recycledName(const QString& name, uint16_t flags, uint32_t parent, const VolumeLocation& volume) const;

    // extractFile with the cells the caller already has (name, record, times,
    // check); returns the row it appended, if any.
    RowId extractFileRow(RowId parentItem, const VolumeLocation& volume, uint32_t dataRecord, AppendRow fileRow,
                         const QString& targetDir, EntryCells cells);

    MftReader& mft_;
    IndexReader& index_;
    UserInterface& ui_;
    SweepTables& sweep_;
    RecoveryTree& tree_;
    QElapsedTimer sincePump_;

    // One walk runs from the outermost ExpandRecord call to its return. In a
    // walk each directory is entered once: an index graph that names a
    // folder twice, or names itself or an ancestor, would otherwise double
    // the walk at every level. Files are not marked: the links of a file in
    // several folders are each listed and copied.
    int walkNesting_ = 0;
    QSet<uint32_t> enteredFolders_;
    // Per folder being listed: the (record, name) of each entry taken. An
    // index whose runs name the same blocks again lists each entry once; two
    // names of one record (hard links) are two entries.
    QHash<uint32_t, QSet<QPair<uint32_t, QString>>> folderEntries_;
    bool firstEntryOf(uint32_t folder, uint32_t child, const QString& name);
    struct WalkScope;
};

} // namespace vexlo
