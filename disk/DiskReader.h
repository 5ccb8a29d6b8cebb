#pragma once

#include "platform/RawDrive.h"

#include <cstdint>

namespace vexlo {

// The fixed-size raw reads every layer above uses, from the drive that is open
// now (`driveHandle`). A read without an open drive, or one that fails, leaves
// a zero-filled buffer, which no signature test accepts.
class DiskReader {
public:
    static constexpr int kSectorSize = 512;
    static constexpr int kBlock4K = 4096;
    static constexpr int kBlock16K = 16384;

    // Replaces the open drive; the previous one is released when nothing
    // else holds it. A null pointer stands for INVALID_HANDLE_VALUE.
    void setDriveHandle(RawDrivePtr drive) { driveHandle_ = std::move(drive); }
    const RawDrivePtr& driveHandle() const { return driveHandle_; }
    bool isOpen() const { return driveHandle_ != nullptr; }
    // The open drive's length in 512-byte sectors (at most INT64_MAX); 0
    // without an open drive. Walks over disk-given positions end here.
    int64_t driveSectors() const;

    void ReadSector(int64_t byteOffset, uint8_t* buffer) const { read(byteOffset, buffer, kSectorSize); }
    void ReadBlock4K(int64_t byteOffset, uint8_t* buffer) const { read(byteOffset, buffer, kBlock4K); }
    void ReadBlock16K(int64_t byteOffset, uint8_t* buffer) const { read(byteOffset, buffer, kBlock16K); }

    // Sector-number conveniences: the byte offset is sector × 512, refused
    // (zeros) when that product would overflow or the sector is negative.
    void ReadSectorAt(int64_t sector, uint8_t* buffer) const;
    // `length` bytes from `sector` on (an MFT record of the volume's size).
    void ReadAtSector(int64_t sector, uint8_t* buffer, size_t length) const;
    void ReadBlock4KAt(int64_t sector, uint8_t* buffer) const;

    // Any length; the same clearing rule. Used by the content writer.
    size_t read(int64_t byteOffset, uint8_t* buffer, size_t length) const;

private:
    RawDrivePtr driveHandle_;
};

} // namespace vexlo
