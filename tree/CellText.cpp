// The texts the tree shows, made from the typed rows when they are asked for.
#include "disk/SizeText.h"
#include "tree/FileNameTimes.h"
#include "tree/RecoveryTree.h"

namespace vexlo {

QStringList TreeHeaderLabels()
{
    return {
        QStringLiteral("文件名"),
        QStringLiteral("文件大小"),
        QStringLiteral("创建时间"),
        QStringLiteral("文件系统"),
        QStringLiteral("分区起始扇区"),
        QStringLiteral("MFT起始扇区"),
        QStringLiteral("MFT索引号"),
        QStringLiteral("簇大小"),
        QStringLiteral("读取"),
        QStringLiteral("最后访问时间"),
    };
}

namespace {
// An absent value means that the row has no such cell, which differs from a cell with empty text.
// The partition start is kept as a number and turned into text here; the other values are passed
// on as stored.
std::optional<QString> volumeCellText(const VolumeCells& v, TreeColumn column)
{
    switch (column) {
    case TreeColumn::FileSystem:
        return v.fileSystem;
    case TreeColumn::PartitionStart:
        if (v.partitionStartSector)
            return QString::number(*v.partitionStartSector);
        return std::nullopt;
    case TreeColumn::MftStart:
        return v.mftStartSector;
    case TreeColumn::SectorsPerCluster:
        return v.sectorsPerCluster;
    case TreeColumn::ReadState:
        return v.scanKind;
    default:
        return std::nullopt;
    }
}

std::optional<QString> entryCellText(const RecoveryTree& tree, RowId row, TreeColumn column)
{
    switch (column) {
    case TreeColumn::Size:
        if (const std::optional<uint64_t> size = tree.size(row))
            return BytesToSizeText(*size);
        // Reached only when no size is known: the cell exists but shows nothing, so HasCell
        // answers true while CellText gives an empty string.
        if (tree.hasSizeCell(row))
            return QString(QLatin1String(""));
        return std::nullopt;
    case TreeColumn::Created:
        if (const std::optional<uint64_t> time = tree.created(row))
            return CreationTimeText(*time);
        return std::nullopt;
    case TreeColumn::RecordNumber:
        if (const std::optional<uint32_t> record = tree.recordNumber(row))
            return QString::number(*record);
        return std::nullopt;
    case TreeColumn::ReadState:
        switch (tree.listing(row)) {
        case Listing::NotListed:
            return TreeText::NotListed;
        case Listing::Listed:
            return TreeText::Listed;
        case Listing::Unset:
            // Leaves the inner switch only; the return after it then reports no cell.
            break;
        }
        return std::nullopt;
    case TreeColumn::LastAccess:
        if (const std::optional<uint64_t> time = tree.lastAccess(row))
            return LastAccessTimeText(*time);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The one place that decides what a cell holds. Rows the tree does not contain, and its root, have
// no cells. The name is answered before the split, because volume rows and entry rows both take it
// from the tree; for other columns, a row with volume cells never falls through to the entry
// lookup.
std::optional<QString> cellText(const RecoveryTree& tree, RowId row, TreeColumn column)
{
    if (!tree.contains(row) || row == RowId::root())
        return std::nullopt;
    if (column == TreeColumn::Name)
        return tree.name(row);
    if (const VolumeCells* volume = tree.volume(row))
        return volumeCellText(*volume, column);
    return entryCellText(tree, row, column);
}
} // namespace

QString CellText(const RecoveryTree& tree, RowId row, TreeColumn column)
{
    // A missing cell and an empty one look the same here; HasCell tells them apart.
    return cellText(tree, row, column).value_or(QString());
}

// Makes the text and drops it, so the answer cannot disagree with CellText, at the cost of
// formatting the value.
bool HasCell(const RecoveryTree& tree, RowId row, TreeColumn column)
{
    return cellText(tree, row, column).has_value();
}

} // namespace vexlo
