#pragma once

#include "ntfs/ByteView.h"

#include <QVector>

#include <cstdint>

namespace vexlo {

// A run of a list: where it begins on the physical drive (absolute 512-byte
// sector, partitionStartSector + sectorsPerCluster × cluster) and how long it
// is in the unit of its list. In `MftRunList` the unit is the 512-byte sector,
// so that a run holding half a record (511 clusters of 512 bytes) keeps its
// true length; records are found by their byte position (MftReader). In
// `FileRunList` the unit is the cluster and the count is 64-bit, so a file of
// more than 2^31 clusters keeps its length.
struct Run {
    int64_t startSector = 0;
    int64_t count = 0;

    // startSector of a hole (a sparse run) in a file-mode list, when holes are
    // kept (see MftReader::sparseRuns): the clusters read as zeros.
    static constexpr int64_t kHole = -1;
    bool isHole() const { return startSector == kHole; }

    friend bool operator==(const Run& a, const Run& b) { return a.startSector == b.startSector && a.count == b.count; }
};

using RunList = QVector<Run>;

// The $MFT record size of a volume whose boot sector does not say otherwise.
constexpr int kDefaultMftRecordSize = 1024;

// One scanned volume: one per top-level partition row of the tree, in row
// order, with a copy of its $MFT runs taken when they were decoded.
struct ScannedVolume {
    int64_t partitionStartSector = 0;
    int64_t sectorsPerCluster = 0;
    RunList mft;
    int recordSize = kDefaultMftRecordSize;  // bytes of one $MFT record of the volume
    int64_t formerRecords = 0;  // records of an older table after the live one (MftReader)
};

using ScannedVolumeList = QVector<ScannedVolume>;

// One decoded data run, before it is turned into sectors.
struct DataRun {
    uint64_t length = 0;  // in clusters
    int64_t offset = 0;   // signed change of the cluster; 0 for a sparse run
    int64_t cluster = 0;  // running sum of the offsets up to this run (its first cluster)
    bool sparse = false;  // offset field of size 0: a hole, no clusters on disk
};

// Decodes an NTFS data-run list from `bytes` starting at `offset`, one run per
// next(). The header byte holds two nibbles: the low one the size of the
// length field (1-8 bytes; 0 is the terminator), the high one the size of the
// signed offset field (0-8 bytes; 0 is a sparse run). The list ends at the
// terminator, at a nibble above 8, at a field that does not lie wholly inside
// `bytes`, at a length above 2^63 - 1, and where the running cluster sum
// would overflow 64 bits. Pure: reads nothing but `bytes`.
class DataRunDecoder {
public:
    DataRunDecoder(ByteView bytes, int64_t offset) : bytes_(bytes), pos_(offset) {}

    // The next run, or false when the list has ended (and for good after).
    bool next(DataRun& run);

    // Offset of the next header byte (after the last run returned).
    int64_t position() const { return pos_; }

private:
    ByteView bytes_;
    int64_t pos_ = 0;
    int64_t cluster_ = 0;
    bool ended_ = false;
};

// Overflow-checked run geometry shared by every walker of runs. Each returns
// false (and leaves `out` alone) when the 64-bit result cannot be formed.
namespace RunMath {
// partitionStartSector + sectorsPerCluster × cluster.
bool clusterToSector(int64_t partitionStartSector, int64_t sectorsPerCluster, int64_t cluster, int64_t& out);
// length × sectorsPerCluster (sectors of a run).
bool runSectors(uint64_t length, int64_t sectorsPerCluster, int64_t& out);
}

// INDX records (4096 bytes, 8 sectors) read from a run of s sectors:
// floor(s / 8), plus one more when s mod 8 is 2 or more.
int64_t indexRecordsInRun(int64_t sectors);

} // namespace vexlo
