#include "disk/SectorSize.h"

#include "disk/LittleEndian.h"

#include <cstdint>
#include <cstring>

namespace vexlo {

namespace {

constexpr int kLarge = 4096;

bool guidHeaderAt(const DiskReader& reader, int64_t byte)
{
    uint8_t sector[DiskReader::kSectorSize];
    reader.ReadSector(byte, sector);
    return std::memcmp(sector, "EFI PART", 8) == 0;
}

// A volume boot sector: a jump instruction and 55 AA.
bool bootSectorAt(const DiskReader& reader, int64_t byte)
{
    uint8_t sector[DiskReader::kSectorSize];
    reader.ReadSector(byte, sector);
    return (sector[0] == 0xEB || sector[0] == 0xE9) && sector[510] == 0x55 && sector[511] == 0xAA;
}

} // namespace

int LogicalSectorSize(const DiskReader& reader)
{
    if (!reader.isOpen())
        return DiskReader::kSectorSize;
    const int known = reader.driveHandle()->knownSectorSize();
    if (known == DiskReader::kSectorSize || known == kLarge)
        return known;
    const bool primarySmall = guidHeaderAt(reader, DiskReader::kSectorSize);
    if (guidHeaderAt(reader, kLarge) && !primarySmall)
        return kLarge;
    // No primary header at either place (it is damaged): the backup header
    // in the drive's last logical sector tells the size as well.
    const int64_t driveSectors = reader.driveSectors();
    const int64_t driveBytes = driveSectors <= INT64_MAX / DiskReader::kSectorSize
        ? driveSectors * DiskReader::kSectorSize : 0;
    if (!primarySmall && driveBytes >= 2 * kLarge && driveBytes % kLarge == 0
        && guidHeaderAt(reader, driveBytes - kLarge) && !guidHeaderAt(reader, driveBytes - DiskReader::kSectorSize))
        return kLarge;
    uint8_t mbr[DiskReader::kSectorSize];
    reader.ReadSector(0, mbr);
    if (mbr[510] != 0x55 || mbr[511] != 0xAA)
        return DiskReader::kSectorSize;
    for (int offset = 446; offset <= 494; offset += 16) {
        const uint8_t type = mbr[offset + 4];
        const int64_t start = le32(mbr + offset + 8);
        // An extended container starts with a table, not a boot sector.
        if (type == 0 || type == 0xEE || type == 0x05 || type == 0x0F || start == 0)
            continue;
        // The first partition decides.
        return bootSectorAt(reader, start * kLarge) && !bootSectorAt(reader, start * DiskReader::kSectorSize)
            ? kLarge
            : DiskReader::kSectorSize;
    }
    return DiskReader::kSectorSize;
}

int SectorsPer512(int logicalSectorSize)
{
    return logicalSectorSize >= DiskReader::kSectorSize ? logicalSectorSize / DiskReader::kSectorSize : 1;
}

} // namespace vexlo
