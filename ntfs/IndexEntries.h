#pragma once

#include "ntfs/IndexReader.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vexlo {

// Which entries of a folder's index a walk gives as children, and where it
// ends. The listing, the size and the enumerations walk the same entries by
// slightly different rules; each caller states all of them where it walks.
// Fixed for every walk: an entry whose name space byte does not lie in the
// buffer, and an entry of a DOS (8.3) name, are never given.
struct IndexEntryRules {
    // The low record numbers that are not given.
    enum class LeftOut {
        RootFolder,   // record 5 only: the root folder's "." entry
        SystemFiles,  // records 1-20: the system files and the numbers kept for them
    };
    // What an entry naming record 0 does.
    enum class RecordZero {
        EndsWalk,
        EndsWalkUnlessMft,  // the $MFT's own entry (a name starting "$M") is stepped over
        SteppedOver,
    };
    // Whether the entry's key must name the folder walked as its parent: a
    // damaged index can hold entries of another folder.
    enum class KeyParent { Any, MustBeFolder };
    // Whether an entry of length 0 (which ends every walk) is given first.
    enum class ZeroLength { EndsBeforeIt, GivenThenEnds };
    // The width in which a header field is read.
    enum class Width { Bits16, Bits32 };

    LeftOut leftOut = LeftOut::RootFolder;
    RecordZero recordZero = RecordZero::EndsWalk;
    KeyParent keyParent = KeyParent::Any;
    ZeroLength zeroLength = ZeroLength::EndsBeforeIt;
    // Root walks: the first-entry offset at 16 of the root's content.
    Width rootFirstEntry = Width::Bits16;
    // Block walks: the entries' end at 28 of the block.
    Width blockEntriesEnd = Width::Bits32;
};

// One entry given by a walk: the buffer it lies in, its offset there and the
// child's record number (low 32 bits of the reference).
struct IndexEntryRef {
    ByteView view;
    int64_t offset = 0;
    uint32_t child = 0;

    QString name() const { return indexEntryName(view, offset); }
};

// Gets each entry given. It may read other records and walk other indexes:
// the entry's buffer stays as it is until the walk ends.
using IndexEntryVisit = std::function<void(const IndexEntryRef&)>;

// The entries of the $INDEX_ROOT attribute at `rootAttribute` of `record`,
// folder `folder`'s own. The walk ends where an entry's header does not lie
// in the record, once the lengths passed reach the root's bytes in use (the
// 16-bit value at 20 of its content), and by `rules`.
void ForEachRootEntry(ByteView record, int64_t rootAttribute, uint32_t folder, const IndexEntryRules& rules,
                      const IndexEntryVisit& visit);

// The entries of one INDX block (fixed up) of folder `folder`, from the
// first entry on. The walk ends at the entries' end (never past the block),
// where an entry's header does not lie in the block, and by `rules`.
void ForEachBlockEntry(const IndexBlock& block, uint32_t folder, const IndexEntryRules& rules,
                       const IndexEntryVisit& visit);

} // namespace vexlo
