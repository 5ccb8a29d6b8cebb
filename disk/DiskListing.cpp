#include "disk/DiskListing.h"

#include "disk/DriveLetters.h"
#include "disk/LittleEndian.h"
#include "disk/SectorSize.h"
#include "disk/SizeText.h"
#include "disk/VolumeLabel.h"

#include <QSet>

#include <algorithm>
#include <cstdint>

namespace vexlo {

namespace {

const int kSector = DiskReader::kSectorSize;
const int kPadding = 151;
// The letter's place in a row without one.
const QString kNoLetter = QStringLiteral("    ");
// No disk holds more logical partitions than this; a longer chain is damaged.
const int kMaxLogicalPartitions = 4096;

bool isExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }

// LBAs of the table become 512-byte sectors (× `scale`, 1 or 8) here, so
// everything above the walk counts 512-byte sectors whatever the drive's.
void walkGuidEntries(const DiskReader& reader, int scale, const std::function<void(const FoundPartition&)>& found)
{
    // The entry array at LBA 2, taken to hold 128 entries; the header at
    // LBA 1 is not read. Entry 0 is where Linux tools and many data disks
    // put their only partition. An entry with no first sector, or whose last
    // sector is not past its first, ends the walk.
    QByteArray entries(DiskReader::kBlock16K, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(entries.data());
    reader.ReadBlock16K(int64_t(2) * scale * kSector, bytes);
    for (int i = 0; i < 128; ++i) {
        const uint8_t* entry = bytes + i * 128;
        const uint64_t first = le64(entry + 32);
        const uint64_t last = le64(entry + 40);
        if (first == 0 || last <= first || last >= uint64_t(INT64_MAX))
            return;
        // Both ends are inclusive.
        const uint64_t count = last - first + 1;
        if (first > uint64_t(INT64_MAX) / scale || count > uint64_t(INT64_MAX) / scale)
            return;  // no drive is that large: a damaged entry ends the array
        found({static_cast<int64_t>(first * scale), static_cast<int64_t>(count * scale)});
    }
}

// An NTFS boot sector (the five bytes every NTFS test compares) at sector 0:
// the drive is one volume without a partition table, a partition image or
// a stick formatted whole.
bool isBareNtfsVolume(const uint8_t* sector)
{
    return sector[0] == 0xEB && sector[1] == 0x52 && sector[2] == 0x90 && sector[510] == 0x55 && sector[511] == 0xAA;
}

void walkExtendedChain(const DiskReader& reader, int64_t base, int scale,
                       const std::function<void(const FoundPartition&)>& found)
{
    QSet<int64_t> visited;
    int64_t ebr = base;
    uint8_t sector[kSector];
    while (!visited.contains(ebr) && visited.size() < kMaxLogicalPartitions) {
        visited.insert(ebr);
        reader.ReadSectorAt(ebr * scale, sector);
        const int64_t start = ebr + le32(sector + 454);
        const int64_t count = le32(sector + 458);
        if (start != 0 && count != 0)
            found({start * scale, count * scale});
        if (!isExtended(sector[466]))
            return;
        ebr = base + le32(sector + 470);
    }
}

} // namespace

bool WalkPartitionTable(const DiskReader& reader, uint32_t* diskSignature,
                        const std::function<void(const FoundPartition&)>& found)
{
    uint8_t mbr[kSector];
    reader.ReadSectorAt(0, mbr);
    if (mbr[510] != 0x55 || mbr[511] != 0xAA)
        return false;
    const int64_t sectors = reader.driveSectors();
    if (isBareNtfsVolume(mbr)) {
        // Its boot code is no table. The volume is its sectors (of the size
        // its boot sector gives, in 512-byte sectors here) and the backup
        // boot sector after them, as far as the drive holds them.
        *diskSignature = 0;
        const uint16_t bytesPerSector = le16(mbr + 11);
        const uint64_t per512 = bytesPerSector >= kSector && bytesPerSector <= 4096 && bytesPerSector % kSector == 0
            ? bytesPerSector / kSector : 1;
        const uint64_t total = le64(mbr + 40);
        const int64_t count = total < uint64_t(sectors) / per512 ? int64_t((total + 1) * per512) : sectors;
        found({0, std::min(count, sectors), true});
        return true;
    }
    *diskSignature = le32(mbr + 440);
    const int scale = SectorsPer512(LogicalSectorSize(reader));
    // An entry that starts beyond the drive's end belongs to no volume here.
    const auto onDrive = [&](const FoundPartition& p) {
        if (p.startSector < sectors)
            found(p);
    };
    if (mbr[450] == 0xEE) {
        walkGuidEntries(reader, scale, onDrive);
        return true;
    }
    for (int offset = 446; offset <= 494; offset += 16) {
        const uint8_t type = mbr[offset + 4];
        const int64_t start = le32(mbr + offset + 8);
        const int64_t count = le32(mbr + offset + 12);
        if (isExtended(type))
            walkExtendedChain(reader, start, scale, onDrive);
        else if (start != 0 && count != 0)
            onDrive({start * scale, count * scale});
    }
    return true;
}

QString PartitionRowText(int diskNumber, const QString& letter, const QString& label, int64_t sectorCount)
{
    // Pieces are joined, never substituted with arg(): a label such as "%4"
    // from the disk must stay as it is.
    return QStringLiteral("disk") + QString::number(diskNumber) + QLatin1Char(':') + letter + label
        + QLatin1Char(' ') + SectorsToSizeText(uint64_t(sectorCount)) + QString(kPadding, QLatin1Char(' '))
        + QLatin1Char('-') + QString::number(sectorCount);
}

QString DiskRowText(int diskNumber, uint64_t sizeBytes)
{
    return QStringLiteral("物理盘") + QString::number(diskNumber) + QLatin1Char(' ') + BytesToSizeText(sizeBytes);
}

DiskListing ListDisks(const DriveTable& drives, const MountTable& mounts)
{
    DiskListing listing;

    // The partitions, drive by drive, each drive through a handle of its own.
    for (int n = 0; n < DriveTable::kMaxDrives; ++n) {
        DiskReader reader;
        reader.setDriveHandle(drives.OpenPhysicalDrive(n));
        if (!reader.isOpen())
            continue;
        ++listing.drivesOpened;
        // Where the drive's bytes lie, to find its partitions among the
        // mounted volumes however they were mounted (a loop device of the
        // image, a partition of the disk).
        const std::optional<StorageIdentity> drive = IdentityOfPath(drives.devicePath(n));
        uint32_t signature = 0;
        WalkPartitionTable(reader, &signature, [&](const FoundPartition& p) {
            // A whole-drive volume is what the user has, however small.
            if (p.sectorCount <= kSmallestListedPartition && !p.wholeDrive)
                return;
            PartitionEntry entry;
            entry.diskNumber = n;
            entry.startSector = p.startSector;
            entry.sectorCount = p.sectorCount;
            entry.volumeLabel = ReadVolumeLabel(reader, p.startSector);
            if (drive)
                entry.driveLetter = LetterOfPartition(mounts, *drive, p.startSector);
            listing.assignedLetters += entry.driveLetter;
            listing.partitionList << entry;
        });
    }

    for (const PartitionEntry& entry : listing.partitionList) {
        const QString label = entry.volumeLabel.isEmpty() ? QStringLiteral("本地磁盘") : entry.volumeLabel;
        const QString letter = entry.driveLetter.isEmpty() ? kNoLetter : entry.driveLetter;
        listing.diskRows << PartitionRowText(entry.diskNumber, letter, label, entry.sectorCount);
    }

    // The physical drives; no partition table is needed for a row.
    for (int n = 0; n < DriveTable::kMaxDrives; ++n) {
        const RawDrivePtr drive = drives.OpenPhysicalDrive(n);
        if (!drive)
            continue;
        const uint64_t sizeBytes = sectorsFromGeometry(drive->sizeBytes()) * 512;
        listing.diskList << DiskEntry{n, static_cast<int64_t>(drives.DiskSectorsFromGeometry(n))};
        listing.diskRows << DiskRowText(n, sizeBytes);
    }
    return listing;
}

} // namespace vexlo
