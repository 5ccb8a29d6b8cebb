#include "scan/MftLocator.h"

#include "scan/MftRuns.h"

#include <algorithm>
#include <limits>

namespace vexlo {

using namespace MftSearch;

namespace {

constexpr int64_t kNoSector = -1;

// a + b, or kNoSector when it overflows or is negative (a sector nothing reads).
int64_t sectorPlus(int64_t a, int64_t b)
{
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out) || out < 0)
        return kNoSector;
    return out;
}

class Locator {
public:
    Locator(MftReader& mft, UserInterface& ui, int64_t liveRecords, int64_t startSector, int64_t endSector)
        : mft_(mft), disk_(mft.disk()), ui_(ui), liveRecords_(liveRecords)
    {
        driveSectors_ = disk_.driveSectors();
        if (endSector >= 0) {
            bounded_ = true;
            startSector_ = std::max<int64_t>(startSector, 0);
            driveSectors_ = std::min(driveSectors_, endSector);
        }
    }

    // Whether `records` records from `sector` on lie inside the volume.
    bool inside(int64_t sector, int64_t records) const
    {
        if (!bounded_)
            return sector != kNoSector && sector < driveSectors_;
        const int64_t end = sectorPlus(sector, recordSectors(records));
        return sector != kNoSector && end != kNoSector && sector >= startSector_ && end <= driveSectors_;
    }

    // Records of the volume's size: 2 sectors each on most volumes, 8 where
    // the boot sector gives 4096-byte records.
    int64_t recordSectors(int64_t records) const { return records * sectorsPerRecord_; }

    int64_t locate(int64_t P, int64_t M, bool maySearch)
    {
        mft_.ScannedVolumes.clear();
        ui_.setStatusText(QStringLiteral("MFT不正常，快速获取簇流信息"));
        if (probe(M) || !maySearch)
            return P;
        return search(P);
    }

private:
    // The record at `sector` as the search reads it: signature, the low
    // byte of the check value, and the number where one is asked for.
    bool readRecord(int64_t sector, uint8_t* record) const
    {
        if (sector < 0)
            return false;
        disk_.ReadAtSector(sector, record, size_t(recordSize_));
        return true;
    }
    bool isRecord(int64_t sector, uint32_t number) const
    {
        uint8_t record[Record::kMaxSize];
        return readRecord(sector, record) && RecordTest::passesQuickTest(record, recordSize_)
            && RecordTest::numberOf(record, number, recordSize_) == number;
    }

    // Records 100, 200, … of a contiguous $MFT lie every 200 sectors after
    // record 0; the run covers them as far as they carry "FILE".
    bool probe(int64_t M)
    {
        if (M < 0)
            return false;  // no place for record 0: nothing to probe after it
        int64_t found = 0;
        int64_t n = kProbeStepRecords;
        int64_t X = sectorPlus(M, recordSectors(kProbeStepRecords));
        uint8_t record[Record::kMaxSize];
        while (inside(X, 1) && n <= std::numeric_limits<int32_t>::max()) {
            readRecord(X, record);
            if (!RecordTest::hasFileSignature(record))
                break;
            if (RecordTest::passesQuickTest(record, recordSize_))
                found = n;
            X = sectorPlus(X, recordSectors(kProbeStepRecords));
            n += kProbeStepRecords;
        }
        if (found == 0)
            return false;
        // Records 200-255 of a 256-record table lie past the last step.
        found = std::max(found, liveRecords_);
        if (bounded_)
            found = std::min(found, (driveSectors_ - M) / sectorsPerRecord_);
        mft_.MftRunList.append({M, recordSectors(found)});
        return true;
    }

    int64_t search(int64_t P)
    {
        ui_.SetScanRange(0, kSearchRange);
        uint8_t record[Record::kMaxSize];
        for (int k = 1; k <= kSearchProbes; ++k) {
            if (k % kProgressEvery == kProgressPhase) {
                ui_.SetScanValue(k);
                ui_.processEvents();
            }
            const int64_t X = sectorPlus(P, kSearchStride * k);
            if (X == kNoSector || (bounded_ && !inside(X, 1)))
                break;
            readRecord(X, record);
            // A record without a number field (the 3.0 header) cannot say
            // where record 0 lies.
            if (!RecordTest::passesQuickTest(record, recordSize_) || !RecordTest::hasNumberField(record, recordSize_))
                continue;
            // Where record 0 lies if the table is contiguous up to X.
            const int64_t number = ByteView(record, sizeof record).i32(44);
            const int64_t C = sectorPlus(X, -recordSectors(number));
            if (C == kNoSector || (bounded_ && !inside(C, 1)))
                continue;
            int64_t found = 0;
            if (candidate(C, found))
                return found;
        }
        return P;
    }

    // True (with the partition start in `found`) when the candidate record 0
    // at C settles the search.
    bool candidate(int64_t C, int64_t& found)
    {
        const int64_t S = kAssumedSectorsPerCluster;
        if (!isRecord(C, 0)) {
            // Record 5 without record 0 before it: an $MFT as Windows places
            // it, 3 GiB into its partition, whose first record is damaged.
            if (!isRecord(sectorPlus(C, recordSectors(5)), 5))
                return false;
            const int64_t start = C - kWindowsMftDistance;
            if (bounded_ && start < startSector_)
                return false;
            locate(start, C, false);
            found = start;
            return true;
        }
        if (!isRecord(sectorPlus(C, recordSectors(5)), 5)) {
            // Records 0 to 3 and nothing after them: the $MFT mirror. Its
            // record 1 names the mirror's own cluster, its record 0 the
            // $MFT's, which places the partition and the $MFT.
            if (!isRecord(sectorPlus(C, recordSectors(1)), 1))
                return false;
            const int64_t U = mft_.FirstDataCluster(sectorPlus(C, recordSectors(1)));
            const int64_t W = mft_.FirstDataCluster(C);
            int64_t start = 0, mft = 0;
            if (__builtin_mul_overflow(U, S, &start) || __builtin_sub_overflow(C, start, &start)
                || __builtin_mul_overflow(W, S, &mft) || __builtin_add_overflow(start, mft, &mft))
                return false;
            if (!isRecord(mft, 0) || (bounded_ && (start < startSector_ || !inside(mft, 1))))
                return false;
            DecodeMftRuns(mft_, start, mft, int(S));
            found = start;
            return true;
        }
        // Records 0 and 5 where they belong: a third one, further in,
        // confirms the candidate.
        if (!isRecord(sectorPlus(C, recordSectors(kConfirmRecord)), kConfirmRecord))
            return false;
        const int64_t W = mft_.FirstDataCluster(C);
        int64_t start = 0;
        if (__builtin_mul_overflow(W, S, &start) || __builtin_sub_overflow(C, start, &start))
            return false;
        if (bounded_ && start < startSector_)
            return false;
        DecodeMftRuns(mft_, start, C, int(S));
        found = start;
        return true;
    }

    MftReader& mft_;
    const DiskReader& disk_;
    UserInterface& ui_;
    int64_t driveSectors_ = 0;    // the end of what may be read: the drive's, or the volume's
    int64_t startSector_ = 0;     // the volume's first sector, when bounded
    bool bounded_ = false;        // searching one volume of a partition table
    const int64_t liveRecords_;
    const int recordSize_ = std::clamp(mft_.recordSize, int(DiskReader::kSectorSize), Record::kMaxSize);
    const int64_t sectorsPerRecord_ = recordSize_ / DiskReader::kSectorSize;
};

} // namespace

int64_t LocateMft(MftReader& mft, UserInterface& ui, int64_t partitionStartSector, int64_t mftSector,
                  int64_t liveRecords, int64_t endSector)
{
    return Locator(mft, ui, liveRecords, partitionStartSector, endSector)
        .locate(partitionStartSector, mftSector, true);
}

} // namespace vexlo
