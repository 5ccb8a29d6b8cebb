#pragma once

#include "ntfs/MftReader.h"
#include "ntfs/VolumeLocation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace vexlo {

// A 4096-byte INDX index block (always 4096; the size in $INDEX_ROOT is not
// read), fixed up as a whole once its signature is accepted.
struct IndexBlock {
    static constexpr int kSize = 4096;

    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize);  // on the heap: the walkers recurse

    ByteView view() const { return ByteView(bytes.data(), bytes.size()); }
    bool hasSignature() const;
    // First entry: 24 + the 16-bit value at 24.
    int64_t firstEntryOffset() const { return 24 + view().u16(24); }
    // End of the entries: the value at 28 (16- or 32-bit, as each walker
    // reads it), never past the end of the block whatever the header says.
    int64_t entriesEnd16() const;
    int64_t entriesEnd32() const;
};

// Applies the update sequence of an index block in place: the array at the
// offset in bytes 4-5 holds a check value and one entry per sector; the
// entry k + 1 becomes bytes 510-511 of sector k. Entries that do not lie in
// the block are skipped; check values are not compared.
void ApplyIndexFixups(uint8_t* block, int size = IndexBlock::kSize);

// Index entry fields (offsets from the entry's start).
namespace IndexEntryField {
constexpr int Record = 0;        // low 32 bits of the child's file reference
constexpr int Length = 8;        // 16-bit length of the entry
constexpr int Key = 16;          // a $FILE_NAME content
constexpr int KeyParent = 16;    // the key's parent reference, low 32 bits
constexpr int NameLength = 80;
constexpr int NameSpace = 81;
constexpr int Name = 82;
}

// Whether an entry's header (record number and length) lies in `view`.
inline bool indexEntryFits(ByteView view, int64_t entry) { return view.fits(entry, 10); }

// The name of the index entry at `entry`, by the usual name rules.
QString indexEntryName(ByteView view, int64_t entry);

// Visitor of the two enumerations: the selection-size walk plugs in here.
using IndexEntryVisitor = std::function<void(uint32_t record, const VolumeLocation& volume, int depth)>;

// The directory index readers of the volume being shown.
class IndexReader {
public:
    explicit IndexReader(const MftReader& mft) : mft_(mft) {}

    // Reads the INDX block at `sector`; true when it carries the signature
    // (it is then fixed up). False also when nothing could be read there.
    bool readIndexBlock(int64_t sector, IndexBlock& block) const;

    // The record number of the child called `name` (exact, case-sensitive;
    // DOS entries never match) of directory `directoryRecord`: the INDX blocks
    // are searched before the index root. -1 when not found.
    int64_t FindInDirectory(const QString& name, uint32_t directoryRecord, const VolumeLocation& volume) const;

    // Calls `visit` with depth + 1 for each child in the directory's
    // $INDEX_ROOT (not record 5, not DOS entries; ends at record 0).
    void ForEachRootIndexEntry(uint32_t directoryRecord, const VolumeLocation& volume, int depth,
                               const IndexEntryVisitor& visit) const;

    // Calls `visit` with depth + 1 for each child in the directory's INDX
    // blocks (not records 1-20, not DOS entries; the $MFT entry, record 0 named
    // "$M…", is stepped over; any other record 0 ends the block).
    void ForEachAllocationIndexEntry(uint32_t directoryRecord, const VolumeLocation& volume, int depth,
                                     const IndexEntryVisitor& visit) const;

    // Every INDX block covered by `runs` (unit: clusters, from
    // MftReader::attributeRuns), in order, with `visit` for each block that
    // carries the signature; `visit` returns false to stop. A run ends early
    // where the drive has nothing more to read. A block named again by a
    // later run (or the same) is not visited again. The records read while
    // it walks are read ahead (MftReader::ReadAheadScope).
    void forEachIndexBlock(const RunList& runs, int sectorsPerCluster,
                           const std::function<bool(const IndexBlock&)>& visit) const;

private:
    const MftReader& mft_;
};

} // namespace vexlo
