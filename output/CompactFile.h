#pragma once

#include "ntfs/MftReader.h"
#include "output/DataLayout.h"
#include "output/WofDecoder.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace vexlo {

// A Windows 10/11 compact file ("compact /EXE", Compact OS): its unnamed
// $DATA is sparse with the real size, its bytes lie compressed in the named
// stream "WofCompressedData", and a reparse point (tag 0x80000017, provider
// "file") names the algorithm.
struct CompactFile {
    WofAlgorithm algorithm = WofAlgorithm::Xpress4K;
    uint64_t size = 0;            // the real size of the unnamed $DATA
    bool residentStream = false;  // the stream's bytes stand in its record
    QByteArray streamBytes;       // ... these
    DataLayout stream;            // otherwise its clusters
    int64_t clusterBytes = 0;

    uint64_t streamSize() const
    {
        return residentStream ? static_cast<uint64_t>(streamBytes.size()) : stream.realSize;
    }
};

// The algorithm a $REPARSE_POINT content names, when it is a compact file's
// (tag 0x80000017, WOF version 1, provider 2, file provider version 1).
bool WofAlgorithmOfReparse(ByteView content, WofAlgorithm& algorithm);

// Whether the file whose unnamed $DATA is the attribute at `dataOffset` of
// `record` is a compact file, and where its stream lies. The reparse point
// and the stream are looked for in `record`, in its base record (`baseRecord`
// when not 0, else the record's base reference) and in the records the base
// record's attribute list names for them. Works the same for deleted files:
// only the records are read, never an index.
bool FindCompactFile(const MftReader& mft, const Record& record, int64_t dataOffset, uint32_t baseRecord,
                     int64_t partitionStartSector, int sectorsPerCluster, CompactFile& out);

// A decoder of the file's bytes, reading its stream from the disk.
std::unique_ptr<WofDecoder> DecodeCompactFile(const MftReader& mft, const CompactFile& file);

} // namespace vexlo
