#pragma once

#include "disk/DiskReader.h"

#include <QString>

#include <cstdint>

namespace vexlo {

// The file system a volume's first sector announces. The disk list shows a
// small partition that holds one, and a scan says at once that a FAT or
// exFAT volume is not one it can read.
enum class FileSystemKind { None, Ntfs, ExFat, Fat12, Fat16, Fat32 };

// From the 512 bytes of a first sector: NTFS by its jump (EB 52 90) or its
// name, exFAT by its name, FAT by a parameter block whose numbers hold
// together (the FAT type by its cluster count, as the FAT driver tells it).
// All of them end in 55 AA. Anything else is None.
FileSystemKind FileSystemOfBootSector(const uint8_t* sector);
FileSystemKind FileSystemAt(const DiskReader& reader, int64_t startSector);

// "NTFS", "exFAT", "FAT12", "FAT16", "FAT32"; empty for None.
QString FileSystemName(FileSystemKind kind);

} // namespace vexlo
