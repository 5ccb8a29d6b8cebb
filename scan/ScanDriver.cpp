#include "scan/ScanDriver.h"

#include "ntfs/BootSector.h"
#include "scan/FormerRecords.h"
#include "scan/MftLocator.h"
#include "scan/MftRuns.h"
#include "scan/UserRecords.h"
#include "tree/DeletedSweep.h"
#include "tree/TreeRows.h"


#include <algorithm>
#include <climits>
#include <limits>

namespace vexlo {

namespace {

constexpr uint32_t kRootRecord = 5;
// An $MFT of this many records or fewer can belong to a freshly formatted
// volume (Windows makes 256, mkntfs fewer); it does when it holds no record a
// user made. A larger one has grown with the user's files.
constexpr int64_t kFormattedMftRecords = 256;

class PartitionScan {
public:
    PartitionScan(const PartitionScanParts& parts, int64_t partitionStartSector, int64_t partitionSectors)
        : p_(parts), mft_(parts.mft), disk_(parts.mft.disk()), P_(partitionStartSector),
          end_(partitionSectors > 0 && partitionStartSector <= INT64_MAX - partitionSectors
                   ? partitionStartSector + partitionSectors
                   : -1)
    {
    }

    PartitionScanResult run(const QString& rowText)
    {
        VolumeCells cells;
        cells.caption = PartitionCaption(rowText);
        cells.fileSystem = TreeText::FileSystemNtfs;
        cells.partitionStartSector = P_;
        cells.mftStartSector = QString::number(0);
        cells.sectorsPerCluster = QString::number(0);
        row_ = p_.tree.appendVolume(cells);
        result_.partitionRow = row_;

        uint8_t boot[BootSector::kSize];
        disk_.ReadSectorAt(P_, boot);
        if (!IsNtfsBootSector(boot))
            damagedBootSector();
        else
            validBootSector(boot);
        return result_;
    }

private:
    // The volume row learns its cells as the scan finds them.
    void setKind(const QString& kind)
    {
        p_.tree.updateVolume(row_, [&](VolumeCells& v) { v.scanKind = kind; });
    }
    void setGeometry(std::optional<int64_t> partitionStart, int64_t mftStart, int64_t sectorsPerCluster)
    {
        p_.tree.updateVolume(row_, [&](VolumeCells& v) {
            if (partitionStart)
                v.partitionStartSector = *partitionStart;
            v.mftStartSector = QString::number(mftStart);
            v.sectorsPerCluster = QString::number(sectorsPerCluster);
            v.fileSystem = TreeText::FileSystemNtfs;
        });
    }

    int64_t firstRunStart() const { return mft_.MftRunList.isEmpty() ? 0 : mft_.MftRunList.first().startSector; }
    // The volume at partitionStart as the listing and the sweep read it,
    // through the $MFT runs found.
    VolumeLocation location(int64_t partitionStart, int sectorsPerCluster) const
    {
        return {partitionStart, firstRunStart(), sectorsPerCluster};
    }

    // Lists the root directory under the partition row, when there is an
    // $MFT to list it from.
    void listRoot(int64_t partitionStart, int sectorsPerCluster)
    {
        if (mft_.MftRunList.isEmpty())
            return;
        QString path;
        p_.builder.ExpandRecord(row_, location(partitionStart, sectorsPerCluster), kRootRecord,
                                TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
    }

    void finish()
    {
        result_.mftFound = !mft_.MftRunList.isEmpty();
        p_.ui.setStatusText(result_.mftFound ? ScanStatus::Rebuilt : ScanStatus::NoMftFound);
    }

    // Not an NTFS boot sector: the $MFT is looked for where Windows puts it
    // on a large volume, and everything is taken to have 4 KiB clusters.
    void damagedBootSector()
    {
        // Nothing says otherwise: the size almost every volume has.
        mft_.recordSize = kDefaultMftRecordSize;
        const int64_t start = LocateMft(mft_, p_.ui, P_, P_ + MftSearch::kWindowsMftDistance, 0, end_);
        result_.kind = ScanKind::Repaired;
        setKind(ScanKind::Repaired);
        setGeometry(start, MftSearch::kWindowsMftDistance, MftSearch::kAssumedSectorsPerCluster);
        listRoot(start, MftSearch::kAssumedSectorsPerCluster);
        finish();
    }

    void validBootSector(const uint8_t* boot)
    {
        p_.ui.setStatusText(ScanStatus::QuickScan);
        const int S = BootSector::sectorsPerCluster(boot);
        const int32_t cluster = BootSector::mftCluster(boot);
        setGeometry(std::nullopt, BootSector::mftOffsetSectors(S, cluster), S);
        const int64_t M = BootSector::mftSector(P_, S, cluster);
        mft_.recordSize = BootSector::mftRecordBytes(boot);
        uint8_t record[Record::kMaxSize];
        disk_.ReadAtSector(M, record, size_t(mft_.recordSize));

        if (!IsValidFileRecord(record, 0, mft_.recordSize)) {
            // Record 0 is damaged: searched for; the boot sector's geometry
            // stays the one the root is listed with.
            LocateMft(mft_, p_.ui, P_, M, 0, end_);
            result_.kind = ScanKind::Repaired;
            setKind(ScanKind::Repaired);
            listRoot(P_, S);
            finish();
            return;
        }

        p_.ui.setStatusText(ScanStatus::MftNormal);
        mft_.formerRecords = 0;
        DecodeMftRuns(mft_, P_, M, S);
        const int64_t records = MftRecordCount(mft_.MftRunList, mft_.recordSize);
        result_.mftRecordTotal = int(std::min<int64_t>(records, std::numeric_limits<int>::max()));
        p_.ui.SetScanRange(0, result_.mftRecordTotal);

        if (records <= kFormattedMftRecords && !HoldsUserRecords(mft_, records)) {
            // A fresh $MFT over an older volume: the old records lie after
            // the new ones, and the root level is rebuilt from them and
            // from every record of the new one.
            result_.kind = ScanKind::Formatted;
            setKind(ScanKind::Formatted);
            const RunList bootRuns = mft_.MftRunList;
            mft_.MftRunList.clear();
            LocateMft(mft_, p_.ui, P_, M, records, end_);
            if (mft_.MftRunList.isEmpty()) {
                // The search assumes 4 KiB clusters and finds nothing on a
                // volume with others (or one never filled past its first
                // records); the $MFT the boot sector names is valid, so the
                // root level is rebuilt from it rather than left empty.
                mft_.MftRunList = bootRuns;
                mft_.ScannedVolumes.append(ScannedVolume{P_, S, bootRuns, mft_.recordSize});
            }
            BuildRootFromMft(mft_, p_.tree, p_.ui, row_);
            finish();
            return;
        }

        result_.kind = ScanKind::Deleted;
        setKind(ScanKind::Deleted);
        AppendFormerRecords(mft_, end_);
        // The sweep reads every record; it also notes the live files no
        // index lists, which the listings (the root's first) add.
        SweepDeletedRecords(mft_, p_.ui, p_.sweepTables, p_.tree, location(P_, S));
        listRoot(P_, S);
        finish();
    }

    const PartitionScanParts& p_;
    MftReader& mft_;
    const DiskReader& disk_;
    const int64_t P_;
    const int64_t end_;  // the first sector past the partition; -1: the drive's end
    RowId row_;
    PartitionScanResult result_;
};

} // namespace

QString PartitionCaption(const QString& rowText)
{
    const QString letter = rowText.mid(7, 2);
    if (!letter.trimmed().isEmpty())
        return letter;
    return rowText.mid(10, 10);
}

PartitionScanResult ScanPartition(const PartitionScanParts& parts, const QString& rowText,
                                  int64_t partitionStartSector, int64_t partitionSectors)
{
    return PartitionScan(parts, partitionStartSector, partitionSectors).run(rowText);
}

} // namespace vexlo
