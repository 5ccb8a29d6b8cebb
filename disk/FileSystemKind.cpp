/*
 * Names the file system of a volume from its first 512 bytes alone. FileSystemAt reads the sector
 * and passes it to FileSystemOfBootSector, which checks the 55 AA ending, then the NTFS and exFAT
 * marks, and leaves what remains to fatKind. A sector that could not be read arrives as zeros,
 * fails the 55 AA check and gives None.
 */
#include "disk/FileSystemKind.h"

#include "disk/LittleEndian.h"

#include <cstring>

namespace vexlo {

namespace {

bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The FAT parameter block: every number within what a FAT driver accepts,
// so that a sector of other data rarely passes. The type follows from the
// count of data clusters.
FileSystemKind fatKind(const uint8_t* s)
{
    if (!(s[0] == 0xEB && s[2] == 0x90) && s[0] != 0xE9)
        return FileSystemKind::None;
    const uint32_t bytesPerSector = le16(s + 11);
    const uint32_t sectorsPerCluster = s[13];
    const uint32_t reserved = le16(s + 14);
    const uint32_t fats = s[16];
    const uint32_t rootEntries = le16(s + 17);
    const uint32_t total16 = le16(s + 19);
    const uint8_t media = s[21];
    const uint32_t fatSize16 = le16(s + 22);
    const uint32_t total32 = le32(s + 32);
    const uint32_t fatSize32 = le32(s + 36);
    // These limits also protect the arithmetic below: isPowerOfTwo refuses zero, so neither
    // division by bytesPerSector nor the one by sectorsPerCluster can meet a zero divisor.
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !isPowerOfTwo(bytesPerSector)
        || !isPowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128 || reserved == 0 || fats == 0 || fats > 4
        || (media != 0xF0 && media < 0xF8))
        return FileSystemKind::None;
    const uint64_t total = total16 != 0 ? total16 : total32;
    const uint64_t fatSize = fatSize16 != 0 ? fatSize16 : fatSize32;
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512.
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    const uint64_t meta = reserved + uint64_t(fats) * fatSize + rootSectors;
    // Requiring meta below total keeps the unsigned subtraction that follows from wrapping.
    if (total == 0 || fatSize == 0 || meta >= total)
        return FileSystemKind::None;
    const uint64_t clusters = (total - meta) / sectorsPerCluster;
    // A zero 16-bit table size marks FAT32, whatever the cluster count; its root directory has no
    // fixed area, so a nonzero entry count contradicts it.
    if (fatSize16 == 0)
        return rootEntries == 0 ? FileSystemKind::Fat32 : FileSystemKind::None;
    // With 2880 sectors, 1 reserved, two tables of 9 and 14 root sectors, meta is 33; at one
    // sector per cluster 2847 clusters remain, hence FAT12.
    return clusters < 4085 ? FileSystemKind::Fat12 : FileSystemKind::Fat16;
}

} // namespace

FileSystemKind FileSystemOfBootSector(const uint8_t* s)
{
    if (s[510] != 0x55 || s[511] != 0xAA)
        return FileSystemKind::None;
    if ((s[0] == 0xEB && s[1] == 0x52 && s[2] == 0x90) || std::memcmp(s + 3, "NTFS    ", 8) == 0)
        return FileSystemKind::Ntfs;
    if (std::memcmp(s + 3, "EXFAT   ", 8) == 0)
        return FileSystemKind::ExFat;
    return fatKind(s);
}

FileSystemKind FileSystemAt(const DiskReader& reader, int64_t startSector)
{
    uint8_t sector[DiskReader::kSectorSize];
    reader.ReadSectorAt(startSector, sector);
    return FileSystemOfBootSector(sector);
}

QString FileSystemName(FileSystemKind kind)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        return QStringLiteral("NTFS");
    case FileSystemKind::ExFat:
        return QStringLiteral("exFAT");
    case FileSystemKind::Fat12:
        return QStringLiteral("FAT12");
    case FileSystemKind::Fat16:
        return QStringLiteral("FAT16");
    case FileSystemKind::Fat32:
        return QStringLiteral("FAT32");
    case FileSystemKind::None:
        break;
    }
    return QString();
}

} // namespace vexlo
