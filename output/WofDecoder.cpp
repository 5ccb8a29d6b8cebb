/*
 * Decodes a compact file front to back from its stream, which holds a table of chunk end offsets
 * followed by the chunks. The constructor works out the table's size and creates the decompressor;
 * each next() call then copies from the one decoded chunk held in memory and loads another when
 * the position leaves it. The first failure is remembered and makes every later next() call fail.
 */
#include "output/WofDecoder.h"

#include <wimlib.h>

#include <algorithm>
#include <cstring>

namespace vexlo {

namespace {

// Table entries read at a time: 64 KiB of table, whatever the file's size.
constexpr uint64_t kTableSlice = 8192;

// The three XPRESS variants share one type here; they differ only in the chunk size given to the
// decompressor.
wimlib_compression_type wimlibType(WofAlgorithm algorithm)
{
    return algorithm == WofAlgorithm::Lzx ? WIMLIB_COMPRESSION_TYPE_LZX : WIMLIB_COMPRESSION_TYPE_XPRESS;
}

} // namespace

int WofChunkSize(WofAlgorithm algorithm)
{
    switch (algorithm) {
    case WofAlgorithm::Xpress4K:
        return 4096;
    case WofAlgorithm::Lzx:
        return 32768;
    case WofAlgorithm::Xpress8K:
        return 8192;
    case WofAlgorithm::Xpress16K:
        return 16384;
    }
    return 0;
}

// The chunk count is rounded up, and the table has one entry fewer than there are chunks. With
// 4096-byte chunks, a file of 10000 bytes has 3 chunks and a table of 2 × 4 = 8 bytes.
WofDecoder::WofDecoder(WofAlgorithm algorithm, uint64_t fileSize, uint64_t streamSize, StreamRead read)
    : algorithm_(algorithm), fileSize_(fileSize), streamSize_(streamSize), read_(std::move(read)),
      chunkSize_(static_cast<uint64_t>(WofChunkSize(algorithm))),
      chunkCount_(chunkSize_ == 0 ? 0 : (fileSize + chunkSize_ - 1) / chunkSize_),
      entryBytes_(fileSize > 0xFFFFFFFFull ? 8 : 4)
{
    if (chunkSize_ == 0) {
        fail(QStringLiteral("unknown compact-file algorithm"));
        return;
    }
    // The table alone cannot be longer than the stream: a claimed size that
    // needs more is damage, found before anything is read or allocated.
    if (chunkCount_ > 0 && (chunkCount_ - 1) > streamSize_ / static_cast<uint64_t>(entryBytes_)) {
        fail(QStringLiteral("compact-file chunk table longer than its stream"));
        return;
    }
    // The check above keeps this within streamSize_, so streamSize_ - tableBytes_ elsewhere cannot
    // wrap below zero.
    tableBytes_ = chunkCount_ > 0 ? (chunkCount_ - 1) * static_cast<uint64_t>(entryBytes_) : 0;
    if (wimlib_create_decompressor(wimlibType(algorithm), chunkSize_, &decompressor_) != 0) {
        decompressor_ = nullptr;
        fail(QStringLiteral("no decompressor for the compact file"));
    }
}

WofDecoder::~WofDecoder()
{
    if (decompressor_)
        wimlib_free_decompressor(decompressor_);
}

bool WofDecoder::fail(const QString& reason)
{
    // Only the first reason is kept, as later ones would merely follow from it.
    if (error_.isEmpty())
        error_ = reason;
    return false;
}

// The end of chunk `chunk`, from the end of the table; the last chunk ends
// with the stream.
bool WofDecoder::chunkEnd(uint64_t chunk, uint64_t& end)
{
    if (chunk + 1 >= chunkCount_) {
        end = streamSize_ - tableBytes_;
        return true;
    }
    // The slice starts at the entry asked for, so reading forward reloads the table only once per
    // kTableSlice entries.
    if (table_.empty() || chunk < tableFirst_ || chunk >= tableFirst_ + table_.size() / entryBytes_) {
        tableFirst_ = chunk;
        const uint64_t entries = std::min<uint64_t>(kTableSlice, chunkCount_ - 1 - chunk);
        table_.assign(static_cast<size_t>(entries * entryBytes_), 0);
        if (!read_(chunk * entryBytes_, table_.data(), table_.size())) {
            // An empty table forces a new read, so the zeros of a failed slice are never taken for
            // offsets.
            table_.clear();
            return fail(QStringLiteral("compact-file chunk table unreadable"));
        }
    }
    const uint8_t* entry = table_.data() + (chunk - tableFirst_) * entryBytes_;
    end = 0;
    // Entries are little-endian, hence the walk from the last byte down: 00 10 00 00 gives 4096.
    for (int i = entryBytes_ - 1; i >= 0; --i)
        end = (end << 8) | entry[i];
    return true;
}

bool WofDecoder::loadChunk(uint64_t chunk)
{
    uint64_t start = 0;
    uint64_t end = 0;
    // Chunk 0 starts right after the table and has no entry for that; any other chunk starts where
    // the one before it ends.
    if ((chunk > 0 && !chunkEnd(chunk - 1, start)) || !chunkEnd(chunk, end))
        return false;
    // The last chunk may be shorter: for 10000 bytes in 4096-byte chunks, chunk 2 holds 1808.
    const uint64_t bytes = std::min(chunkSize_, fileSize_ - chunk * chunkSize_);
    const uint64_t room = streamSize_ - tableBytes_;
    if (start > end || end > room)
        return fail(QStringLiteral("compact-file chunk table damaged at chunk %1").arg(chunk));
    const uint64_t storedSize = end - start;
    if (storedSize > bytes || storedSize == 0)
        return fail(QStringLiteral("compact-file chunk %1 has an impossible size").arg(chunk));
    plain_.resize(static_cast<size_t>(chunkSize_));
    if (storedSize == bytes) {
        // It would not shrink: stored as it is.
        if (!read_(tableBytes_ + start, plain_.data(), static_cast<size_t>(bytes)))
            return fail(QStringLiteral("compact-file chunk %1 unreadable").arg(chunk));
    } else {
        stored_.resize(static_cast<size_t>(storedSize));
        if (!read_(tableBytes_ + start, stored_.data(), stored_.size()))
            return fail(QStringLiteral("compact-file chunk %1 unreadable").arg(chunk));
        if (wimlib_decompress(stored_.data(), stored_.size(), plain_.data(), static_cast<size_t>(bytes), decompressor_)
            != 0)
            return fail(QStringLiteral("compact-file chunk %1 does not decompress").arg(chunk));
    }
    // Set only once plain_ is complete. A failed load may leave plain_ overwritten under the old
    // number, but the stored error keeps next() from using it.
    current_ = chunk;
    return true;
}

bool WofDecoder::next(uint8_t* out, size_t length)
{
    // This has to come before the division below, since chunkSize_ is 0 for an unknown algorithm.
    if (!error_.isEmpty())
        return false;
    // The request is refused whole, with nothing copied; a failure inside the loop can leave out
    // partly filled.
    if (length > fileSize_ - std::min(position_, fileSize_))
        return fail(QStringLiteral("read past the end of the compact file"));
    size_t done = 0;
    while (done < length) {
        const uint64_t chunk = position_ / chunkSize_;
        if (chunk != current_ && !loadChunk(chunk))
            return false;
        const uint64_t inChunk = position_ - chunk * chunkSize_;
        const uint64_t bytes = std::min(chunkSize_, fileSize_ - chunk * chunkSize_);
        // A request may span chunks: 200 bytes from position 4000 take 96 from the first 4096-byte
        // chunk and 104 from the next.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - inChunk, length - done));
        std::memcpy(out + done, plain_.data() + inChunk, n);
        done += n;
        position_ += n;
    }
    return true;
}

} // namespace vexlo
