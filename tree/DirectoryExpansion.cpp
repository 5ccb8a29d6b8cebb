// ExpandRecord: lists a directory one level deep (or a whole subtree), adds
// a file's row, or hands a file to the content writer for the copy and the
// preview.
#include "tree/AttributeList.h"
#include "tree/TreeBuilder.h"


namespace vexlo {

namespace {
bool isFileFlags(uint16_t flags) { return flags == 0 || flags == 1 || flags == 9; }
bool isDirectoryFlags(uint16_t flags) { return flags == 2 || flags == 3; }
} // namespace

// Marks the outermost ExpandRecord call: a new walk forgets the folders and
// entries of the last one.
struct TreeBuilder::WalkScope {
    TreeBuilder& builder;
    explicit WalkScope(TreeBuilder& b) : builder(b)
    {
        if (builder.walkNesting_++ == 0) {
            builder.enteredFolders_.clear();
            builder.folderEntries_.clear();
        }
    }
    ~WalkScope() { --builder.walkNesting_; }
};

QString TreeBuilder::recycledName(const QString& name, uint16_t flags, uint32_t parent,
                                  const VolumeLocation& volume) const
{
    if (!name.startsWith(QLatin1String("$R")))
        return name;
    QString companion = name;
    companion.replace(QLatin1String("$R"), QLatin1String("$I"));
    QString text;
    if (flags == 1 || flags == 3) {
        const int64_t info = index_.FindInDirectory(companion, parent, volume);
        if (info > 0)
            text = mft_.ReadRecycledPath(static_cast<uint32_t>(info), companion);
    } else {
        // A deleted "$R" has no index entry to find its companion by: the
        // sweep's "$I" records are searched by name instead; the last wins.
        const PerRecordTable& table = sweep_.RecordTable;
        for (uint32_t info : sweep_.recycleInfoRecords) {
            if (info > 0 && table.at(info).name == companion)
                text = mft_.ReadRecycledPath(info, companion);
        }
    }
    return text.isEmpty() ? name : text;
}

void TreeBuilder::ExpandRecord(RowId parentItem, const VolumeLocation& volume, uint32_t recordNumber, Walk walk,
                               ListInto into, QString& path, int depth)
{
    std::optional<QString> linkName = takeLinkName();
    // The copy and the preview write through the content writer; without one
    // there is nothing to do.
    if ((copying() || previewing()) && !contentWriter)
        return;
    const uint32_t N = recordNumber;
    const WalkScope walkScope(*this);
    Record record;
    if (!mft_.readRecord(N, record)) {
        // An entry of a folder being copied names it by its entry's name; a
        // row handed over by the copy is named by the copy itself.
        if (copying() && linkName)
            contentWriter->notRead(path, *linkName, FileContentWriter::kRecordUnreadable);
        return;
    }
    linkName = ifSeveralNames(record, linkName);
    const ByteView view = record.view();
    const uint16_t flags = record.flags();
    // Files are never cut off: a folder past the depth limit is not entered
    // but named (folderNotEntered), and the walk goes on beside it.
    bool tooDeep = false;
    if (isDirectoryFlags(flags)) {
        if (enteredFolders_.contains(N))
            return;
        enteredFolders_.insert(N);
        tooDeep = depth > kMaxDepth;
        ++depth;
    }
    // A folder's entries are only needed while it is listed.
    struct ListingDone {
        QHash<uint32_t, QSet<QPair<uint32_t, QString>>>& entries;
        uint32_t folder;
        ~ListingDone() { entries.remove(folder); }
    } listingDone{folderEntries_, N};

    // $STANDARD_INFORMATION comes first and is stepped over untested.
    AttributeWalkRule nameRule;
    nameRule.examineFirst = false;
    nameRule.lastOffset = view.size() - 24;
    const AttributeWalkResult found = FindAttribute(
        view, record.firstAttributeOffset(), {AttributeType::AttributeList, AttributeType::FileName}, nameRule);
    if (found.found() && found.type == AttributeType::AttributeList) {
        expandAttributeList(record, found.offset, parentItem, volume, N, walk, into, path, depth, linkName, tooDeep);
        return;
    }

    QString name;
    if (found.found()) {
        name = linkName ? *linkName : takeFileName(view, found.offset);
        if (name == QLatin1String("$RECYCLE.BIN"))
            name = TreeText::RecycleBinCaption;
        const int64_t content = residentContentOffset(view, found.offset);
        const uint32_t parent = content >= 0 ? view.u32(content + FileNameField::Parent) : 0;
        name = recycledName(name, flags, parent, volume);
    }

    if (isFileFlags(flags)) {
        if (copying() || previewing()) {
            AttributeWalkRule dataRule;
            dataRule.lastOffset = view.size() - 7;
            const AttributeWalkResult data =
                FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, dataRule);
            if (!data.found()) {
                if (copying())
                    contentWriter->notRead(path, name, FileContentWriter::kNoData);
                return;
            }
            const QString target =
                copying() ? contentWriter->fileTarget(path, name) : contentWriter->previewTarget(previewSuffix);
            if (target.isEmpty())
                return;
            contentWriter->writeFileData(record, data.offset, target, volume.partitionStartSector, record.sector,
                                         volume.sectorsPerCluster, name);
            return;
        }
        // A double-click on a file row lists nothing.
        if (into == ListInto::OpenedRow)
            return;
        EntryCells cells;
        cells.name = name;
        cells.recordNumber = N;
        cells.icon = RowIcon::File;
        tree_.appendFile(parentItem, cells);
        return;
    }
    if (!isDirectoryFlags(flags))
        return;

    // A preview has no row to list a directory under, and nothing to write.
    if (previewing())
        return;
    if (tooDeep) {
        folderNotEntered(parentItem, path, name, N);
        return;
    }
    RowId listParent;
    if (copying()) {
        const QString folder = contentWriter->makeFolder(path, name, N);
        if (folder.isEmpty())
            return;
        path = folder;
    } else if (N == 5 || into == ListInto::OpenedRow) {
        listParent = parentItem;
    } else {
        EntryCells cells;
        cells.name = name;
        cells.recordNumber = N;
        cells.listing = Listing::Listed;
        cells.icon = RowIcon::Folder;
        listParent = tree_.appendDirectory(parentItem, cells);
    }
    if (!copying() && !listParent)
        return;
    makeCheckableTristate(listParent);

    // The index root follows the $FILE_NAME; the blocks' attribute follows
    // the root directly.
    AttributeWalkRule indexRule;
    indexRule.lastOffset = view.size() - 24;
    const int64_t from = found.found() ? found.offset : record.firstAttributeOffset();
    const AttributeWalkResult root = FindAttribute(view, from, AttributeType::IndexRoot, indexRule);
    if (root.found()) {
        walkRootEntries(record, root.offset, N, parentItem, listParent, volume, walk, into, path, depth);
        const int64_t next = root.offset + attributeLength(view, root.offset);
        if (attributeLength(view, root.offset) != 0 && view.fits(next, 4)
            && view.u32(next) == AttributeType::IndexAllocation)
            walkIndexBlocks(record, next, N, parentItem, listParent, volume, walk, into, path, depth);
    }
    walkUnindexedChildren(record, parentItem, listParent, volume, walk, into, path, depth);
}

void TreeBuilder::folderNotEntered(RowId parentItem, const QString& path, const QString& name, uint32_t N)
{
    if (copying()) {
        if (contentWriter)
            contentWriter->folderNotEntered(path, name);
        return;
    }
    // The listing keeps the folder's row, not listed: opening it starts a
    // walk of its own from there.
    EntryCells cells;
    cells.name = name;
    cells.recordNumber = N;
    cells.checked = newRowTick == NewRowTick::Ticked;
    cells.listing = Listing::NotListed;
    cells.icon = RowIcon::Folder;
    tree_.appendDirectory(parentItem, cells);
}

TreeBuilder::ListTargets TreeBuilder::listTargets(const Record& record, int64_t listAttribute,
                                                  const VolumeLocation& volume) const
{
    ListTargets targets;
    const QVector<AttributeListEntry> entries =
        ReadAttributeList(mft_, record, listAttribute, volume.partitionStartSector, volume.sectorsPerCluster);
    // The name: the first entry after $STANDARD_INFORMATION (and the list's
    // own entry, if any) is the $FILE_NAME.
    for (const AttributeListEntry& e : entries) {
        if (e.type == AttributeType::StandardInformation || e.type == AttributeType::AttributeList)
            continue;
        if (e.type == AttributeType::FileName)
            targets.fileName = e.record;
        break;
    }
    std::optional<uint32_t> anyData;
    for (const AttributeListEntry& e : entries) {
        if (e.type == AttributeType::Data) {
            // The unnamed stream's first extent holds the file's size.
            if (!targets.data && e.name.isEmpty() && e.startVcn == 0)
                targets.data = e.record;
            if (!anyData)
                anyData = e.record;
        } else if (e.type == AttributeType::IndexRoot && !targets.indexRoot) {
            targets.indexRoot = e.record;
        } else if (e.type == AttributeType::IndexAllocation && !targets.indexAllocation) {
            targets.indexAllocation = e.record;
        }
    }
    if (!targets.data)
        targets.data = anyData;
    return targets;
}

void TreeBuilder::expandAttributeList(const Record& record, int64_t listAttribute, RowId parentItem,
                                      const VolumeLocation& volume, uint32_t N, Walk walk, ListInto into,
                                      QString& path, int depth, const std::optional<QString>& linkName,
                                      bool tooDeep)
{
    const uint16_t flags = record.flags();
    const ListTargets targets = listTargets(record, listAttribute, volume);
    // The name only: a row for the directory itself would duplicate the row
    // the user just opened.
    const QString name = linkName ? *linkName
        : targets.fileName ? ReadExtensionName(parentItem, *targets.fileName, AppendRow::No, N)
                           : QString();

    if (isFileFlags(flags)) {
        if (copying()) {
            if (targets.data)
                extractFile(parentItem, volume, *targets.data, AppendRow::No, path, name, N);
            else
                contentWriter->notRead(path, name, FileContentWriter::kNoData);
            return;
        }
        // A preview of data in extension records writes nothing; a
        // double-click on a file row lists nothing.
        if (previewing() || into == ListInto::OpenedRow)
            return;
        EntryCells cells;
        cells.name = name;
        cells.recordNumber = N;
        const RowId row = targets.data
            ? extractFileRow(parentItem, volume, *targets.data, AppendRow::Yes, path, cells)
            : RowId();
        if (!row) {
            cells.icon = RowIcon::File;
            tree_.appendFile(parentItem, cells);
        }
        return;
    }
    if (!isDirectoryFlags(flags) || previewing())
        return;
    if (tooDeep) {
        folderNotEntered(parentItem, path, name, N);
        return;
    }

    if (copying()) {
        bool entered = false;
        if (targets.indexAllocation)
            entered = enterIndexAllocation(parentItem, volume, *targets.indexAllocation, walk, into, path, name,
                                           N, depth);
        else if (targets.indexRoot)
            entered = enterIndexRoot(parentItem, volume, *targets.indexRoot, walk, into, path, name, N, depth);
        // Only into the folder the copy made for it.
        if (entered)
            walkUnindexedChildren(record, parentItem, parentItem, volume, walk, into, path, depth + 1);
        return;
    }

    // Listed like any directory: under the row that was opened (or the volume
    // row for the root), or under a new row of its own; the root's entries
    // first, then the blocks', wherever the list puts them.
    RowId listParent = parentItem;
    if (N != 5 && into == ListInto::NewRow) {
        EntryCells cells;
        cells.name = name;
        cells.recordNumber = N;
        cells.listing = Listing::Listed;
        cells.icon = RowIcon::Folder;
        listParent = tree_.appendDirectory(parentItem, cells);
    }
    if (!listParent)
        return;
    makeCheckableTristate(listParent);
    QString none;
    if (targets.indexRoot)
        enterIndexRoot(listParent, volume, *targets.indexRoot, walk, into, none, name, N, depth);
    if (targets.indexAllocation)
        enterIndexAllocation(listParent, volume, *targets.indexAllocation, walk, into, none, name, N, depth);
    walkUnindexedChildren(record, listParent, listParent, volume, walk, into, none, depth + 1);
}

} // namespace vexlo
