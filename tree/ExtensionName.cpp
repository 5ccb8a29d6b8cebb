// The name of a record whose $FILE_NAME the attribute list places in an
// extension record (or in the base record itself).
#include "tree/FileNameTimes.h"
#include "tree/TreeBuilder.h"

namespace vexlo {

TreeBuilder::ExtensionFileName TreeBuilder::readExtensionFileName(uint32_t E) const
{
    ExtensionFileName result;
    Record record;
    if (!mft_.readRecord(E, record))
        return result;
    const ByteView view = record.view();
    result.flags = record.flags();
    // An extension record has no $STANDARD_INFORMATION: its $FILE_NAME may
    // well be its first attribute, so the first one is examined too.
    const AttributeWalkResult found =
        FindAttribute(view, record.firstAttributeOffset(), AttributeType::FileName, AttributeWalkRule());
    if (found.end == WalkEnd::EndMarker || found.end == WalkEnd::ZeroLength) {
        result.name = fileNameMissingText();
        return result;
    }
    if (!found.found())
        return result;
    result.found = true;
    const int64_t content = residentContentOffset(view, found.offset);
    if (content >= 0)
        result.parent = view.u32(content + FileNameField::Parent);
    const int64_t nameContent = fileNameContentForName(view, found.offset);
    result.name = fileNameAt(view, nameContent);
    result.times = ReadFileNameTimes(view, nameContent);
    return result;
}

QString TreeBuilder::ReadExtensionName(RowId parentItem, uint32_t extensionRecord, AppendRow folderRow,
                                       uint32_t baseRecord)
{
    const ExtensionFileName fileName = readExtensionFileName(extensionRecord);
    if (fileName.found && folderRow == AppendRow::Yes && (fileName.flags == 2 || fileName.flags == 3)) {
        EntryCells cells;
        cells.name = fileName.name;
        cells.recordNumber = baseRecord;
        cells.listing = Listing::NotListed;
        cells.icon = RowIcon::Folder;
        tree_.appendDirectory(parentItem, cells);
    }
    return fileName.name;
}

} // namespace vexlo
