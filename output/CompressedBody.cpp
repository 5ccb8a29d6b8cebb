/*
 * Writes the plain bytes of an NTFS-compressed file into a body, one compression unit at a time.
 * CompressionUnitClusters decides whether a layout is handled this way and gives the unit size
 * that WriteCompressedUnits needs. The latter walks the layout's pieces and treats each unit by
 * how many of its clusters are on the disk. Its place is kept in `piece` and `usedInPiece`, which
 * must advance in step with the body's position.
 */
#include "output/FileBody.h"

#include "output/Lznt1.h"

#include <algorithm>
#include <cstring>

namespace vexlo {

namespace {
// A compression unit larger than this is not one NTFS makes.
constexpr int64_t kMaxUnitBytes = 4 * 1048576;
} // namespace

// Returns 0 when the layout is not to be read in units. A shift of 4 with 8 sectors per cluster
// gives 16 clusters, or 64 KiB; the limit for such clusters is 1024.
int64_t CompressionUnitClusters(const DataLayout& layout, int sectorsPerCluster)
{
    const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * 512;
    const int64_t unitClusters = layout.compressionShift < 31 ? int64_t(1) << layout.compressionShift : 0;
    const bool compressed = layout.compressed() && unitClusters > 0 && unitClusters <= kMaxUnitBytes / clusterBytes;
    return compressed ? unitClusters : 0;
}

// Unit by unit: all clusters on the disk → stored as they are; none → zeros;
// some (then holes) → LZNT1 data of the whole unit.
bool WriteCompressedUnits(const DiskReader& disk, const DataLayout& layout, int sectorsPerCluster,
                          int64_t unitClusters, FileBody& body, std::optional<uint64_t>* damagedAt)
{
    const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * 512;
    const uint64_t size = body.size();
    uint8_t* const buffer = body.buffer();
    FileProgress& progress = body.progress();
    const int64_t unitBytes = unitClusters * clusterBytes;
    std::vector<uint8_t> stored(static_cast<size_t>(unitBytes));
    std::vector<uint8_t> plain(static_cast<size_t>(unitBytes));
    size_t piece = 0;
    int64_t usedInPiece = 0;
    while (body.ok() && body.position() < size) {
        const int64_t firstUnitBlock = static_cast<int64_t>(body.position() / kBodyBlock);
        // Past the last piece the rest is zeros, left in one step.
        if (piece >= layout.pieces.size()) {
            const uint64_t rest = body.left();
            body.zeros(rest);
            progress.skipped(firstUnitBlock, static_cast<int64_t>((rest + kBodyBlock - 1) / kBodyBlock));
            break;
        }
        // Whole units of a hole are zeros: skipped together.
        if (layout.pieces[piece].isHole()) {
            const DataPiece& p = layout.pieces[piece];
            // Each pass starts on a unit boundary, so only whole units may be skipped: with units
            // of 16, a hole of 40 clusters skips 32 and leaves 8 to be gathered below with the
            // clusters of the next piece.
            const int64_t units = (p.clusters - usedInPiece) / unitClusters;
            if (units > 0) {
                const uint64_t bytes = std::min<uint64_t>(body.left(),
                    static_cast<uint64_t>(std::min<int64_t>(units, INT64_MAX / unitBytes)) * unitBytes);
                // Rounded up because the end of the file may cut the last unit short. The cap on
                // `units` above keeps the byte count within 64 bits.
                const int64_t unitsTaken = static_cast<int64_t>((bytes + unitBytes - 1) / unitBytes);
                body.zeros(bytes);
                progress.skipped(firstUnitBlock, static_cast<int64_t>((bytes + kBodyBlock - 1) / kBodyBlock));
                usedInPiece += unitsTaken * unitClusters;
                if (usedInPiece >= p.clusters) {
                    ++piece;
                    usedInPiece = 0;
                }
                continue;
            }
        }
        // Clusters on the disk are packed at the front of `stored` and holes take no room there: 5
        // clusters followed by a hole of 11 leave `allocated` at 5, and with 4096-byte clusters
        // 20480 bytes go to the decompressor.
        int64_t allocated = 0;
        int64_t need = unitClusters;
        bool driveEnded = false;
        while (need > 0 && piece < layout.pieces.size()) {
            const DataPiece& p = layout.pieces[piece];
            const int64_t take = std::min(need, p.clusters - usedInPiece);
            if (!p.isHole()
                && ReadBodyBytes(disk, p.startSector, usedInPiece * clusterBytes,
                                 stored.data() + allocated * clusterBytes, take * clusterBytes)
                       < take * clusterBytes)
                driveEnded = true;
            if (!p.isHole())
                allocated += take;
            need -= take;
            usedInPiece += take;
            if (usedInPiece >= p.clusters) {
                ++piece;
                usedInPiece = 0;
            }
        }
        // True tells the caller that the drive ended; nothing of this unit is put, so the body
        // stops at the unit's start.
        if (driveEnded)
            return true;  // the unit is not all on the drive
        const uint8_t* unit = stored.data();
        if (allocated == 0) {
            // Reached when the unit consists of holes that the skip above could not take whole,
            // such as two short holes in a row.
            std::memset(plain.data(), 0, plain.size());
            unit = plain.data();
        } else if (allocated < unitClusters) {
            // A unit that fails to decompress does not stop the file; `damagedAt` keeps the
            // position of the first one only.
            if (!DecompressLznt1(stored.data(), static_cast<size_t>(allocated * clusterBytes), plain.data(),
                                 plain.size())
                && damagedAt && !*damagedAt)
                *damagedAt = body.position();
            unit = plain.data();
        }
        const int64_t length = static_cast<int64_t>(std::min<uint64_t>(unitBytes, body.left()));
        // A unit is at most 4 MiB; the chunk buffer may be smaller.
        for (int64_t done = 0; body.ok() && done < length;) {
            const int64_t n = std::min(kBodyChunk, length - done);
            std::memcpy(buffer, unit + done, static_cast<size_t>(n));
            body.put(buffer, n);
            done += n;
        }
        progress.blocks(firstUnitBlock, (length + kBodyBlock - 1) / kBodyBlock);
    }
    return false;
}

} // namespace vexlo
