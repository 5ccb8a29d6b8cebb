/*
 * Unpacks the bytes of a data-run list into runs and turns cluster figures into sectors, refusing
 * results that overflow. The decoder carries its read position and cluster sum from call to call,
 * so runs come out in list order; the other functions keep no state.
 */
#include "ntfs/RunList.h"

#include <limits>

namespace vexlo {

bool DataRunDecoder::next(DataRun& run)
{
    if (ended_)
        return false;
    ended_ = true;  // until this run proves whole
    if (!bytes_.fits(pos_, 1))
        return false;
    const uint8_t header = bytes_.u8(pos_);
    const int lengthSize = header & 0x0F;
    const int offsetSize = header >> 4;
    if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8)
        return false;
    if (!bytes_.fits(pos_ + 1, lengthSize + offsetSize))
        return false;
    const uint64_t length = bytes_.unsignedAt(pos_ + 1, lengthSize);
    if (length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;

    // Bytes 21 08 00 10 at the start of a list give a length of 8 clusters and an offset of
    // 0x1000, so the run begins at cluster 4096 and pos_ moves on by 4.
    DataRun out;
    out.length = length;
    out.sparse = offsetSize == 0;
    if (!out.sparse) {
        out.offset = bytes_.signedAt(pos_ + 1 + lengthSize, offsetSize);
        int64_t cluster = 0;
        if (__builtin_add_overflow(cluster_, out.offset, &cluster))
            return false;
        cluster_ = cluster;
    }
    // A sparse run leaves the sum as it was, so the next offset counts from the last run that has
    // clusters.
    out.cluster = cluster_;
    pos_ += 1 + lengthSize + offsetSize;
    run = out;
    ended_ = false;
    return true;
}

namespace RunMath {

bool clusterToSector(int64_t partitionStartSector, int64_t sectorsPerCluster, int64_t cluster, int64_t& out)
{
    int64_t offset = 0;
    int64_t sector = 0;
    if (__builtin_mul_overflow(sectorsPerCluster, cluster, &offset)
        || __builtin_add_overflow(partitionStartSector, offset, &sector))
        return false;
    out = sector;
    return true;
}

bool runSectors(uint64_t length, int64_t sectorsPerCluster, int64_t& out)
{
    if (sectorsPerCluster < 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    int64_t sectors = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(length), sectorsPerCluster, &sectors))
        return false;
    out = sectors;
    return true;
}

} // namespace RunMath

int64_t indexRecordsInRun(int64_t sectors)
{
    if (sectors <= 0)
        return 0;
    // 20 sectors give 3 (two whole records and 4 sectors over); 17 give 2.
    return sectors / 8 + (sectors % 8 >= 2 ? 1 : 0);
}

} // namespace vexlo
