// extractFile: a file whose $DATA lies in another record than its own. In
// list mode it adds the file's row; in copy mode the content writer writes it.
#include "tree/TreeBuilder.h"

namespace vexlo {

void TreeBuilder::extractFile(RowId parentItem, const VolumeLocation& volume, uint32_t dataRecord,
                              AppendRow fileRow, const QString& targetDir, const QString& fileName,
                              uint32_t ownRecord)
{
    EntryCells cells;
    cells.name = fileName;
    cells.recordNumber = ownRecord;
    extractFileRow(parentItem, volume, dataRecord, fileRow, targetDir, cells);
}

RowId TreeBuilder::extractFileRow(RowId parentItem, const VolumeLocation& volume, uint32_t dataRecord,
                                  AppendRow fileRow, const QString& targetDir, EntryCells cells)
{
    Record record;
    const bool read = mft_.readRecord(dataRecord, record);
    const ByteView view = record.view();
    // An extension record may start with its $DATA: the first attribute is
    // examined, then at most nine more.
    AttributeWalkRule rule;
    rule.maxSteps = 9;
    const AttributeWalkResult data = read
        ? FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, rule)
        : AttributeWalkResult();
    if (!data.found()) {
        if (copying() && contentWriter)
            contentWriter->notRead(targetDir, cells.name,
                                   read ? FileContentWriter::kNoData : FileContentWriter::kRecordUnreadable);
        return RowId();
    }

    if (copying()) {
        if (contentWriter)
            contentWriter->extractFileData(record, data.offset, cells.recordNumber.value_or(0),
                                           volume.partitionStartSector, volume.sectorsPerCluster, targetDir,
                                           cells.name);
        return RowId();
    }
    if (fileRow == AppendRow::No)
        return RowId();
    int64_t size = 0;
    if (!dataAttributeSize(view, data.offset, size))
        size = 0;
    if (size > 0)
        cells.size = uint64_t(size);
    else
        cells.emptySizeCell = true;
    cells.icon = RowIcon::File;
    return tree_.appendFile(parentItem, cells);
}

} // namespace vexlo
