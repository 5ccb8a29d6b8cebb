#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

namespace vexlo {

// One partition found in a partition table; entry i of partitionList belongs
// to row i of the disk list.
struct PartitionEntry {
    int32_t diskNumber = 0;     // N of physical drive N
    int64_t startSector = 0;    // absolute first sector (512-byte sectors)
    int64_t sectorCount = 0;    // size in sectors (GUID: last LBA − first LBA)
    QString driveLetter;        // "(D:)" while this very partition is mounted; empty otherwise
    QString volumeLabel;        // label from the file system; empty when none
};

// One physical drive that could be opened.
struct DiskEntry {
    int32_t diskNumber = 0;
    int64_t sectorCount = 0;    // DiskSectorsFromGeometry
};

} // namespace vexlo
