#include "disk/DiskListing.h"

#include "disk/DriveLetters.h"
#include "disk/FileSystemKind.h"
#include "disk/LittleEndian.h"
#include "disk/SectorSize.h"
#include "disk/SizeText.h"
#include "disk/VolumeLabel.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vexlo {

namespace {

const int kSector = DiskReader::kSectorSize;
const int kPadding = 151;
// The letter's place in a row without one.
const QString kNoLetter = QStringLiteral("    ");
// No disk holds more logical partitions than this; a longer chain is damaged.
const int kMaxLogicalPartitions = 4096;

bool isExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }

// CRC-32 as the GUID table uses it (the one of zlib and Ethernet).
uint32_t crc32Update(uint32_t crc, const uint8_t* bytes, size_t length)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// What the walk takes from a GUID header: where the entries lie, how many
// there are and how long each is, and the CRC32 of the array.
struct GuidHeader {
    int64_t arrayByte = 0;
    uint32_t entryCount = 0;
    uint32_t entrySize = 0;
    uint32_t arrayCrc = 0;
    bool fromHeader = true;  // false: no header could be trusted
};

// UEFI tables hold 128 entries of 128 bytes; tools may make more or longer
// ones. Past these a header is damaged, whatever its CRC says, so nothing is
// ever sized or walked by a count the disk claims.
constexpr uint32_t kMaxGuidEntries = 4096;
constexpr uint32_t kMaxGuidEntrySize = 4096;
constexpr int64_t kMaxGuidArrayBytes = 1 << 20;
// The layout every tool writes: the array right after the header.
constexpr int64_t kDefaultArrayLba = 2;
constexpr uint32_t kDefaultGuidEntries = 128;
constexpr uint32_t kDefaultGuidEntrySize = 128;

// The header at logical sector `lba`, when it is one: its signature, its own
// LBA, a size it can have, the CRC32 over that size, and an entry array of
// bounded size that lies on the drive.
std::optional<GuidHeader> readGuidHeader(const DiskReader& reader, int64_t lba, int logicalSize)
{
    int64_t byte = 0;
    if (lba < 1 || __builtin_mul_overflow(lba, int64_t(logicalSize), &byte))
        return std::nullopt;
    uint8_t block[DiskReader::kBlock4K];
    reader.ReadBlock4K(byte, block);
    const uint32_t headerSize = le32(block + 12);
    if (std::memcmp(block, "EFI PART", 8) != 0 || headerSize < 92 || headerSize > uint32_t(logicalSize)
        || le64(block + 24) != uint64_t(lba))
        return std::nullopt;
    const uint32_t storedCrc = le32(block + 16);
    std::memset(block + 16, 0, 4);
    if (crc32Update(0, block, headerSize) != storedCrc)
        return std::nullopt;
    GuidHeader header;
    const uint64_t arrayLba = le64(block + 72);
    header.entryCount = le32(block + 80);
    header.entrySize = le32(block + 84);
    header.arrayCrc = le32(block + 88);
    // Sizes of 128 × 2^n bytes: a block of 16 KiB always holds whole entries.
    if (header.entryCount == 0 || header.entryCount > kMaxGuidEntries || header.entrySize < 128
        || header.entrySize > kMaxGuidEntrySize || (header.entrySize & (header.entrySize - 1)) != 0)
        return std::nullopt;
    const int64_t driveSectors = reader.driveSectors();
    const int64_t driveBytes = driveSectors > INT64_MAX / kSector ? INT64_MAX : driveSectors * kSector;
    const int64_t arrayBytes = int64_t(header.entryCount) * header.entrySize;
    if (arrayBytes > kMaxGuidArrayBytes || arrayLba < 1 || arrayLba > uint64_t(driveBytes / logicalSize)
        || int64_t(arrayLba) * logicalSize > driveBytes - arrayBytes)
        return std::nullopt;
    header.arrayByte = int64_t(arrayLba) * logicalSize;
    return header;
}

// Calls `entry` for each entry of the array, read 16 KiB at a time, until
// it returns false.
template <typename Each>
void forEachGuidEntry(const DiskReader& reader, const GuidHeader& header, Each&& entry)
{
    std::vector<uint8_t> block(DiskReader::kBlock16K);
    const uint32_t perBlock = uint32_t(DiskReader::kBlock16K) / header.entrySize;
    for (uint32_t first = 0; first < header.entryCount; first += perBlock) {
        reader.ReadBlock16K(header.arrayByte + int64_t(first) * header.entrySize, block.data());
        const uint32_t count = std::min(perBlock, header.entryCount - first);
        for (uint32_t i = 0; i < count; ++i)
            if (!entry(block.data() + size_t(i) * header.entrySize))
                return;
    }
}

bool arrayCrcMatches(const DiskReader& reader, const GuidHeader& header)
{
    uint32_t crc = 0;
    forEachGuidEntry(reader, header, [&](const uint8_t* e) {
        crc = crc32Update(crc, e, header.entrySize);
        return true;
    });
    return crc == header.arrayCrc;
}

// The header whose entries the walk reads: the primary at LBA 1, or the
// backup in the drive's last logical sector when the primary is damaged (a
// header CRC that fails, a size out of bounds). Of two good headers, the one
// whose array still has its CRC. Without either, the layout every tool
// writes: 128 entries of 128 bytes at LBA 2.
GuidHeader chooseGuidHeader(const DiskReader& reader, int scale)
{
    const int logicalSize = scale * kSector;
    const std::optional<GuidHeader> primary = readGuidHeader(reader, 1, logicalSize);
    if (primary && arrayCrcMatches(reader, *primary))
        return *primary;
    const int64_t lastLba = reader.driveSectors() / scale - 1;
    const std::optional<GuidHeader> backup =
        lastLba > 1 ? readGuidHeader(reader, lastLba, logicalSize) : std::nullopt;
    if (backup && (!primary || arrayCrcMatches(reader, *backup)))
        return *backup;
    if (primary)
        return *primary;
    GuidHeader fallback;
    fallback.fromHeader = false;
    fallback.arrayByte = kDefaultArrayLba * logicalSize;
    fallback.entryCount = kDefaultGuidEntries;
    fallback.entrySize = kDefaultGuidEntrySize;
    return fallback;
}

// LBAs of the table become 512-byte sectors (× `scale`, 1 or 8) here, so
// everything above the walk counts 512-byte sectors whatever the drive's.
void walkGuidEntries(const DiskReader& reader, int scale, const std::function<void(const FoundPartition&)>& found)
{
    // Unused entries (type GUID of zeros) stand anywhere in the array: a
    // partition deleted between two others leaves one. They, and entries
    // whose ends make no partition, are passed over; the walk goes on.
    // Without a header to trust, nothing says how long the array is: it
    // ends at the first entry without a first sector, or whose last sector
    // is not past its first.
    static const uint8_t kUnused[16] = {};
    const GuidHeader header = chooseGuidHeader(reader, scale);
    forEachGuidEntry(reader, header, [&](const uint8_t* entry) {
        const uint64_t first = le64(entry + 32);
        const uint64_t last = le64(entry + 40);
        if (!header.fromHeader && (first == 0 || last <= first))
            return false;
        if (header.fromHeader && std::memcmp(entry, kUnused, sizeof kUnused) == 0)
            return true;
        if (first == 0 || last < first || last >= uint64_t(INT64_MAX))
            return header.fromHeader;
        // Both ends are inclusive.
        const uint64_t count = last - first + 1;
        if (first > uint64_t(INT64_MAX) / scale || count > uint64_t(INT64_MAX) / scale)
            return header.fromHeader;  // no drive is that large
        found({static_cast<int64_t>(first * scale), static_cast<int64_t>(count * scale)});
        return true;
    });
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

namespace {

// Which partitions a walk reports: those that start on the drive, clipped as
// the listing takes them, or every one the table claims, as it claims it.
enum class Reach { OnDrive, Claimed };

bool walkTable(const DiskReader& reader, uint32_t* diskSignature, Reach reach,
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
        if (reach == Reach::Claimed) {
            const uint64_t limit = uint64_t(INT64_MAX) / per512 - 1;
            found({0, total < limit ? int64_t((total + 1) * per512) : INT64_MAX, true});
            return true;
        }
        const int64_t count = total < uint64_t(sectors) / per512 ? int64_t((total + 1) * per512) : sectors;
        found({0, std::min(count, sectors), true});
        return true;
    }
    *diskSignature = le32(mbr + 440);
    const int scale = SectorsPer512(LogicalSectorSize(reader));
    // An entry that starts beyond the drive's end belongs to no volume here.
    const auto onDrive = [&](const FoundPartition& p) {
        if (reach == Reach::Claimed || p.startSector < sectors)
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

} // namespace

bool WalkPartitionTable(const DiskReader& reader, uint32_t* diskSignature,
                        const std::function<void(const FoundPartition&)>& found)
{
    return walkTable(reader, diskSignature, Reach::OnDrive, found);
}

int64_t ClaimedDriveSectors(const DiskReader& reader)
{
    uint32_t signature = 0;
    int64_t end = 0;
    walkTable(reader, &signature, Reach::Claimed, [&](const FoundPartition& p) {
        int64_t last = 0;
        if (__builtin_add_overflow(p.startSector, p.sectorCount, &last))
            last = INT64_MAX;
        end = std::max(end, last);
    });
    return end;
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
            // A whole-drive volume is what the user has, however small; so
            // is a small partition that holds a file system (a 10 MiB disk
            // that Windows partitions gets one of 8 MiB).
            if (p.sectorCount <= kSmallestListedPartition && !p.wholeDrive
                && FileSystemAt(reader, p.startSector) == FileSystemKind::None)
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
