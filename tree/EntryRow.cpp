// AddEntryRow: the row of one directory index entry, with its name, size,
// times and the recycle-bin captions.
#include "disk/SizeText.h"
#include "tree/FileNameTimes.h"
#include "tree/TreeBuilder.h"


namespace vexlo {

namespace {
bool isFileFlags(uint16_t flags) { return flags == 0 || flags == 1 || flags == 9; }
bool isDirectoryFlags(uint16_t flags) { return flags == 2 || flags == 3; }

// The size column: empty for an empty file.
void setSize(EntryCells& cells, int64_t size)
{
    if (size > 0)
        cells.size = uint64_t(size);
    else
        cells.emptySizeCell = true;
}
} // namespace

QString TreeBuilder::rowDisplayName(const QString& name, uint32_t parent, const VolumeLocation& volume) const
{
    QString shown = name;
    // (No character outside ASCII upper-cases to one of these letters, so a
    // case-blind search finds what the upper-cased name holds, without a
    // copy of every name listed.)
    if (shown.contains(QLatin1String("RECYCLE"), Qt::CaseInsensitive))
        shown = TreeText::RecycleBinCaption;
    if (shown.startsWith(QLatin1String("$R")) && shown != QLatin1String("$RECYCLE.BIN")) {
        QString companion = shown;
        companion.replace(QLatin1String("$R"), QLatin1String("$I"));
        const int64_t info = index_.FindInDirectory(companion, parent, volume);
        if (info > 0) {
            const QString text = mft_.ReadRecycledPath(static_cast<uint32_t>(info), companion);
            if (!text.isEmpty())
                shown = text;
        }
    }
    return shown;
}

void TreeBuilder::AddEntryRow(RowId parentItem, const VolumeLocation& volume, uint32_t recordNumber)
{
    std::optional<QString> linkName = takeLinkName();
    const uint32_t N = recordNumber;
    ++rowsBuilt;
    pumpEvents();

    Record record;
    if (!mft_.readRecord(N, record))
        return;
    linkName = ifSeveralNames(record, linkName);
    const ByteView view = record.view();
    const int64_t first = record.firstAttributeOffset();
    const uint16_t flags = record.flags();

    // First walk: an attribute list, if any, comes within five steps and
    // before the $FILE_NAME.
    int steps = 0;
    for (int64_t at = first; steps < 5 && view.fits(at + 4, 2);) {
        at += view.u16(at + 4);
        ++steps;
        if (!view.fits(at, 4))
            break;
        const uint32_t type = view.u32(at);
        if (type == AttributeType::AttributeList) {
            addAttributeListRow(record, at, parentItem, volume, linkName);
            return;
        }
        if (type == AttributeType::FileName || type == AttributeType::End)
            break;
    }

    // Second walk: the $FILE_NAME, by the full 4-byte lengths.
    AttributeWalkRule nameRule;
    nameRule.examineFirst = false;
    nameRule.length32 = true;
    const AttributeWalkResult found = FindAttribute(view, first, AttributeType::FileName, nameRule);
    EntryCells cells;
    cells.recordNumber = N;
    cells.checked = newRowTick == NewRowTick::Ticked;
    cells.linkName = linkName;
    FileNameTimes times;
    if (found.found()) {
        const int64_t content = residentContentOffset(view, found.offset);
        const uint32_t parent = content >= 0 ? view.u32(content + FileNameField::Parent) : 0;
        // A DOS name is followed by the long one: its name and times count.
        const int64_t nameContent = fileNameContentForName(view, found.offset, true);
        times = ReadFileNameTimes(view, nameContent);
        cells.name = rowDisplayName(linkName ? *linkName : fileNameAt(view, nameContent), parent, volume);
    }
    cells.created = times.created;
    cells.lastAccess = times.lastAccess;

    if (isFileFlags(flags)) {
        // $DATA within nine steps, those of the first walk included.
        AttributeWalkRule dataRule;
        dataRule.length32 = true;
        dataRule.maxSteps = 9 - steps;
        const AttributeWalkResult data = FindAttribute(view, first, AttributeType::Data, dataRule);
        int64_t size = 0;
        if (data.found() && !dataAttributeSize(view, data.offset, size))
            size = 0;
        setSize(cells, size);
        cells.icon = RowIcon::File;
        tree_.appendFile(parentItem, cells);
    } else if (isDirectoryFlags(flags)) {
        if (N == 5) {
            // The root's own "." entry: the volume row stands for it.
            makeCheckableTristate(parentItem);
            if (cells.checked)
                tree_.setCheckState(parentItem, Qt::Checked);
            return;
        }
        cells.listing = Listing::NotListed;
        cells.icon = RowIcon::Folder;
        tree_.appendDirectory(parentItem, cells);
    }
}

void TreeBuilder::addAttributeListRow(const Record& record, int64_t listAttribute, RowId parentItem,
                                      const VolumeLocation& volume, const std::optional<QString>& linkName)
{
    // Exactly one row, as for any other record: a file row with its size
    // from the record that holds its $DATA, or a directory row that is
    // listed when opened. Nothing is descended into here.
    const uint32_t N = record.number;
    const uint16_t flags = record.flags();
    const ListTargets targets = listTargets(record, listAttribute, volume);

    EntryCells cells;
    cells.recordNumber = N;
    cells.checked = newRowTick == NewRowTick::Ticked;
    cells.linkName = linkName;
    cells.created = kUnreadableFileTime;
    cells.lastAccess = kUnreadableFileTime;
    if (linkName)
        cells.name = *linkName;
    if (targets.fileName) {
        const ExtensionFileName fileName = readExtensionFileName(*targets.fileName);
        if (!linkName)
            cells.name = fileName.name;
        if (fileName.found) {
            cells.name = rowDisplayName(linkName ? *linkName : fileName.name, fileName.parent, volume);
            cells.created = fileName.times.created;
            cells.lastAccess = fileName.times.lastAccess;
        }
    }

    if (isFileFlags(flags)) {
        const RowId row = targets.data ? extractFileRow(parentItem, volume, *targets.data, AppendRow::Yes, QString(), cells)
                                          : RowId();
        if (!row) {
            cells.emptySizeCell = true;
            cells.icon = RowIcon::File;
            tree_.appendFile(parentItem, cells);
        }
    } else if (isDirectoryFlags(flags)) {
        if (N == 5) {
            makeCheckableTristate(parentItem);
            if (cells.checked)
                tree_.setCheckState(parentItem, Qt::Checked);
            return;
        }
        cells.listing = Listing::NotListed;
        cells.icon = RowIcon::Folder;
        tree_.appendDirectory(parentItem, cells);
    }
}

} // namespace vexlo
