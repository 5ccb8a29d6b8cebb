#pragma once

#include <cstdint>

namespace vexlo {

// The NTFS boot sector: which 512-byte sectors count as one, and the few
// fields the volume geometry is formed from. The volume's own sector size
// (offset 11: 512 on most disks, 4096 on 4Kn drives) is turned into
// 512-byte sectors here, so every position and count above stays in
// 512-byte sectors whatever the volume's.
namespace BootSector {

constexpr int kSize = 512;

// Only bytes 0-2 (EB 52 90) and 510-511 (55 AA) decide; the OEM name and
// everything else are left alone, so damaged but usable sectors still count.
bool IsNtfsBootSector(const uint8_t* sector);

// Byte 13. Up to 0x80 it is the count itself; above 0x80 it is a negative
// exponent: 2^(256 - b) sectors (0xF8 is 256, the 128 KiB clusters that
// newer Windows versions format). An exponent too large for an int gives 0.
int sectorsPerClusterFromByte(uint8_t byte13);

// Bytes 11-12: 512, 1024, 2048 or 4096; anything else (a damaged field)
// reads as 512.
int bytesPerSector(const uint8_t* sector);

// The cluster in 512-byte sectors: byte 13's count of the volume's own
// sectors × bytesPerSector / 512. 0 when byte 13 gives 0 or the product
// does not fit an int.
int sectorsPerCluster(const uint8_t* sector);

// The size of one MFT record (byte 0x40) and of one index block (byte 0x44):
// a positive value counts clusters, a negative n means 2^-n bytes. A value
// that gives no size from 512 bytes to 4 KiB for records (no volume has
// larger ones) or to 64 KiB for index blocks is a damaged field and reads as
// the common size: 1024 for records, 4096 for index blocks.
int mftRecordBytes(const uint8_t* sector);
int indexBlockBytes(const uint8_t* sector);

// Bytes 48-51 as a signed 32-bit number; the high half (52-55) is ignored.
int32_t mftCluster(const uint8_t* sector);

// Total sectors, in 512-byte sectors (the field counts the volume's own):
// all eight bytes 40-47, or only the low six (40-45) where the neighbour
// searches read it that way (the value is then modulo 2^48). Saturates at
// 2^63 - 1 rather than wrap.
uint64_t totalSectors64(const uint8_t* sector);
uint64_t totalSectors48(const uint8_t* sector);

// sectorsPerCluster × mftCluster in 64 bits, and the absolute first sector of
// $MFT record 0 (partitionStartSector + that). Both are plain products: with
// an int spc and an int32 cluster they cannot overflow 64 bits, but the sum
// can for an absurd start; it then saturates to -1 (a sector nothing reads).
int64_t mftOffsetSectors(int sectorsPerCluster, int32_t mftCluster);
int64_t mftSector(int64_t partitionStartSector, int sectorsPerCluster, int32_t mftCluster);

} // namespace BootSector

// The same names at namespace level, as the callers spell them.
using BootSector::IsNtfsBootSector;

} // namespace vexlo
