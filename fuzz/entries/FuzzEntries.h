#pragma once

// The bodies of the fuzz targets. Each libFuzzer program in fuzz/ calls one of
// these from LLVMFuzzerTestOneInput, and tests/hardening replays the kept
// regression inputs through the very same functions.

#include <cstddef>
#include <cstdint>

namespace vexlo::fuzz {

// A 1024-byte MFT record (one more byte picks the cluster size) through every
// record reader: the MFT reader's methods, the attribute list, the data
// layout, the row builder and the directory listing, the deleted-file sweep.
void FuzzMftRecord(const uint8_t* data, size_t size);

// A 4096-byte INDX block as the block of two directories of a small volume,
// through the lookup, both enumerations, the listing and the block walk.
void FuzzIndexBlock(const uint8_t* data, size_t size);

// A data-run list (after one byte of options) through the decoder, the
// MFT-mode and file-mode decodes, the $MFT runs, the data layout and the
// content writer.
void FuzzDataRuns(const uint8_t* data, size_t size);

// A 16 KiB disk head through the partition-table walk, the volume labels and
// the disk listing.
void FuzzDiskHead(const uint8_t* data, size_t size);

// A whole small NTFS volume in memory through the scan, the sweep and path
// repair, the opening of every folder, the selection size, the copy into a
// scratch folder, the preview and the saving of a scan record.
void FuzzNtfsImage(const uint8_t* data, size_t size);

// A scan record file through the loader, over a small volume on a file.
void FuzzScanRecord(const uint8_t* data, size_t size);

} // namespace vexlo::fuzz
