// AddEntryRow: the row of one directory index entry, with its name, size,
// times and the recycle-bin captions.
#include "disk/SizeText.h"
#include "tree/FileNameTimes.h"
#include "tree/TreeBuilder.h"

#include <QStandardItem>

namespace vexlo {

namespace {
bool isFileFlags(uint16_t flags) { return flags == 0 || flags == 1 || flags == 9; }
bool isDirectoryFlags(uint16_t flags) { return flags == 2 || flags == 3; }

// The size column: empty for an empty file.
QString sizeText(int64_t size)
{
    return size > 0 ? BytesToSizeText(static_cast<uint64_t>(size)) : QString(QLatin1String(""));
}
} // namespace

QString TreeBuilder::rowDisplayName(const QString& name, uint32_t parent, int64_t partitionStartSector,
                                    int sectorsPerCluster) const
{
    QString shown = name;
    if (shown.toUpper().contains(QLatin1String("RECYCLE")))
        shown = TreeText::RecycleBinCaption;
    if (shown.startsWith(QLatin1String("$R")) && shown != QLatin1String("$RECYCLE.BIN")) {
        QString companion = shown;
        companion.replace(QLatin1String("$R"), QLatin1String("$I"));
        const int64_t info = index_.FindInDirectory(companion, parent, partitionStartSector, sectorsPerCluster);
        if (info > 0) {
            const QString text = mft_.ReadRecycledPath(static_cast<uint32_t>(info), companion);
            if (!text.isEmpty())
                shown = text;
        }
    }
    return shown;
}

void TreeBuilder::AddEntryRow(QStandardItem* parentItem, int64_t partitionStartSector, int64_t mftStartSector,
                              uint32_t recordNumber, int sectorsPerCluster, int, int, const QString&, int)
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
            addAttributeListRow(record, at, parentItem, partitionStartSector, mftStartSector, sectorsPerCluster,
                                linkName);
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
    cells.checked = inheritCheck == 1;
    cells.linkName = linkName;
    QString created(QLatin1String("")), lastAccess(QLatin1String(""));
    if (found.found()) {
        const int64_t content = residentContentOffset(view, found.offset);
        const uint32_t parent = content >= 0 ? view.u32(content + FileNameField::Parent) : 0;
        // A DOS name is followed by the long one: its name and times count.
        const int64_t nameContent = fileNameContentForName(view, found.offset, true);
        FileNameTimeTexts(view, nameContent, created, lastAccess);
        cells.name = rowDisplayName(linkName ? *linkName : fileNameAt(view, nameContent), parent,
                                    partitionStartSector, sectorsPerCluster);
    }
    cells.created = created;
    cells.lastAccess = lastAccess;

    if (isFileFlags(flags)) {
        // $DATA within nine steps, those of the first walk included.
        AttributeWalkRule dataRule;
        dataRule.length32 = true;
        dataRule.maxSteps = 9 - steps;
        const AttributeWalkResult data = FindAttribute(view, first, AttributeType::Data, dataRule);
        int64_t size = 0;
        if (data.found() && !dataAttributeSize(view, data.offset, size))
            size = 0;
        cells.sizeText = sizeText(size);
        AppendFileRow(parentItem, ui_.fileIcon(cells.name), cells);
    } else if (isDirectoryFlags(flags)) {
        if (N == 5) {
            // The root's own "." entry: the volume row stands for it.
            makeCheckableTristate(parentItem);
            if (parentItem && cells.checked && parentItem->checkState() != Qt::Checked)
                parentItem->setCheckState(Qt::Checked);
            return;
        }
        cells.readState = ListedState::NotListed;
        AppendDirectoryRow(parentItem, ui_.folderIcon(), cells);
    }
}

void TreeBuilder::addAttributeListRow(const Record& record, int64_t listAttribute, QStandardItem* parentItem,
                                      int64_t partitionStartSector, int64_t, int sectorsPerCluster,
                                      const std::optional<QString>& linkName)
{
    // Exactly one row, as for any other record: a file row with its size
    // from the record that holds its $DATA, or a directory row that is
    // listed when opened. Nothing is descended into here.
    const uint32_t N = record.number;
    const uint16_t flags = record.flags();
    const ListTargets targets = listTargets(record, listAttribute, partitionStartSector, sectorsPerCluster);

    EntryCells cells;
    cells.recordNumber = N;
    cells.checked = inheritCheck == 1;
    cells.linkName = linkName;
    cells.created = QString(QLatin1String(""));
    cells.lastAccess = QString(QLatin1String(""));
    if (linkName)
        cells.name = *linkName;
    if (targets.fileName) {
        const ExtensionFileName fileName = readExtensionFileName(*targets.fileName);
        if (!linkName)
            cells.name = fileName.name;
        if (fileName.found) {
            cells.name = rowDisplayName(linkName ? *linkName : fileName.name, fileName.parent, partitionStartSector,
                                        sectorsPerCluster);
            cells.created = fileName.created;
            cells.lastAccess = fileName.lastAccess;
        }
    }

    if (isFileFlags(flags)) {
        QStandardItem* row = targets.data ? extractFileRow(parentItem, partitionStartSector, *targets.data,
                                                           sectorsPerCluster, 1, QString(), cells)
                                          : nullptr;
        if (!row) {
            cells.sizeText = QString(QLatin1String(""));
            AppendFileRow(parentItem, ui_.fileIcon(cells.name), cells);
        }
    } else if (isDirectoryFlags(flags)) {
        if (N == 5) {
            makeCheckableTristate(parentItem);
            if (parentItem && cells.checked && parentItem->checkState() != Qt::Checked)
                parentItem->setCheckState(Qt::Checked);
            return;
        }
        cells.readState = ListedState::NotListed;
        AppendDirectoryRow(parentItem, ui_.folderIcon(), cells);
    }
}

} // namespace vexlo
