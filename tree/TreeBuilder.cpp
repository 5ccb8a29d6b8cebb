/*
 * Walks the children of one directory and hands each to the code that expands it or makes its row.
 * Entries come from the index root, from the index blocks and from the records the sweep noted;
 * all three sources pass firstEntryOf, which drops repeats, and then processEntry, which picks a
 * full expansion or a single row. The last source compares against folderEntries_ as the index
 * walks left it, so it has to run after them.
 */
#include "tree/TreeBuilder.h"

#include "ntfs/IndexEntries.h"

namespace vexlo {

TreeBuilder::TreeBuilder(MftReader& mft, IndexReader& index, UserInterface& ui, SweepTables& sweep,
                         RecoveryTree& tree)
    : mft_(mft), index_(index), ui_(ui), sweep_(sweep), tree_(tree)
{
}

void TreeBuilder::pumpEvents()
{
    // A timer that was never started is not valid, so the first call pumps at once. It restarts
    // after processEvents returns, so time spent handling events does not count towards the 40 ms.
    if (sincePump_.isValid() && sincePump_.elapsed() < kPumpIntervalMs)
        return;
    ui_.SetScanValue(rowsBuilt);
    ui_.processEvents();
    sincePump_.start();
}

void TreeBuilder::processEntry(RowId parentItem, RowId listParent, const VolumeLocation& volume, uint32_t R,
                               Walk walk, ListInto into, const QString& path, int depth, const QString& entryName)
{
    // Has to be set before either call below, because the callee takes the name and clears it.
    linkName_ = entryName;
    if (copying()) {
        // ExpandRecord takes the path by non-const reference; a copy for each entry keeps what one
        // child does to it from reaching its siblings.
        QString childPath = path;
        ExpandRecord(parentItem, volume, R, walk, into, childPath, depth);
    } else if (walk == Walk::WholeSubtree) {
        QString none;
        ExpandRecord(listParent, volume, R, Walk::WholeSubtree, into, none, depth);
    } else {
        AddEntryRow(listParent, volume, R);
    }
}

bool TreeBuilder::firstEntryOf(uint32_t folder, uint32_t child, const QString& name)
{
    // operator[] makes an empty set for a folder seen for the first time. The reference stays
    // inside this function, since a nested walk can add folders to the hash and move its sets.
    QSet<QPair<uint32_t, QString>>& taken = folderEntries_[folder];
    // With record 40 listed as a.txt and as b.txt, both pass; a second (40, a.txt) is refused.
    const QPair<uint32_t, QString> key(child, name);
    if (taken.contains(key))
        return false;
    taken.insert(key);
    return true;
}

namespace {
// A root that holds only a few entries shows them all, system files included;
// only the directory's own "." entry (the root's) is left out. Entries whose
// key names another folder belong to another folder.
IndexEntryRules listingRootRules()
{
    IndexEntryRules rules;
    rules.leftOut = IndexEntryRules::LeftOut::RootFolder;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalk;
    rules.keyParent = IndexEntryRules::KeyParent::MustBeFolder;
    rules.zeroLength = IndexEntryRules::ZeroLength::GivenThenEnds;
    rules.rootFirstEntry = IndexEntryRules::Width::Bits16;
    return rules;
}

// Blocks differ from the root in what they skip: system files are left out here, while the root
// drops only its own folder entry. A zero-length entry ends the walk without being handed on.
IndexEntryRules listingBlockRules()
{
    IndexEntryRules rules;
    rules.leftOut = IndexEntryRules::LeftOut::SystemFiles;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalkUnlessMft;
    rules.keyParent = IndexEntryRules::KeyParent::MustBeFolder;
    rules.zeroLength = IndexEntryRules::ZeroLength::EndsBeforeIt;
    rules.blockEntriesEnd = IndexEntryRules::Width::Bits32;
    return rules;
}
} // namespace

void TreeBuilder::walkRootEntries(const Record& record, int64_t rootAttribute, uint32_t N, RowId parentItem,
                                  RowId listParent, const VolumeLocation& volume, Walk walk, ListInto into,
                                  const QString& path, int depth)
{
    ForEachRootEntry(record.view(), rootAttribute, N, listingRootRules(), [&](const IndexEntryRef& entry) {
        const QString entryName = entry.name();
        if (firstEntryOf(N, entry.child, entryName))
            processEntry(parentItem, listParent, volume, entry.child, walk, into, path, depth, entryName);
    });
}

void TreeBuilder::walkIndexBlocks(const Record& record, int64_t allocationAttribute, uint32_t N,
                                  RowId parentItem, RowId listParent, const VolumeLocation& volume, Walk walk,
                                  ListInto into, const QString& path, int depth)
{
    const RunList runs =
        mft_.attributeRuns(record, allocationAttribute, volume.partitionStartSector, volume.sectorsPerCluster);
    // The blocks are fixed up as a whole before they are walked: a name or a
    // reference that crosses a sector end reads as it was written.
    index_.forEachIndexBlock(runs, volume.sectorsPerCluster, [&](const IndexBlock& block) {
        ForEachBlockEntry(block, N, listingBlockRules(), [&](const IndexEntryRef& entry) {
            const QString entryName = entry.name();
            if (firstEntryOf(N, entry.child, entryName))
                processEntry(parentItem, listParent, volume, entry.child, walk, into, path, depth, entryName);
        });
        return true;
    });
}

void TreeBuilder::walkUnindexedChildren(const Record& folder, RowId parentItem, RowId listParent,
                                        const VolumeLocation& volume, Walk walk, ListInto into,
                                        const QString& path, int depth)
{
    const LiveRecordsByFolder& live = sweep_.liveByFolder;
    const uint32_t N = folder.number;
    // Only a folder in use has live children; the records noted belong to
    // the swept volume.
    if ((folder.flags() & 1) == 0 || live.partitionStartSector != volume.partitionStartSector)
        return;
    const std::vector<uint32_t> children = live.childrenOf(N);
    if (children.empty())
        return;
    QSet<uint32_t> indexed;
    for (const QPair<uint32_t, QString>& entry : folderEntries_.value(N))
        indexed.insert(entry.first);
    const uint16_t sequence = folder.view().u16(16);
    for (uint32_t child : children) {
        // Matched by number alone: a record the index gave under any name is neither read nor
        // added again here.
        if (indexed.contains(child))
            continue;
        const std::optional<QString> name = UnindexedEntryName(mft_, child, N, sequence);
        // A child noted twice resolves to the same name both times, so firstEntryOf lets it
        // through once.
        if (name && firstEntryOf(N, child, *name))
            processEntry(parentItem, listParent, volume, child, walk, into, path, depth, *name);
    }
}

} // namespace vexlo
