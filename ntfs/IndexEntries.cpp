/*
 * Walks the entries of a folder's index, either in the resident root inside a record or in one
 * index block, and gives the chosen ones to a visitor. Both walks find the first entry, check that
 * its header lies in the buffer and step on by its length. takeEntry judges an entry by the
 * caller's rules and says whether the walk goes on. Leaving an entry out and ending the walk are
 * separate decisions, so an entry can be skipped while later ones are still given.
 */
#include "ntfs/IndexEntries.h"

namespace vexlo {

namespace {

constexpr uint32_t kRootFolder = 5;
constexpr uint32_t kLastSystemFile = 20;

bool isMftEntry(ByteView view, int64_t entry)
{
    return view.fits(entry + IndexEntryField::Name, 4) && view.u16(entry + IndexEntryField::Name) == u'$'
        && view.u16(entry + IndexEntryField::Name + 2) == u'M';
}

bool recordZeroEndsWalk(const IndexEntryRules& rules, ByteView view, int64_t entry)
{
    switch (rules.recordZero) {
    case IndexEntryRules::RecordZero::EndsWalk:
        return true;
    case IndexEntryRules::RecordZero::EndsWalkUnlessMft:
        return !isMftEntry(view, entry);
    case IndexEntryRules::RecordZero::SteppedOver:
        return false;
    }
    return true;
}

bool isGiven(const IndexEntryRules& rules, ByteView view, int64_t entry, uint32_t child, uint32_t folder)
{
    // Record 0 is never given; the rules decide only whether the entries after it are still
    // reached.
    if (child == 0)
        return false;
    switch (rules.leftOut) {
    case IndexEntryRules::LeftOut::RootFolder:
        if (child == kRootFolder)
            return false;
        break;
    case IndexEntryRules::LeftOut::SystemFiles:
        if (child <= kLastSystemFile)
            return false;
        break;
    }
    // A read outside the buffer returns 0, which would pass as a name space other than DOS, so the
    // bounds are tested first.
    if (!view.fits(entry + IndexEntryField::NameSpace, 1)
        || view.u8(entry + IndexEntryField::NameSpace) == FileNameField::DosNameSpace)
        return false;
    return rules.keyParent == IndexEntryRules::KeyParent::Any
        || view.u32(entry + IndexEntryField::KeyParent) == folder;
}

// Gives the entry at `entry` (of `length` bytes) when the rules let it be;
// false when the walk ends with it.
bool takeEntry(ByteView view, int64_t entry, int64_t length, uint32_t folder, const IndexEntryRules& rules,
               const IndexEntryVisit& visit)
{
    const uint32_t child = view.u32(entry + IndexEntryField::Record);
    if (child == 0 && recordZeroEndsWalk(rules, view, entry))
        return false;
    if (length == 0 && rules.zeroLength == IndexEntryRules::ZeroLength::EndsBeforeIt)
        return false;
    if (isGiven(rules, view, entry, child, folder))
        visit(IndexEntryRef{view, entry, child});
    // A length of 0 cannot move the walk forward; under GivenThenEnds the entry has already been
    // judged and visited by now.
    return length != 0;
}

} // namespace

void ForEachRootEntry(ByteView record, int64_t rootAttribute, uint32_t folder, const IndexEntryRules& rules,
                      const IndexEntryVisit& visit)
{
    // The root's content holds an index header at 16 whose first-entry
    // offset (at 16) and bytes in use (at 20) count from that header.
    const int64_t content = residentContentOffset(record, rootAttribute);
    // Six bytes cover offsets 16 to 21 of the content: the first-entry offset in either width and
    // the 16-bit count in use.
    if (content < 0 || !record.fits(content + 16, 6))
        return;
    const int64_t header = content + 16;
    const int64_t first = header
        + (rules.rootFirstEntry == IndexEntryRules::Width::Bits16 ? record.u16(header) : record.u32(header));
    const int64_t inUse = record.u16(header + 4);
    int64_t passed = 0;
    // Each step moves forward by a length of at least 1 inside the record,
    // so the walk ends.
    for (int64_t entry = first; indexEntryFits(record, entry);) {
        const int64_t length = record.u16(entry + IndexEntryField::Length);
        if (!takeEntry(record, entry, length, folder, rules, visit))
            break;
        passed += length;
        if (passed >= inUse)
            break;
        entry += length;
    }
}

void ForEachBlockEntry(const IndexBlock& block, uint32_t folder, const IndexEntryRules& rules,
                       const IndexEntryVisit& visit)
{
    const ByteView entries = block.view();
    const int64_t end =
        rules.blockEntriesEnd == IndexEntryRules::Width::Bits16 ? block.entriesEnd16() : block.entriesEnd32();
    // Only the entry's start is held against the end: one that begins before it and runs past it
    // is still judged, as long as its 10-byte header lies in the block.
    for (int64_t entry = block.firstEntryOffset(); entry < end && indexEntryFits(entries, entry);) {
        const int64_t length = entries.u16(entry + IndexEntryField::Length);
        if (!takeEntry(entries, entry, length, folder, rules, visit))
            break;
        entry += length;
    }
}

} // namespace vexlo
