#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct wimlib_decompressor;

namespace vexlo {

// The algorithms of Windows compact files ("compact /EXE", Compact OS), by
// the number their reparse point stores.
enum class WofAlgorithm : uint32_t { Xpress4K = 0, Lzx = 1, Xpress8K = 2, Xpress16K = 3 };

// Bytes of the file each chunk stands for: 4, 8 or 16 KiB for XPRESS, 32 KiB
// for LZX.
int WofChunkSize(WofAlgorithm algorithm);

// The file's bytes out of its "WofCompressedData" stream, front to back.
//
// The stream holds a table of chunk_count - 1 chunk ends (4-byte entries, 8
// when the file is larger than 4 GiB), measured from the end of the table
// (the first chunk starts right there), then the chunks. A chunk whose stored
// size equals the bytes it stands for is stored as it is; a smaller one is
// decompressed by wimlib. Every offset comes from the disk: a table entry
// that goes backwards or past the stream, a chunk larger than its bytes, or
// a chunk that does not decompress ends the decoding with a reason, never
// anything read or written outside the buffers. The table is read a slice at
// a time, so memory stays bounded whatever size the record claims.
class WofDecoder {
public:
    // Reads `length` bytes at `offset` of the stream; false when they cannot
    // all be had (outside the stream, or on no disk).
    using StreamRead = std::function<bool(uint64_t offset, uint8_t* out, size_t length)>;

    WofDecoder(WofAlgorithm algorithm, uint64_t fileSize, uint64_t streamSize, StreamRead read);
    ~WofDecoder();
    WofDecoder(const WofDecoder&) = delete;
    WofDecoder& operator=(const WofDecoder&) = delete;

    // The next `length` bytes of the file (never past its size). False when
    // the stream is damaged; error() says how.
    bool next(uint8_t* out, size_t length);
    const QString& error() const { return error_; }

private:
    bool chunkEnd(uint64_t chunk, uint64_t& end);
    bool loadChunk(uint64_t chunk);
    bool fail(const QString& reason);

    WofAlgorithm algorithm_;
    uint64_t fileSize_;
    uint64_t streamSize_;
    StreamRead read_;
    uint64_t chunkSize_;
    uint64_t chunkCount_;
    int entryBytes_;
    uint64_t tableBytes_ = 0;
    wimlib_decompressor* decompressor_ = nullptr;

    std::vector<uint8_t> table_;     // a slice of the table, from entry tableFirst_
    uint64_t tableFirst_ = 0;
    std::vector<uint8_t> stored_;    // the current chunk as stored
    std::vector<uint8_t> plain_;     // the current chunk decoded
    uint64_t current_ = UINT64_MAX;  // the chunk in plain_
    uint64_t position_ = 0;          // the next byte of the file to give
    QString error_;
};

} // namespace vexlo
