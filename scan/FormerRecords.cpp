#include "scan/FormerRecords.h"

#include <algorithm>
#include <limits>

namespace vexlo {

namespace {
// Places without a record of the old table after which the search stops.
constexpr int64_t kMaxGap = 64;
} // namespace

void AppendFormerRecords(MftReader& mft, int64_t endSector)
{
    mft.formerRecords = 0;
    if (mft.MftRunList.size() != 1 || !mft.disk().isOpen() || mft.recordSize < DiskReader::kSectorSize
        || mft.recordSize > Record::kMaxSize)
        return;
    const Run live = mft.MftRunList.first();
    const int64_t perRecord = mft.recordSize / DiskReader::kSectorSize;
    const int64_t liveRecords = live.count / perRecord;
    if (live.startSector < 0 || live.count % perRecord != 0)
        return;
    // The old table's records lie in the volume: what follows its end is
    // another volume's, or nobody's.
    const int64_t driveSectors =
        endSector >= 0 ? std::min(endSector, mft.disk().driveSectors()) : mft.disk().driveSectors();
    if (live.startSector > driveSectors)
        return;
    const int64_t onDrive = std::min<int64_t>((driveSectors - live.startSector) / perRecord,
                                              std::numeric_limits<int32_t>::max());

    Record record;
    int64_t last = -1;  // the last place that held a record of the old table
    for (int64_t place = liveRecords; place < onDrive && place - std::max(last, liveRecords - 1) <= kMaxGap;
         ++place) {
        mft.disk().ReadAtSector(live.startSector + place * perRecord, record.bytes, size_t(mft.recordSize));
        if (IsValidFileRecord(record.bytes, uint32_t(place), mft.recordSize)
            && RecordTest::hasNumberField(record.bytes, mft.recordSize))
            last = place;
    }
    if (last < 0)
        return;
    mft.formerRecords = last + 1 - liveRecords;
    mft.MftRunList.append({live.startSector + live.count, mft.formerRecords * perRecord});
    if (!mft.ScannedVolumes.isEmpty()) {
        mft.ScannedVolumes.last().mft = mft.MftRunList;
        mft.ScannedVolumes.last().formerRecords = mft.formerRecords;
    }
}

} // namespace vexlo
