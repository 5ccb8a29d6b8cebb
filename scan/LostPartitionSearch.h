#pragma once

#include "disk/DiskReader.h"
#include "disk/PartitionTypes.h"
#include "ntfs/MftReader.h"
#include "platform/DriveTable.h"
#include "platform/UserInterface.h"
#include "tree/TreeBuilder.h"
#include "tree/RecoveryTree.h"

#include <QVector>

#include <cstdint>

namespace vexlo {

// The fixed figures of the search. Stored records and users' expectations
// (how far the search looks, how long it takes) rest on them.
namespace LostSearch {
constexpr int64_t kSmallestGap = 0x9FFFFF;        // a gap must be larger than this (5 GiB)
constexpr int64_t kHopLimit = 0xA00000;           // neighbour hops stop at or below this
constexpr int64_t kWindow = 20000;                // sectors of one backward or forward window
constexpr int64_t kProbe = 10000;                 // sectors read past the geometry's end
constexpr int64_t kSmallestHopVolume = 10000;     // smaller finds end the neighbour hops
constexpr int64_t kForwardReach = 6391456;        // sectors read forwards from a gap's start
constexpr int64_t kStride = 9999;                 // whole-disk $MFT search stride
constexpr int64_t kStridesSkipped = 1000;         // strides skipped after a whole-disk find
constexpr int kAssumedSectorsPerCluster = 8;      // volumes found through their $MFT
constexpr int kEventsEvery = 1000;                // reads between two event pumps
constexpr int kEventsAt = 99;                     // ... at this remainder
constexpr int kStrideEventsEvery = 100;           // strides between two pumps
} // namespace LostSearch

// Where the volume rows of the tree came from: the scan of one partition (or
// a record line of one), or the search for lost partitions, whose volumes
// each keep their own $MFT runs.
enum class VolumesFrom { PartitionScan, LostPartitionSearch };

// What the search works on: the session's state, handed in by reference.
struct LostPartitionContext {
    UserInterface& ui;
    DiskReader& disk;                              // the searched drive is open here
    MftReader& mft;                                // MftRunList, ScannedVolumes, DecodeDataRuns
    TreeBuilder& treeBuilder;                      // lists the root of each found volume
    RecoveryTree& tree;
    const DriveTable& drives;                      // DiskSectorsFromGeometry
    const QVector<PartitionEntry>& partitionList;
    const QVector<DiskEntry>& diskList;
    VolumesFrom& volumesFrom;                      // set to LostPartitionSearch
};

// The search for NTFS volumes that fell out of the partition table of a
// physical disk: in the gaps between the known partitions, past the end of
// the drive's geometry and across the whole disk. Each volume found is
// appended to ScannedVolumes by DecodeDataRuns; at the end the volumes,
// sorted by start, become the rows "恢复的分区N" with their root listed.
//
// Every loop has a fixed bound, every hop moves strictly away from where it
// was made, and no read is made at a negative sector: a damaged disk can
// make the search find odd volumes, never run forever.
class LostPartitionSearch {
public:
    explicit LostPartitionSearch(const LostPartitionContext& context) : c_(context) {}

    // The whole search and the building of the tree rows.
    void SearchLostPartitions(int disk);
    // The gaps between the disk's known partitions.
    void SearchFreeSpace(int disk);
    // The fast probe past the geometry's end with its backward hops, then the
    // whole-disk $MFT search.
    void SearchWholeDisk(int disk);
    // Neighbours before and after a volume found by the whole-disk search.
    void SearchAroundVolume(int disk, int64_t start, int64_t length);
    // The start is neither a known partition's nor a found volume's, and a
    // valid record 0 lies at mftSector. The disk number is not used.
    bool IsNewVolume(int disk, int64_t start, int64_t mftSector, int recordBytes = kDefaultMftRecordSize);

    // The formatted partitions of the searched disk, sorted by start.
    QVector<PartitionEntry> knownPartitions;

    // A free stretch of the disk: first and last sector.
    struct Gap {
        int64_t first = 0;
        int64_t last = 0;
        friend bool operator==(const Gap& a, const Gap& b) { return a.first == b.first && a.last == b.last; }
    };
    // The gaps searched for a disk of diskSectors sectors with these known
    // partitions (sorted by start): exposed for tests.
    static QVector<Gap> FreeGaps(const QVector<PartitionEntry>& known, int64_t diskSectors);
    // n of the whole-disk search: strides of 9999 sectors above 0x9FFFFF.
    static int64_t WholeDiskStrides(int64_t diskSectors);

private:
    // The three steps of taking a volume: MftRunList emptied, the runs
    // decoded (which appends the ScannedVolumes entry), the status text.
    void takeVolume(int64_t start, int64_t mftSector, int sectorsPerCluster, int recordBytes = kDefaultMftRecordSize);
    bool alreadyScanned(int64_t start) const;
    bool isRecordAt(int64_t sector, uint32_t number, int recordBytes = kDefaultMftRecordSize);
    bool readSector(int64_t sector, uint8_t* buffer);
    int64_t diskSectors(int disk) const;
    int64_t listedDiskSectors(int disk) const;
    void pumpEvery(int64_t index);
    void setProgress(int64_t value);

    // The gap searches of SearchFreeSpace.
    bool searchGapBackwards(const Gap& gap, int64_t& progress);
    void searchGapForwards(const Gap& gap, int64_t& progress);
    // One backward window of the fast probe's hops or of the neighbour
    // search: reads base - 1 down to base - reads (never below sector 0) and
    // ends at the first boot sector whose volume it takes. False when it took
    // none; otherwise the volume's start and total sectors.
    struct HopFind {
        int64_t start = -1;
        int64_t totalSectors = 0;
    };
    bool backwardHop(int disk, int64_t base, int64_t reads, bool progressByCount, int64_t& progress, HopFind& find);
    // The step both backward searches share: the sector read at j is the
    // backup boot sector of a new volume (one ending at j), which is taken.
    // False otherwise; find is then left as it was.
    bool takeVolumeOfBackup(int disk, int64_t j, const uint8_t* sector, HopFind& find);

    void buildRows();

    LostPartitionContext c_;
};

} // namespace vexlo
