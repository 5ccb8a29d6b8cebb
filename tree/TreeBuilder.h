#pragma once

#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "platform/UserInterface.h"
#include "tree/FileContentWriter.h"
#include "tree/RecordTable.h"
#include "tree/TreeModel.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QString>

#include <cstdint>

class QStandardItem;

namespace vexlo {

// Turns MFT records into rows of the recovery tree: lists a directory one
// level deep (or walks a whole subtree for the copy), builds the row of one
// index entry, and follows records whose attributes spill into extension
// records through an attribute list. The copy and the preview go through the
// same walk; their file output is the content writer's (output/).
class TreeBuilder {
public:
    // The deepest directory nesting any walk enters.
    static constexpr int kMaxDepth = 200;

    // `model` is the session's model pointer (the front end sets it later).
    TreeBuilder(MftReader& mft, IndexReader& index, UserInterface& ui, SweepTables& sweep,
                RecoveryTreeModel*& model);

    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    RecoveryTreeModel* model() const { return model_; }

    // Rows built by the current scan: drives the scan progress bar. The scan
    // driver resets it.
    int rowsBuilt = 0;
    // 1: rows built by AddEntryRow start ticked (set by the double-click when
    // the directory it opens is ticked).
    int inheritCheck = 0;
    // Lower-case suffix of the file being previewed; set by the tree click.
    QString previewSuffix;
    // The icon last given to a listed file row by extractFile.
    QIcon itemIcon;

    // The copy and preview output; null until output/ sets one. Without it
    // the copy and preview branches write nothing.
    FileContentWriter* contentWriter = nullptr;

    // Lists, previews or copies record `recordNumber` (see the .cpp for the
    // modes). expand 1: the rows go under parentItem itself (a double-click);
    // recurse 1: directories are walked whole by this routine. depth counts
    // the directories entered; a call deeper than kMaxDepth does nothing.
    void ExpandRecord(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                      uint32_t recordNumber, int sectorsPerCluster, int recurse, int expand, QString& path,
                      int depth);

    // The row of the index entry for record `recordNumber` under parentItem:
    // name, size, times, icon, recycle-bin captions. `depth` is that of the
    // directory being listed, handed on to the extension-record helpers.
    void AddEntryRow(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                     uint32_t recordNumber, int sectorsPerCluster, int recurse, int expand,
                     const QString& path, int depth);

    // The $FILE_NAME name of extension record `extensionRecord`; with addRow
    // and a directory record, also a directory row "N" for baseRecord.
    QString ReadExtensionName(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                              uint32_t extensionRecord, int sectorsPerCluster, int addRow, uint32_t baseRecord);

    // The children of a directory whose $INDEX_ALLOCATION / $INDEX_ROOT lies
    // in record `indexRecord`, for the directory `baseRecord` called `name`.
    void enterIndexAllocation(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                              uint32_t indexRecord, int sectorsPerCluster, int recurse, int expand,
                              QString& path, const QString& name, uint32_t baseRecord, int depth);
    void enterIndexRoot(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                        uint32_t indexRecord, int sectorsPerCluster, int recurse, int expand, QString& path,
                        const QString& name, uint32_t baseRecord, int depth);

    // A file whose $DATA lies in record `dataRecord`: in copy mode its data is
    // written (through the content writer); otherwise with listRow nonzero its
    // row (name, size, ownRecord) is appended under parentItem.
    void extractFile(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                     uint32_t dataRecord, int sectorsPerCluster, int recurse, int listRow,
                     const QString& targetDir, const QString& fileName, uint32_t ownRecord);

private:
    MftReader& mft_;
    IndexReader& index_;
    UserInterface& ui_;
    SweepTables& sweep_;
    RecoveryTreeModel*& model_;
    QElapsedTimer sincePump_;
};

} // namespace vexlo
