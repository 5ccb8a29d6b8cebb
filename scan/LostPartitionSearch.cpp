#include "scan/LostPartitionSearch.h"

#include "ntfs/BootSector.h"
#include "ntfs/ByteView.h"
#include "ntfs/MftRecord.h"
#include "tree/TreeRows.h"


#include <algorithm>
#include <climits>
#include <limits>

namespace vexlo {

using namespace LostSearch;

namespace {

constexpr uint32_t kRecordMft = 0;
constexpr uint32_t kRecordMftMirr = 1;
constexpr uint32_t kRecordRoot = 5;
// Without a boot sector the search looks for records of 1024 bytes, two
// sectors: record 1 lies 2 sectors after record 0, record 5 ten. A boot
// sector or its backup gives its volume's own record size.
constexpr int kRecordBytes = kDefaultMftRecordSize;
constexpr int64_t kSectorsPerRecord = kRecordBytes / DiskReader::kSectorSize;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Sums and products of numbers read from the disk: -1 (a sector nothing
// reads, a start nothing takes) when the 64-bit result cannot be formed.
int64_t add(int64_t a, int64_t b)
{
    int64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? -1 : out;
}

int64_t sub(int64_t a, int64_t b)
{
    int64_t out = 0;
    return __builtin_sub_overflow(a, b, &out) ? -1 : out;
}

// The start of the volume whose backup boot sector lies at `sector`: -1 when
// the total would put it below sector 0.
int64_t startBeforeBackup(int64_t sector, uint64_t totalSectors)
{
    if (totalSectors > static_cast<uint64_t>(sector))
        return -1;
    return sector - static_cast<int64_t>(totalSectors);
}

// The sector of `cluster` of a volume starting at `start`, and the start of
// a volume whose $MFT (at mftSector) begins at `firstCluster`.
int64_t clusterSector(int64_t start, int64_t sectorsPerCluster, int64_t cluster)
{
    int64_t out = 0;
    if (__builtin_mul_overflow(sectorsPerCluster, cluster, &out) || __builtin_add_overflow(start, out, &out))
        return -1;
    return out;
}

int64_t startFromMft(int64_t mftSector, int64_t sectorsPerCluster, int64_t firstCluster)
{
    int64_t out = 0;
    if (__builtin_mul_overflow(sectorsPerCluster, firstCluster, &out) || __builtin_sub_overflow(mftSector, out, &out))
        return -1;
    return out;
}

// A total of sectors as a number of sectors to hop: values beyond int64
// (only the eight-byte field can hold them) hop nowhere.
int64_t hopLength(uint64_t totalSectors)
{
    return totalSectors > static_cast<uint64_t>(kInt64Max) ? -1 : static_cast<int64_t>(totalSectors);
}

int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX));
}

int64_t addProgress(int64_t progress, int64_t amount)
{
    if (amount <= 0)
        return progress;
    return amount > kInt64Max - progress ? kInt64Max : progress + amount;
}

// The boot bytes that make a listed partition count as known (byte 1 is not
// tested, so any partition formatted with such a boot sector counts).
bool looksFormatted(const uint8_t* sector)
{
    return sector[0] == 0xEB && sector[2] == 0x90 && sector[510] == 0x55 && sector[511] == 0xAA;
}

} // namespace

// ---- Helpers -------------------------------------------------------------

bool LostPartitionSearch::readSector(int64_t sector, uint8_t* buffer)
{
    // Past the drive's end there is nothing but the zeros a read would give.
    if (sector < 0 || sector >= c_.disk.driveSectors()) {
        std::fill(buffer, buffer + DiskReader::kSectorSize, 0);
        return false;
    }
    c_.disk.ReadSectorAt(sector, buffer);
    return true;
}

bool LostPartitionSearch::isRecordAt(int64_t sector, uint32_t number, int recordBytes)
{
    uint8_t buffer[DiskReader::kSectorSize];
    return readSector(sector, buffer) && IsValidFileRecord(buffer, number, recordBytes);
}

bool LostPartitionSearch::alreadyScanned(int64_t start) const
{
    for (const ScannedVolume& volume : c_.mft.ScannedVolumes)
        if (volume.partitionStartSector == start)
            return true;
    return false;
}

bool LostPartitionSearch::IsNewVolume(int /*disk*/, int64_t start, int64_t mftSector, int recordBytes)
{
    for (const PartitionEntry& known : knownPartitions)
        if (known.startSector == start)
            return false;
    if (alreadyScanned(start))
        return false;
    return isRecordAt(mftSector, kRecordMft, recordBytes);
}

void LostPartitionSearch::takeVolume(int64_t start, int64_t mftSector, int sectorsPerCluster, int recordBytes)
{
    c_.mft.MftRunList.clear();
    // The volume's entry keeps its record size; the search itself goes on
    // with records of 1024 bytes.
    c_.mft.recordSize = recordBytes;
    c_.mft.DecodeDataRuns(start, mftSector, sectorsPerCluster);
    c_.mft.recordSize = kRecordBytes;
    c_.ui.setStatusText(QStringLiteral("已找到的分区数:") + QString::number(c_.mft.ScannedVolumes.size())
                        + QStringLiteral(",正在寻找下个分区请稍等..."));
}

int64_t LostPartitionSearch::diskSectors(int disk) const
{
    return static_cast<int64_t>(std::min<uint64_t>(c_.drives.DiskSectorsFromGeometry(disk), kInt64Max));
}

int64_t LostPartitionSearch::listedDiskSectors(int disk) const
{
    for (const DiskEntry& entry : c_.diskList)
        if (entry.diskNumber == disk)
            return entry.sectorCount;
    return 0;
}

void LostPartitionSearch::pumpEvery(int64_t index)
{
    if (index % kEventsEvery == kEventsAt)
        c_.ui.processEvents();
}

void LostPartitionSearch::setProgress(int64_t value)
{
    c_.ui.SetScanValue(clampToInt(value));
}

// ---- Gaps ----------------------------------------------------------------

QVector<LostPartitionSearch::Gap> LostPartitionSearch::FreeGaps(const QVector<PartitionEntry>& known,
                                                                 int64_t diskSectors)
{
    QVector<Gap> gaps;
    if (known.isEmpty()) {
        gaps.append({0, diskSectors});
        return gaps;
    }
    if (known.first().startSector > kSmallestGap)
        gaps.append({0, known.first().startSector - 1});
    // The end of everything before: a partition inside or across another
    // leaves no gap there.
    int64_t end = 0;
    for (int i = 0; i < known.size(); ++i) {
        const PartitionEntry& p = known.at(i);
        const int64_t pEnd = add(p.startSector, std::max<int64_t>(p.sectorCount, 0));
        if (i > 0 && p.startSector - end > kSmallestGap)
            gaps.append({end, p.startSector - 1});
        end = std::max(end, pEnd == -1 ? kInt64Max : pEnd);
    }
    if (diskSectors - end > kSmallestGap)
        gaps.append({end, diskSectors});
    return gaps;
}

int64_t LostPartitionSearch::WholeDiskStrides(int64_t diskSectors)
{
    return diskSectors > kSmallestGap ? (diskSectors - kSmallestGap) / kStride : 0;
}

// ---- SearchLostPartitions -------------------------------------------------

void LostPartitionSearch::SearchLostPartitions(int disk)
{
    knownPartitions.clear();
    c_.mft.ScannedVolumes.clear();
    c_.mft.recordSize = kRecordBytes;
    c_.ui.setStatusText(QStringLiteral("正在寻找丢失的分区"));
    c_.volumesFrom = VolumesFrom::LostPartitionSearch;

    SearchFreeSpace(disk);
    SearchWholeDisk(disk);

    std::stable_sort(c_.mft.ScannedVolumes.begin(), c_.mft.ScannedVolumes.end(),
                     [](const ScannedVolume& a, const ScannedVolume& b) {
                         return a.partitionStartSector < b.partitionStartSector;
                     });
    buildRows();
}

void LostPartitionSearch::buildRows()
{
    ScannedVolumeList& volumes = c_.mft.ScannedVolumes;
    int m = 0;
    while (m < volumes.size()) {
        c_.ui.processEvents();
        const ScannedVolume volume = volumes.at(m);
        c_.mft.showVolume(volume);
        const QString caption = TreeText::LostPartitionCaptionPrefix + QString::number(m + 1);
        if (volume.mft.isEmpty()) {
            // Nothing to list it from: the row keeps its caption and start,
            // and the building ends here.
            VolumeCells cells;
            cells.caption = caption;
            cells.checkable = false;
            cells.partitionStartSector = volume.partitionStartSector;
            c_.tree.appendVolume(cells);
            return;
        }
        const int64_t mftStart = volume.mft.first().startSector;
        VolumeCells cells;
        cells.caption = caption;
        cells.fileSystem = TreeText::FileSystemNtfs;
        cells.partitionStartSector = volume.partitionStartSector;
        cells.mftStartSector = QString::number(mftStart - volume.partitionStartSector);
        const int sectorsPerCluster = static_cast<int>(volume.sectorsPerCluster);
        cells.sectorsPerCluster = QString::number(sectorsPerCluster);
        cells.scanKind = ScanKind::Found;
        const RowId item = c_.tree.appendVolume(cells);

        QString path;
        const VolumeLocation location{volume.partitionStartSector, mftStart, sectorsPerCluster};
        c_.treeBuilder.ExpandRecord(item, location, kRecordRoot, TreeBuilder::Walk::OneLevel,
                                    TreeBuilder::ListInto::NewRow, path, 0);
        if (c_.tree.childCount(item) > 0) {
            ++m;
        } else {
            // A root that lists nothing is no use to anyone: the row goes and
            // so does its entry, so rows and entries stay index for index.
            c_.tree.removeTopLevel(c_.tree.positionOf(item));
            volumes.remove(m);
        }
        c_.ui.setStatusText(QStringLiteral("正在构建分区") + QString::number(m) + QStringLiteral("的目录树"));
    }
    c_.ui.setStatusText(QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
    // The tree page, as after a partition scan.
    c_.ui.setCurrentPage(1);
}

// ---- SearchFreeSpace -------------------------------------------------------

void LostPartitionSearch::SearchFreeSpace(int disk)
{
    c_.ui.processEvents();
    const int64_t D = diskSectors(disk);

    knownPartitions.clear();
    uint8_t sector[DiskReader::kSectorSize];
    for (const PartitionEntry& entry : c_.partitionList) {
        if (entry.diskNumber != disk)
            continue;
        readSector(entry.startSector, sector);
        if (looksFormatted(sector))
            knownPartitions.append(entry);
    }
    std::stable_sort(knownPartitions.begin(), knownPartitions.end(),
                     [](const PartitionEntry& a, const PartitionEntry& b) { return a.startSector < b.startSector; });

    const QVector<Gap> gaps = FreeGaps(knownPartitions, D);
    int64_t total = 0;
    for (const Gap& gap : gaps)
        total = addProgress(total, gap.last - gap.first);
    c_.ui.SetScanRange(0, clampToInt(total));

    int64_t progress = 0;
    for (const Gap& gap : gaps) {
        if (!searchGapBackwards(gap, progress))
            searchGapForwards(gap, progress);
    }

    c_.ui.SetScanValue(clampToInt(total));
    c_.ui.setStatusText(QStringLiteral("从硬盘空闲空间寻找丢失分区完毕"));
}

// Backward windows from the gap's end, where the backup boot sector of a
// volume that ends there lies. True when the gap is done with; false when a
// window found nothing and the gap is to be searched forwards.
bool LostPartitionSearch::searchGapBackwards(const Gap& gap, int64_t& progress)
{
    uint8_t sector[DiskReader::kSectorSize];
    uint8_t below[DiskReader::kSectorSize];
    int64_t cur = gap.last;
    for (;;) {
        bool found = false;
        int64_t foundStart = -1;
        int64_t findSector = -1;
        for (int64_t i = 0; i < kWindow; ++i) {
            const int64_t j = cur - i;
            if (j < 0)
                break;
            pumpEvery(i);
            readSector(j, sector);
            if (!IsNtfsBootSector(sector))
                continue;
            const uint64_t T = BootSector::totalSectors64(sector);
            const int S = BootSector::sectorsPerCluster(sector);
            const int64_t start = startBeforeBackup(j, T);
            if (start < 0)
                continue;
            const int64_t M = BootSector::mftSector(start, S, BootSector::mftCluster(sector));
            const int recordBytes = BootSector::mftRecordBytes(sector);
            // A volume taken counts its boot sector's total towards the
            // progress, whichever way its record 0 was found.
            const auto takeFind = [&](int64_t volumeStart, int64_t mftSector) {
                takeVolume(volumeStart, mftSector, S, recordBytes);
                progress = addProgress(progress, hopLength(T));
                setProgress(progress);
                found = true;
                foundStart = volumeStart;
                findSector = j;
            };
            if (isRecordAt(M, kRecordMft, recordBytes)) {
                if (!alreadyScanned(start))
                    takeFind(start, M);
                continue;
            }
            // Record 0 is not where the boot sector says: look below it for a
            // record of the $MFT, which tells where record 0 lies.
            for (int64_t k = 1; k < kWindow; ++k) {
                const int64_t s = M - k;
                if (M < 0 || s < 0)
                    break;
                pumpEvery(k);
                readSector(s, below);
                if (!RecordTest::passesCheckValue(below, recordBytes) || !RecordTest::hasNumberField(below, recordBytes))
                    continue;
                const int64_t C =
                    sub(s, recordBytes / DiskReader::kSectorSize * int64_t(ByteView(below, sizeof below).i32(44)));
                if (C == 0)
                    break;
                if (!isRecordAt(C, kRecordMft, recordBytes))
                    continue;
                c_.mft.recordSize = recordBytes;
                const int64_t firstCluster = c_.mft.FirstDataCluster(C);
                c_.mft.recordSize = kRecordBytes;
                const int64_t volumeStart = startFromMft(C, S, firstCluster);
                if (volumeStart >= 0 && !alreadyScanned(volumeStart))
                    takeFind(volumeStart, C);
                break;
            }
        }
        if (!found)
            return false;
        const int64_t remaining = foundStart - gap.first;
        // A new window only strictly below the find, so the windows always move.
        if (remaining > kSmallestGap && foundStart - 1 < findSector)
            cur = foundStart - 1;
        else
            return true;
    }
}

// Forward from the gap's start: boot sectors are first sectors here, and a
// record 0 confirmed by record 5 (the $MFT) or by record 1 (its mirror) gives
// the start through the first cluster of the data.
void LostPartitionSearch::searchGapForwards(const Gap& gap, int64_t& progress)
{
    uint8_t sector[DiskReader::kSectorSize];
    int64_t from = gap.first;
    for (;;) {
        bool restart = false;
        for (int64_t count = 0; count < kForwardReach; ++count) {
            const int64_t j = add(from, count);
            // No volume starts past the drive's end: a small or empty drive
            // is done with in the sectors it has.
            if (j < 0 || j >= c_.disk.driveSectors())
                return;
            pumpEvery(count);
            readSector(j, sector);
            bool found = false;
            int64_t next = -1;
            if (sector[0] == 0xEB && IsNtfsBootSector(sector)) {
                const uint64_t T = BootSector::totalSectors64(sector);
                const int S = BootSector::sectorsPerCluster(sector);
                const int64_t M = BootSector::mftSector(j, S, BootSector::mftCluster(sector));
                const int recordBytes = BootSector::mftRecordBytes(sector);
                if (isRecordAt(M, kRecordMft, recordBytes) && !alreadyScanned(j)) {
                    takeVolume(j, M, S, recordBytes);
                    progress = addProgress(progress, hopLength(T));
                    setProgress(progress);
                    next = hopLength(T) < 0 ? -1 : add(j, hopLength(T));
                    found = true;
                }
            } else if (sector[0] == 'F' && IsValidFileRecord(sector, kRecordMft, kRecordBytes)) {
                if (isRecordAt(add(j, 5 * kSectorsPerRecord), kRecordRoot)) {
                    // The $MFT itself.
                    const int64_t start = startFromMft(j, kAssumedSectorsPerCluster, c_.mft.FirstDataCluster(j));
                    if (start >= 0 && !alreadyScanned(start)) {
                        takeVolume(start, j, kAssumedSectorsPerCluster);
                        const int64_t L = c_.mft.VolumeSectorsFromBitmap(j);
                        progress = addProgress(progress, L);
                        setProgress(progress);
                        next = add(start, L);
                        found = true;
                    }
                } else if (isRecordAt(add(j, kSectorsPerRecord), kRecordMftMirr)) {
                    // The $MFT mirror: its own first cluster gives the start,
                    // record 0's gives the $MFT.
                    const int64_t start = startFromMft(j, kAssumedSectorsPerCluster,
                                                       c_.mft.FirstDataCluster(add(j, kSectorsPerRecord)));
                    const int64_t M = start < 0 ? -1
                                                : clusterSector(start, kAssumedSectorsPerCluster, c_.mft.FirstDataCluster(j));
                    if (start >= 0 && isRecordAt(M, kRecordMft) && !alreadyScanned(start)) {
                        takeVolume(start, M, kAssumedSectorsPerCluster);
                        const int64_t L = c_.mft.VolumeSectorsFromBitmap(M);
                        progress = addProgress(progress, L);
                        setProgress(progress);
                        next = add(start, L);
                        found = true;
                    }
                }
            }
            if (!found)
                continue;
            // Restart only beyond the current sector: a find that points back
            // (no length, a damaged $Bitmap) would find itself again forever.
            if (next > j && gap.last - next > kSmallestGap) {
                from = next;
                restart = true;
                break;
            }
            return;
        }
        if (!restart)
            return;
    }
}

// ---- SearchWholeDisk --------------------------------------------------------

bool LostPartitionSearch::takeVolumeOfBackup(int disk, int64_t j, const uint8_t* sector, HopFind& find)
{
    if (!IsNtfsBootSector(sector))
        return false;
    const uint64_t T = BootSector::totalSectors48(sector);
    const int S = BootSector::sectorsPerCluster(sector);
    const int64_t start = startBeforeBackup(j, T);
    if (start < 0)
        return false;
    const int64_t M = BootSector::mftSector(start, S, BootSector::mftCluster(sector));
    const int recordBytes = BootSector::mftRecordBytes(sector);
    if (!IsNewVolume(disk, start, M, recordBytes))
        return false;
    takeVolume(start, M, S, recordBytes);
    find.start = start;
    find.totalSectors = static_cast<int64_t>(T);
    return true;
}

bool LostPartitionSearch::backwardHop(int disk, int64_t base, int64_t reads, bool progressByCount, int64_t& progress,
                                      HopFind& find)
{
    uint8_t sector[DiskReader::kSectorSize];
    for (int64_t count = 1; count <= reads; ++count) {
        const int64_t j = base - count;
        if (j < 0)
            return false;
        if (count % kEventsEvery == kEventsAt) {
            c_.ui.processEvents();
            if (progressByCount) {
                progress = count;
                setProgress(progress);
            }
        }
        readSector(j, sector);
        if (!takeVolumeOfBackup(disk, j, sector, find))
            continue;
        if (progressByCount) {
            progress = addProgress(progress, find.totalSectors);
            setProgress(progress);
        }
        return true;
    }
    return false;
}

void LostPartitionSearch::SearchWholeDisk(int disk)
{
    c_.ui.setStatusText(QStringLiteral("急速查找数据中。。"));
    const int64_t D = diskSectors(disk);

    // The geometry counts whole cylinders only: a volume that runs to the
    // disk's true end keeps its backup boot sector in the part left out.
    uint8_t sector[DiskReader::kSectorSize];
    int64_t probeStart = 0;
    for (int64_t i = 0; i < kProbe; ++i) {
        const int64_t j = add(D, i);
        if (j < 0 || j >= c_.disk.driveSectors())
            break;
        if (i % kEventsEvery == kEventsAt) {
            c_.ui.processEvents();
            setProgress(i);
        }
        readSector(j, sector);
        HopFind find;
        if (!takeVolumeOfBackup(disk, j, sector, find))
            continue;
        setProgress(find.totalSectors);
        probeStart = find.start;
        break;
    }

    // Hop backwards from the found start: the volume before it may end
    // right there, with its backup boot sector just below.
    c_.ui.SetScanRange(0, static_cast<int>(kWindow));
    int64_t progress = 0;
    int64_t base = probeStart;
    HopFind find;
    while (backwardHop(disk, base, kWindow, true, progress, find)) {
        if (find.start <= kSmallestGap)
            break;
        base = find.start;
    }

    c_.ui.setStatusText(QStringLiteral("全盘查找数据中"));
    const int64_t n = WholeDiskStrides(D);
    c_.ui.SetScanRange(0, clampToInt(n));
    if (n == 0)
        return;
    for (int64_t k = 0; k < n; ++k) {
        if (k % kStrideEventsEvery == kEventsAt) {
            setProgress(k);
            c_.ui.processEvents();
        }
        const int64_t X = kSmallestGap + kStride * k;
        readSector(X, sector);
        if (!RecordTest::passesCheckValue(sector, kRecordBytes) || !RecordTest::hasNumberField(sector, kRecordBytes))
            continue;
        const int64_t C = sub(X, kSectorsPerRecord * ByteView(sector, sizeof sector).i32(44));
        if (C < 0 || !isRecordAt(C, kRecordMft) || !isRecordAt(add(C, 5 * kSectorsPerRecord), kRecordRoot))
            continue;
        const int64_t start = startFromMft(C, kAssumedSectorsPerCluster, c_.mft.FirstDataCluster(C));
        if (start < 0 || !IsNewVolume(disk, start, C))
            continue;
        takeVolume(start, C, kAssumedSectorsPerCluster);
        const int64_t L = c_.mft.VolumeSectorsFromBitmap(C);
        SearchAroundVolume(disk, start, L);
        k += kStridesSkipped;
    }
}

// ---- SearchAroundVolume ------------------------------------------------------

void LostPartitionSearch::SearchAroundVolume(int disk, int64_t start, int64_t length)
{
    // Backward: a volume that ends where this one starts.
    int64_t unused = 0;
    int64_t base = start;
    HopFind find;
    while (backwardHop(disk, base, kWindow - 1, false, unused, find)) {
        if (find.totalSectors <= kSmallestHopVolume || find.start <= kHopLimit)
            break;
        base = find.start;
    }

    // Forward: a volume that starts where this one ends.
    const int64_t diskSize = listedDiskSectors(disk);
    int64_t end = add(start, std::max<int64_t>(length, 0));
    uint8_t sector[DiskReader::kSectorSize];
    while (end >= 0) {
        bool found = false;
        int64_t T = 0;
        int64_t j = -1;
        for (int64_t i = 1; i < kWindow; ++i) {
            j = add(end, i);
            if (j < 0 || j >= c_.disk.driveSectors())
                break;
            pumpEvery(i);
            readSector(j, sector);
            if (!IsNtfsBootSector(sector))
                continue;
            const int S = BootSector::sectorsPerCluster(sector);
            const int64_t M = BootSector::mftSector(j, S, BootSector::mftCluster(sector));
            const int recordBytes = BootSector::mftRecordBytes(sector);
            if (!IsNewVolume(disk, j, M, recordBytes))
                continue;
            takeVolume(j, M, S, recordBytes);
            T = static_cast<int64_t>(BootSector::totalSectors48(sector));
            found = true;
            break;
        }
        // Small finds end the hops; a large one moves end strictly forward.
        if (!found || T <= kSmallestHopVolume)
            return;
        end = add(j, T);
        if (end < 0 || diskSize - end <= kHopLimit)
            return;
    }
}

} // namespace vexlo
