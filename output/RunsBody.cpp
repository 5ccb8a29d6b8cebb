#include "output/FileBody.h"

#include <algorithm>

namespace vexlo {

namespace {

// The pieces in order: only the part of a run that the file still needs is
// touched; holes are left as holes. `lastRunBlocks` gets the blocks written
// of the last piece. True when a run goes on past the end of the drive.
bool writePieces(const DiskReader& disk, const DataLayout& layout, int64_t clusterBytes, FileBody& body,
                 int64_t& lastRunBlocks)
{
    uint8_t* const buffer = body.buffer();
    FileProgress& progress = body.progress();
    for (const DataPiece& p : layout.pieces) {
        if (!body.ok() || body.position() >= body.size())
            break;
        const uint64_t left = body.left();
        const int64_t neededClusters = static_cast<int64_t>(std::min<uint64_t>(
            static_cast<uint64_t>(p.clusters), (left + clusterBytes - 1) / clusterBytes));
        const int64_t runBytes = neededClusters * clusterBytes;
        if (p.isHole()) {
            const int64_t n = static_cast<int64_t>(std::min<uint64_t>(runBytes, body.left()));
            body.zeros(static_cast<uint64_t>(n));
            progress.skipped(0, (n + kBodyBlock - 1) / kBodyBlock);
            lastRunBlocks = (n + kBodyBlock - 1) / kBodyBlock;
            continue;
        }
        for (int64_t offset = 0; body.ok() && offset < runBytes && body.position() < body.size();
             offset += kBodyChunk) {
            const int64_t n =
                static_cast<int64_t>(std::min<uint64_t>(std::min(kBodyChunk, runBytes - offset), body.left()));
            const int64_t got = ReadBodyBytes(disk, p.startSector, offset, buffer, n);
            if (got < n) {
                body.put(buffer, got);
                return true;
            }
            body.put(buffer, n);
            progress.blocks(offset / kBodyBlock, (n + kBodyBlock - 1) / kBodyBlock);
            lastRunBlocks = offset / kBodyBlock + (n + kBodyBlock - 1) / kBodyBlock;
        }
    }
    return false;
}

// A run list cut short: the rest is read from the sectors that follow the
// last run. A file with a missing extent gets zeros instead. True when the
// drive ends first.
bool writePastLastRun(const DiskReader& disk, const DataLayout& layout, int sectorsPerCluster,
                      ProgressRules rules, int64_t lastRunBlocks, FileBody& body)
{
    uint8_t* const buffer = body.buffer();
    FileProgress& progress = body.progress();
    const DataPiece* last = layout.lastOnDisk();
    int64_t pastSector = 0;
    const bool readPast = last && !layout.incomplete
                          && !__builtin_mul_overflow(last->clusters, int64_t(sectorsPerCluster), &pastSector)
                          && !__builtin_add_overflow(pastSector, last->startSector, &pastSector);
    for (int64_t offset = 0; body.ok() && body.position() < body.size(); offset += kBodyChunk) {
        if (!readPast) {
            // Nothing to read the rest from: zeros, in one step.
            const uint64_t rest = body.left();
            body.zeros(rest);
            if (rules == ProgressRules::Extract)
                progress.skipped(lastRunBlocks + offset / kBodyBlock,
                                 static_cast<int64_t>((rest + kBodyBlock - 1) / kBodyBlock));
            break;
        }
        const int64_t n = static_cast<int64_t>(std::min<uint64_t>(kBodyChunk, body.left()));
        const int64_t got = ReadBodyBytes(disk, pastSector, offset, buffer, n);
        if (got < n) {
            body.put(buffer, got);
            return true;
        }
        body.put(buffer, n);
        // The extraction counts these blocks on from the last run's; the
        // copy neither ticks nor processes events for them.
        if (rules == ProgressRules::Extract)
            progress.blocks(lastRunBlocks + offset / kBodyBlock, (n + kBodyBlock - 1) / kBodyBlock, false);
    }
    return false;
}

} // namespace

bool WriteRuns(const DiskReader& disk, const DataLayout& layout, int sectorsPerCluster, ProgressRules rules,
               FileBody& body)
{
    const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * 512;
    int64_t lastRunBlocks = 0;
    if (writePieces(disk, layout, clusterBytes, body, lastRunBlocks))
        return true;
    return writePastLastRun(disk, layout, sectorsPerCluster, rules, lastRunBlocks, body);
}

} // namespace vexlo
