#pragma once

#include "disk/DiskReader.h"
#include "output/CompactFile.h"
#include "output/DataLayout.h"
#include "platform/UserInterface.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlo {

class OutputFile;

// The pieces ContentWriter writes a non-resident $DATA with, one function
// per kind of data: plain runs, compressed units (LZNT1), compact files (WOF).

constexpr int64_t kBodyBlock = 4096;                // the unit of progress and of the block reads
constexpr int64_t kBodyChunk = kBodyBlock * 256;    // reads and writes go 1 MiB at a time

// How a write reports progress: the copy's and preview's rules, or those of
// the extraction of one file (the copy of a file listed by the sweep).
enum class ProgressRules { Write, Extract };

// The per-file progress counter: one step per 256 blocks of a run, events
// every 100 blocks (where the rules allow them).
class FileProgress {
public:
    FileProgress(UserInterface& ui, const int& copiedMiB, bool events)
        : ui_(ui), copiedMiB_(copiedMiB), events_(events) {}

    // Blocks [first, first + count) of the run being written are done.
    void blocks(int64_t first, int64_t count, bool events = true);

    // The same counts for a stretch of zeros that is not written block by
    // block (a hole, the rest of a run list that ends early): at most one
    // update however long it is, so a damaged size of terabytes costs no time.
    void skipped(int64_t first, int64_t count);

private:
    void tick(int64_t ticks);

    UserInterface& ui_;
    const int& copiedMiB_;
    bool events_;
    int m_ = 0;
};

// A file's bytes on their way out, in order up to its size: bytes at or past
// the initialized size are written as zeros, and zeros that need no reading
// are left as a hole in one step (a damaged record can claim terabytes).
class FileBody {
public:
    FileBody(OutputFile& out, uint64_t size, uint64_t initializedSize, FileProgress& progress,
             std::vector<uint8_t>& buffer);

    void put(uint8_t* data, int64_t length);
    void zeros(uint64_t length);

    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }
    uint64_t left() const { return size_ - position_; }
    // False once a write failed; nothing more is written then.
    bool ok() const { return ok_; }
    // kBodyChunk bytes to read into.
    uint8_t* buffer() { return buffer_.data(); }
    FileProgress& progress() { return progress_; }

private:
    OutputFile& out_;
    uint64_t size_;
    uint64_t initializedSize_;
    FileProgress& progress_;
    std::vector<uint8_t>& buffer_;
    uint64_t position_ = 0;
    bool ok_ = true;
};

// Reads `length` bytes at sector + offset, or zeros when the position
// cannot be formed. Returns how many bytes the drive had there: fewer than
// `length` means the drive ends (the rest of the buffer is zeros).
int64_t ReadBodyBytes(const DiskReader& disk, int64_t sector, int64_t offset, uint8_t* buffer, int64_t length);

// The runs of a file that is neither compressed nor compact, cut at its
// size; a run list cut short is completed from the sectors that follow its
// last run. True when a read found the end of the drive (the file ends there).
bool WriteRuns(const DiskReader& disk, const DataLayout& layout, int sectorsPerCluster, ProgressRules rules,
               FileBody& body);

// The clusters of a compression unit of `layout`, 0 when the file is not
// compressed or its unit is not one NTFS makes.
int64_t CompressionUnitClusters(const DataLayout& layout, int sectorsPerCluster);

// A compressed file unit by unit (`unitClusters` from CompressionUnitClusters).
// True when a read found the end of the drive (the file ends there). A unit
// whose LZNT1 data is damaged is written as far as it decodes, zeros after;
// the file offset of the first such unit goes to *damagedAt (left as it is
// when every unit decodes).
bool WriteCompressedUnits(const DiskReader& disk, const DataLayout& layout, int sectorsPerCluster,
                          int64_t unitClusters, FileBody& body, std::optional<uint64_t>* damagedAt);

// A compact file's bytes, decoded from its stream. Empty, or why the
// stream could not be decoded.
QString WriteCompactFile(const MftReader& mft, const CompactFile& compact, FileBody& body);

} // namespace vexlo
