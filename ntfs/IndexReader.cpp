/*
 * Looks up and enumerates the children of a directory through its index, which lies partly in the
 * directory's own record and partly in 4096-byte blocks on the disk. Each lookup first reads the
 * directory's record and finds the index attribute there; for the blocks it decodes the
 * attribute's runs and lets forEachIndexBlock read, check and fix up one block at a time before a
 * visitor sees it. The name search steps through the entries itself, while the two enumerations
 * hand that to the shared entry walks with fixed rules.
 */
#include "ntfs/IndexReader.h"

#include "ntfs/IndexEntries.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vexlo {

bool IndexBlock::hasSignature() const
{
    // The fixups change only the last two bytes of each sector, so the signature can be tested
    // before they are applied.
    return std::memcmp(bytes.data(), "INDX", 4) == 0;
}

int64_t IndexBlock::entriesEnd16() const
{
    return std::min<int64_t>(view().u16(28), kSize);
}

int64_t IndexBlock::entriesEnd32() const
{
    // The width matters for a damaged header: 0x00010000 reads as 0 in 16 bits, which leaves no
    // entries, but as 4096 here after the cut.
    return std::min<int64_t>(view().u32(28), kSize);
}

void ApplyIndexFixups(uint8_t* block, int size)
{
    const ByteView view(block, static_cast<size_t>(size));
    const int64_t array = view.u16(4);
    // With the array at 40, bytes 42-43 go to 510-511 and bytes 44-45 to 1022-1023; the check
    // value at 40 is passed over. Later entries lie further on, so the first one outside the block
    // ends the loop.
    for (int64_t sector = 0; (sector + 1) * 512 <= size; ++sector) {
        const int64_t entry = array + 2 * (sector + 1);
        if (!view.fits(entry, 2))
            break;
        const int64_t end = sector * 512 + 510;
        block[end] = block[entry];
        block[end + 1] = block[entry + 1];
    }
}

QString indexEntryName(ByteView view, int64_t entry)
{
    return view.name(entry + IndexEntryField::Name, view.u8(entry + IndexEntryField::NameLength));
}

namespace {

// The root's entries: the resident content of $INDEX_ROOT holds an index
// header at 16 whose first-entry offset (16) and bytes in use (20) count
// from that header.
struct RootEntries {
    // Stays -1 when the root's header does not lie in the record; FindInDirectory then walks
    // nothing.
    int64_t first = -1;
    int64_t inUse = 0;
};

RootEntries rootEntries(ByteView record, int64_t rootAttribute)
{
    RootEntries root;
    const int64_t content = residentContentOffset(record, rootAttribute);
    if (content < 0 || !record.fits(content + 16, 6))
        return root;
    root.first = content + 16 + record.u16(content + 16);
    root.inUse = record.u16(content + 20);
    return root;
}

bool entryNameSpaceIsDos(ByteView view, int64_t entry)
{
    return view.u8(entry + IndexEntryField::NameSpace) == FileNameField::DosNameSpace;
}

bool entryHasNameSpace(ByteView view, int64_t entry)
{
    // Has to be asked before entryNameSpaceIsDos, which reads a byte outside the buffer as 0 and
    // would take the entry for a non-DOS one.
    return view.fits(entry + IndexEntryField::NameSpace, 1);
}

// The enumerations reach their index attribute from the first attribute and
// at most ten more.
AttributeWalkRule tenStepRule()
{
    AttributeWalkRule rule;
    rule.stopAtZeroLength = false;
    rule.maxSteps = 10;
    return rule;
}

} // namespace

void IndexReader::forEachIndexBlock(const RunList& runs, int sectorsPerCluster,
                                    const std::function<bool(const IndexBlock&)>& visit) const
{
    // The visitor reads the children the blocks name, mostly in $MFT order.
    const MftReader::ReadAheadScope readAhead(mft_);
    // One buffer serves all the blocks, so a visitor must not keep a view into it after returning:
    // the next read overwrites it.
    IndexBlock block;
    // Runs that name the same clusters again (damage, or a crafted index)
    // give each block once: its entries would otherwise be listed again.
    QSet<int64_t> seen;
    for (const Run& run : runs) {
        if (run.isHole())
            continue;
        int64_t sectors = 0;
        // A run's start is already an absolute sector but its count is still in clusters, so only
        // the count is converted. A negative count becomes 0, and a run that cannot be converted
        // is passed over.
        if (!RunMath::runSectors(static_cast<uint64_t>(std::max<int64_t>(run.count, 0)), sectorsPerCluster, sectors))
            continue;
        const int64_t blocks = indexRecordsInRun(sectors);
        for (int64_t i = 0; i < blocks; ++i) {
            int64_t sector = 0;
            // Blocks start 8 sectors apart, and the upper bound keeps sector * 512 within 64 bits.
            // Failing here drops the rest of this run only; the next run is still tried.
            if (__builtin_add_overflow(run.startSector, 8 * i, &sector)
                || sector < 0 || sector > std::numeric_limits<int64_t>::max() / 512)
                break;
            // A damaged run can claim far more clusters than the drive has:
            // past its end nothing more is read, so the run ends there.
            if (mft_.disk().read(sector * 512, block.bytes.data(), IndexBlock::kSize) == 0)
                break;
            // A block is known by its starting sector and is remembered only once its signature is
            // accepted. Blocks without one are passed over without ending the run, since later
            // blocks may still hold entries.
            if (!block.hasSignature() || seen.contains(sector))
                continue;
            seen.insert(sector);
            ApplyIndexFixups(block.bytes.data());
            if (!visit(block))
                return;
        }
    }
}

bool IndexReader::readIndexBlock(int64_t sector, IndexBlock& block) const
{
    if (sector < 0 || sector > std::numeric_limits<int64_t>::max() / 512)
        return false;
    // On failure the caller's block may already hold what was read, not fixed up, so its contents
    // count only when true is returned.
    if (mft_.disk().read(sector * 512, block.bytes.data(), IndexBlock::kSize) == 0 || !block.hasSignature())
        return false;
    ApplyIndexFixups(block.bytes.data());
    return true;
}

int64_t IndexReader::FindInDirectory(const QString& name, uint32_t directoryRecord,
                                     const VolumeLocation& volume) const
{
    Record record;
    if (!mft_.readRecord(directoryRecord, record))
        return -1;
    const ByteView view = record.view();

    // The index blocks first: a name in both is found there.
    const AttributeWalkResult allocation =
        FindAttribute(view, record.firstAttributeOffset(), AttributeType::IndexAllocation, AttributeWalkRule());
    if (allocation.found()) {
        // Record numbers are unsigned 32-bit values held in 64 bits, so -1 cannot be mistaken for
        // one, not even for 0xFFFFFFFF.
        int64_t found = -1;
        const RunList runs =
            mft_.attributeRuns(record, allocation.offset, volume.partitionStartSector, volume.sectorsPerCluster);
        forEachIndexBlock(runs, volume.sectorsPerCluster, [&](const IndexBlock& block) {
            const ByteView entries = block.view();
            const int64_t end = block.entriesEnd16();
            for (int64_t entry = block.firstEntryOffset(); entry < end && indexEntryFits(entries, entry);) {
                const int64_t length = entries.u16(entry + IndexEntryField::Length);
                // Ends this block only: the visitor still returns true, and the search goes on in
                // the next block.
                if (length == 0)
                    break;
                if (entryHasNameSpace(entries, entry) && !entryNameSpaceIsDos(entries, entry)
                    && indexEntryName(entries, entry) == name) {
                    found = entries.u32(entry + IndexEntryField::Record);
                    return false;
                }
                entry += length;
            }
            return true;
        });
        if (found >= 0)
            return found;
    }

    AttributeWalkRule rootRule;
    rootRule.lastOffset = view.size() - 4;
    const AttributeWalkResult rootAttribute =
        FindAttribute(view, record.firstAttributeOffset(), AttributeType::IndexRoot, rootRule);
    if (!rootAttribute.found())
        return -1;
    const RootEntries root = rootEntries(view, rootAttribute.offset);
    int64_t passed = 0;
    for (int64_t entry = root.first; root.first >= 0 && indexEntryFits(view, entry);) {
        // The name is compared before the end tests below, so the entry whose length reaches the
        // bytes in use, or one of length 0, can still match.
        if (entryHasNameSpace(view, entry) && !entryNameSpaceIsDos(view, entry) && indexEntryName(view, entry) == name)
            return view.u32(entry + IndexEntryField::Record);
        const int64_t length = view.u16(entry + IndexEntryField::Length);
        passed += length;
        if (passed >= root.inUse || length == 0 || view.u32(entry + IndexEntryField::Record) == 0)
            break;
        entry += length;
    }
    return -1;
}

namespace {
// The enumerations give what the listing gives, without the key's parent
// check: the system files of a root are given, only record 5 left out.
IndexEntryRules enumerationRootRules()
{
    IndexEntryRules rules;
    rules.leftOut = IndexEntryRules::LeftOut::RootFolder;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalk;
    rules.keyParent = IndexEntryRules::KeyParent::Any;
    rules.zeroLength = IndexEntryRules::ZeroLength::GivenThenEnds;
    rules.rootFirstEntry = IndexEntryRules::Width::Bits16;
    return rules;
}

IndexEntryRules enumerationBlockRules()
{
    IndexEntryRules rules;
    // Record 5 lies within 1-20, so the root folder's own entry is left out here as well.
    rules.leftOut = IndexEntryRules::LeftOut::SystemFiles;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalkUnlessMft;
    rules.keyParent = IndexEntryRules::KeyParent::Any;
    rules.zeroLength = IndexEntryRules::ZeroLength::EndsBeforeIt;
    rules.blockEntriesEnd = IndexEntryRules::Width::Bits32;
    return rules;
}
} // namespace

void IndexReader::ForEachRootIndexEntry(uint32_t directoryRecord, const VolumeLocation& volume, int depth,
                                        const IndexEntryVisitor& visit) const
{
    Record record;
    if (!mft_.readRecord(directoryRecord, record))
        return;
    const AttributeWalkResult rootAttribute =
        FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::IndexRoot, tenStepRule());
    if (!rootAttribute.found())
        return;
    // The folder number is passed on but not compared, because the rules accept any key parent.
    // The record is local to this call, so the visitor can read other records while the walk goes
    // on.
    ForEachRootEntry(record.view(), rootAttribute.offset, directoryRecord, enumerationRootRules(),
                     [&](const IndexEntryRef& entry) {
                         visit(entry.child, volume, depth + 1);
                     });
}

void IndexReader::ForEachAllocationIndexEntry(uint32_t directoryRecord, const VolumeLocation& volume, int depth,
                                              const IndexEntryVisitor& visit) const
{
    Record record;
    if (!mft_.readRecord(directoryRecord, record))
        return;
    const AttributeWalkResult allocation =
        FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::IndexAllocation, tenStepRule());
    if (!allocation.found())
        return;
    const RunList runs =
        mft_.attributeRuns(record, allocation.offset, volume.partitionStartSector, volume.sectorsPerCluster);
    forEachIndexBlock(runs, volume.sectorsPerCluster, [&](const IndexBlock& block) {
        // A rule that ends the walk ends it for this block alone; the true returned below moves on
        // to the next block.
        ForEachBlockEntry(block, directoryRecord, enumerationBlockRules(), [&](const IndexEntryRef& entry) {
            visit(entry.child, volume, depth + 1);
        });
        return true;
    });
}

} // namespace vexlo
