// The size of the ticked selection: every ticked directory is read again
// from the disk down to its deepest file, unless it lies below one of the
// sweep's collections (or the volume was formatted), where rows are measured.
#include "engine/RecoverySession.h"

#include "disk/SizeText.h"
#include "ntfs/IndexEntries.h"
#include "tree/TreeRows.h"

#include <QObject>

#include <algorithm>

namespace vexlo {

namespace {

constexpr uint32_t kRootRecord = 5;

QString progressText(const QString& head, qint64 size, int count)
{
    return head + TotalSizeText(static_cast<uint64_t>(size)) + QStringLiteral(" 文件个数:") + QString::number(count);
}

// The walk of AddRecordSize over a record's attributes: from `start`, one
// step before each test, ending at length 0 or past `lastOffset`.
AttributeWalkResult walkOnTo(const Record& record, int64_t start, uint32_t type, int64_t lastOffset,
                             bool stopAtEnd)
{
    AttributeWalkRule rule;
    rule.examineFirst = true;
    rule.stopAtEndMarker = stopAtEnd;
    rule.lastOffset = lastOffset;
    return FindAttribute(record.view(), start, type, rule);
}

// The size walk's rules: what the listing lists (the key names the folder,
// no DOS names, no system files in blocks), but a record 0 in a block is
// stepped over rather than ending it, and in the root an entry of length 0
// ends the walk uncounted and the first-entry offset is read whole (32 bits).
IndexEntryRules sizeBlockRules()
{
    IndexEntryRules rules;
    rules.leftOut = IndexEntryRules::LeftOut::SystemFiles;
    rules.recordZero = IndexEntryRules::RecordZero::SteppedOver;
    rules.keyParent = IndexEntryRules::KeyParent::MustBeFolder;
    rules.zeroLength = IndexEntryRules::ZeroLength::EndsBeforeIt;
    rules.blockEntriesEnd = IndexEntryRules::Width::Bits32;
    return rules;
}

IndexEntryRules sizeRootRules(IndexEntryRules::LeftOut leftOut)
{
    IndexEntryRules rules;
    rules.leftOut = leftOut;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalk;
    rules.keyParent = IndexEntryRules::KeyParent::MustBeFolder;
    rules.zeroLength = IndexEntryRules::ZeroLength::EndsBeforeIt;
    rules.rootFirstEntry = IndexEntryRules::Width::Bits32;
    return rules;
}

// The children of directory N in its $INDEX_ROOT (found from `from`).
template <typename Visit>
void walkRootEntries(const Record& record, int64_t from, uint32_t N, IndexEntryRules::LeftOut leftOut, Visit visit)
{
    const AttributeWalkResult root = walkOnTo(record, from, AttributeType::IndexRoot, record.size - 1, true);
    if (!root.found())
        return;
    ForEachRootEntry(record.view(), root.offset, N, sizeRootRules(leftOut),
                     [&](const IndexEntryRef& entry) { visit(entry.child); });
}

// Notes any change of a row while the size is computed.
class ChangeWatch : public TreeObserver {
public:
    ChangeWatch(RecoveryTree& tree, bool& changed) : tree_(tree), changed_(changed) { tree_.addObserver(this); }
    ~ChangeWatch() override { tree_.removeObserver(this); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    void rowChanged(RowId) override { changed_ = true; }

private:
    RecoveryTree& tree_;
    bool& changed_;
};

} // namespace

void RecoverySession::SelectedFileSize()
{
    if (rowWork == RowWork::Running)
        return;
    // A known total stands until a tick changes.
    if (selectedSize != 0)
        return;
    BusyGuard busy(*this);
    // Once a collection is met, the ticked folders of the volumes after it
    // are measured by their rows too.
    Measure checkedFolders = Measure::FromDisk;
    ui_.setStatusText(QStringLiteral("正在计算文件大小"));
    fileCount = 0;
    sizeVisited_.clear();

    // A tick while the walk runs resets the total; the walk then adds to a
    // mix of old and new ticks, which must not stand as the known total.
    ticksChanged_ = false;
    {
    const ChangeWatch watch(tree_, ticksChanged_);
    for (int i = 0; i < tree_.topLevelCount(); ++i) {
        if (i < mft_.ScannedVolumes.size())
            mft_.showVolume(mft_.ScannedVolumes.at(i));
        const RowId item = tree_.topLevel(i);
        const VolumeGeometry geometry = tree_.geometryOf(item);
        if (!geometry.isNtfs || !tree_.isTristate(item))
            continue;
        const VolumeCells* volume = tree_.volume(item);
        const bool formatted = volume && volume->scanKind == ScanKind::Formatted;
        const Qt::CheckState state = tree_.checkState(item);
        if (state == Qt::PartiallyChecked) {
            if (tree_.inCollection(item))
                checkedFolders = Measure::ByRows;
            AddRowSizes(item, checkedFolders);
        } else if (state == Qt::Checked) {
            if (tree_.inCollection(item)) {
                checkedFolders = Measure::ByRows;
                AddRowSizes(item, checkedFolders);
            } else if (formatted) {
                // The first level of a formatted volume was rebuilt from all
                // records: its rows are measured one by one.
                for (int r = 0; r < tree_.childCount(item); ++r)
                    AddRecordSize(tree_.recordNumber(tree_.childAt(item, r)).value_or(0),
                                  TreeBuilder::locationOf(geometry), 1);
            } else {
                AddRecordSize(kRootRecord, TreeBuilder::locationOf(geometry), 1);
            }
        }
    }
    }

    sizeVisited_.clear();
    ui_.setStatusText(progressText(QStringLiteral("计算完毕,选中的文件大小："), selectedSize, fileCount));
    if (ticksChanged_)
        selectedSize = 0;
    sizeStopRequested = false;
}

void RecoverySession::AddRowSizes(RowId item, Measure checkedFolders)
{
    if (sizeStopRequested)
        return;
    const uint64_t generation = tree_.generation();
    for (int i = 0; i < tree_.childCount(item); ++i) {
        ui_.processEvents();
        if (tree_.generation() != generation)
            return;
        const RowId child = tree_.childAt(item, i);
        const VolumeGeometry geometry = tree_.geometryOf(child);
        const uint32_t recordNumber = geometry.isNtfs ? tree_.recordNumber(child).value_or(0) : 0;
        const Qt::CheckState state = tree_.checkState(child);
        if (tree_.isTristate(child)) {
            if (state == Qt::PartiallyChecked)
                AddRowSizes(child, checkedFolders);
            else if (state == Qt::Checked && checkedFolders == Measure::ByRows)
                AddRowSizes(child, checkedFolders);
            else if (state == Qt::Checked)
                AddRecordSize(recordNumber, TreeBuilder::locationOf(geometry), 1);
        } else if (state == Qt::Checked) {
            AddRecordSize(recordNumber, TreeBuilder::locationOf(geometry), 1);
        }
    }
}

void RecoverySession::AddRecordSize(uint32_t N, const VolumeLocation& volume, int depth)
{
    const int64_t partitionStartSector = volume.partitionStartSector;
    const int sectorsPerCluster = volume.sectorsPerCluster;
    if (depth > TreeBuilder::kMaxDepth || sizeStopRequested)
        return;
    const QPair<int64_t, uint32_t> key(partitionStartSector, N);
    if (sizeVisited_.contains(key))
        return;
    sizeVisited_.insert(key);
    const IndexEntryVisitor child = [this](uint32_t record, const VolumeLocation& at, int childDepth) {
        AddRecordSize(record, at, childDepth);
    };

    Record record;
    if (mft_.readRecord(N, record)) {
        ++fileCount;
        const ByteView view = record.view();
        AttributeWalkRule rule;
        rule.examineFirst = false;
        rule.lastOffset = view.size() - 24;
        const AttributeWalkResult at = FindAttribute(
            view, record.firstAttributeOffset(),
            {AttributeType::AttributeList, AttributeType::FileName, AttributeType::End}, rule);
        if (at.found() && at.type == AttributeType::AttributeList) {
            // The data or the index lies in an extension record.
            QByteArray list;
            if (view.u8(at.offset + 8) == 0) {
                const int64_t content = residentContentOffset(view, at.offset);
                const int64_t end = std::min<int64_t>(content + residentContentLength(view, at.offset), view.size() - 24);
                if (content >= 0 && end > content && view.fits(content, end - content))
                    list = QByteArray(reinterpret_cast<const char*>(view.data() + content),
                                      static_cast<int>(end - content));
            } else {
                const RunList runs = mft_.attributeRuns(record, at.offset, partitionStartSector, sectorsPerCluster);
                for (const Run& run : runs) {
                    int64_t sectors = 0;
                    if (!RunMath::runSectors(static_cast<uint64_t>(run.count), sectorsPerCluster, sectors)
                        || (sectors / 2 + 3) / 4 < 1)
                        continue;
                    list.resize(4096);
                    mft_.disk().ReadBlock4KAt(run.startSector, reinterpret_cast<uint8_t*>(list.data()));
                    list.truncate(4080);
                    break;
                }
            }
            const ByteView entries(reinterpret_cast<const uint8_t*>(list.constData()), static_cast<size_t>(list.size()));
            auto find = [&](uint32_t type) -> int64_t {
                for (int64_t e = 0; entries.fits(e, 20);) {
                    const uint32_t t = entries.u32(e);
                    const int64_t length = entries.u16(e + 4);
                    if (t == 0 || length == 0)
                        break;
                    if (t == type)
                        return entries.u32(e + 16);
                    e += length;
                }
                return -1;
            };
            if (const int64_t data = find(AttributeType::Data); data >= 0)
                mft_.AddDataSizeToSelection(static_cast<uint32_t>(data), selectedSize);
            else if (const int64_t allocation = find(AttributeType::IndexAllocation); allocation >= 0) {
                // The index counts here too, as it does for a directory
                // without an attribute list.
                Record holder;
                if (mft_.readRecord(static_cast<uint32_t>(allocation), holder)) {
                    AttributeWalkRule any;
                    const AttributeWalkResult a = FindAttribute(holder.view(), holder.firstAttributeOffset(),
                                                                AttributeType::IndexAllocation, any);
                    if (a.found() && holder.view().u8(a.offset + 8) != 0)
                        selectedSize = SaturatingTotal(selectedSize, int64_t(holder.view().u48(a.offset + 48)));
                }
                index_.ForEachAllocationIndexEntry(static_cast<uint32_t>(allocation), volume, depth, child);
            }
            else if (const int64_t root = find(AttributeType::IndexRoot); root >= 0)
                index_.ForEachRootIndexEntry(static_cast<uint32_t>(root), volume, depth, child);
            return;
        }
        const int64_t from = at.offset >= 0 ? at.offset : record.firstAttributeOffset();
        const uint16_t flags = record.flags();
        if (flags == 0 || flags == 1) {
            const AttributeWalkResult data = walkOnTo(record, from, AttributeType::Data, record.size - 14, false);
            int64_t size = 0;
            if (data.found() && dataAttributeSize(view, data.offset, size))
                selectedSize = SaturatingTotal(selectedSize, size);
        } else if (flags == 2 || flags == 3) {
            const AttributeWalkResult allocation = walkOnTo(record, from, AttributeType::IndexAllocation, record.size - 14, false);
            if (allocation.found()) {
                // A directory counts with the size of its index.
                if (view.u8(allocation.offset + 8) != 0)
                    selectedSize = SaturatingTotal(selectedSize, int64_t(view.u48(allocation.offset + 48)));
                const RunList runs = mft_.attributeRuns(record, allocation.offset, partitionStartSector,
                                                        sectorsPerCluster);
                index_.forEachIndexBlock(runs, sectorsPerCluster, [&](const IndexBlock& block) {
                    ForEachBlockEntry(block, N, sizeBlockRules(), [&](const IndexEntryRef& entry) {
                        AddRecordSize(entry.child, volume, depth + 1);
                    });
                    return !sizeStopRequested;
                });
                // The keys that stayed in the index root of a large
                // directory are files too: counted, with the same filter.
                walkRootEntries(record, from, N, IndexEntryRules::LeftOut::SystemFiles, [&](uint32_t r) {
                    AddRecordSize(r, volume, depth + 1);
                });
            } else {
                walkRootEntries(record, from, N, IndexEntryRules::LeftOut::RootFolder, [&](uint32_t r) {
                    AddRecordSize(r, volume, depth + 1);
                });
            }
            // The live files that name the folder but no index entry does
            // are in it too, as the listing and the copy show them.
            const LiveRecordsByFolder& live = sweepTables_.liveByFolder;
            if (flags == 3 && live.partitionStartSector == partitionStartSector) {
                for (uint32_t r : live.childrenOf(N))
                    if (!sizeVisited_.contains(QPair<int64_t, uint32_t>(partitionStartSector, r))
                        && UnindexedEntryName(mft_, r, N, view.u16(16)))
                        AddRecordSize(r, volume, depth + 1);
            }
        }
    }
    if (fileCount % 17 == 8) {
        ui_.setStatusText(progressText(QStringLiteral("正在计算选中的文件大小："), selectedSize, fileCount));
        ui_.processEvents();
    }
}

} // namespace vexlo
