/*
 * Recognises a file whose content lies compressed in its WofCompressedData stream, and builds the
 * decoder for it. FindCompactFile collects two parts that may stand in different records, the
 * algorithm from a reparse point and the stream's first extent, and fills a CompactFile from them.
 * DecodeCompactFile then hands the decoder a StreamOnDisk, which fetches compressed bytes either
 * from the copy in the CompactFile or from the drive.
 */
#include "output/CompactFile.h"

#include "tree/AttributeList.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vexlo {

namespace {

constexpr uint32_t kReparsePoint = 0xC0;
constexpr uint32_t kWofTag = 0x80000017;
constexpr uint32_t kWofProviderFile = 2;
const QString& streamName()
{
    static const QString name = QStringLiteral("WofCompressedData");
    return name;
}

// Attribute header fields.
constexpr int kNonResident = 8;
constexpr int kStartVcn = 16;
// Records a compact file's parts may be spread over, beyond its own and its
// base: a reparse point and the stream's first extent.
constexpr int kMaxExtraRecords = 4;

// What one record holds of a compact file.
struct Parts {
    bool hasAlgorithm = false;
    WofAlgorithm algorithm = WofAlgorithm::Xpress4K;
    // Points into a Record that FindCompactFile holds, which must neither move nor be read over
    // while the parts are in use.
    const Record* streamHolder = nullptr;
    int64_t streamOffset = -1;
};

// Adds only what `parts` still lacks, so the order of calls sets the preference: the record
// itself, then its base, then the listed records.
void takeParts(const Record& record, Parts& parts)
{
    const ByteView view = record.view();
    ForEachAttribute(record, [&](int64_t offset, uint32_t type) {
        if (type == kReparsePoint && !parts.hasAlgorithm && view.u8(offset + kNonResident) == 0) {
            const int64_t content = residentContentOffset(view, offset);
            const int64_t length = residentContentLength(view, offset);
            // The content is tested against the record before a view is made of it, because
            // WofAlgorithmOfReparse checks bounds only within the view it gets.
            if (content >= 0 && view.fits(content, length))
                parts.hasAlgorithm = WofAlgorithmOfReparse(ByteView(view.data() + content, static_cast<size_t>(length)),
                                                           parts.algorithm);
        } else if (type == AttributeType::Data && !parts.streamHolder && AttributeIsNamed(view, offset, streamName())
                   && (view.u8(offset + kNonResident) == 0 || view.u64(offset + kStartVcn) == 0)) {
            // Reached by a resident stream, which has no start VCN, or by an extent that starts at
            // VCN 0: in NTFS only the first extent carries the stream's sizes.
            parts.streamHolder = &record;
            parts.streamOffset = offset;
        }
        return true;
    });
}

// Records the attribute list places a reparse point or the stream's first
// extent in.
std::vector<uint32_t> listedPartRecords(const QVector<AttributeListEntry>& list)
{
    std::vector<uint32_t> records;
    for (const AttributeListEntry& entry : list) {
        if (records.size() >= static_cast<size_t>(kMaxExtraRecords))
            break;
        const bool stream = entry.type == AttributeType::Data && entry.name == streamName() && entry.startVcn == 0;
        // A record listed for both the reparse point and the stream is taken once, so it is read
        // once and uses up one of the four places.
        if ((entry.type == kReparsePoint || stream)
            && std::find(records.begin(), records.end(), entry.record) == records.end())
            records.push_back(entry.record);
    }
    return records;
}

// Reads the stream's bytes from its clusters; holes and bytes past the
// initialized size are zeros, a missing extent or the drive's end fails.
class StreamOnDisk {
public:
    StreamOnDisk(const MftReader& mft, const CompactFile& file) : mft_(mft), file_(file) {}

    // Fills `out` with exactly `length` bytes of the stream from `offset`, or returns false, in
    // which case `out` may be partly written.
    bool operator()(uint64_t offset, uint8_t* out, size_t length)
    {
        if (file_.residentStream) {
            // Testing the offset first and then subtracting avoids a sum that could wrap: in a
            // stream of 100 bytes, offset 90 with length 20 fails because only 10 are left.
            if (offset > static_cast<uint64_t>(file_.streamBytes.size())
                || length > static_cast<uint64_t>(file_.streamBytes.size()) - offset)
                return false;
            std::memcpy(out, file_.streamBytes.constData() + offset, length);
            return true;
        }
        const DataLayout& layout = file_.stream;
        if (layout.incomplete || file_.clusterBytes <= 0 || offset > layout.realSize
            || length > layout.realSize - offset)
            return false;
        // Pieces are visited front to back; the decoder reads that way too,
        // so the walk goes on from where the last read was.
        if (offset < pieceStart_) {
            // The walk below only goes forward, so a read that begins before the current piece has
            // to start again from the first one.
            piece_ = 0;
            pieceStart_ = 0;
        }
        size_t done = 0;
        while (done < length) {
            const uint64_t at = offset + done;
            if (piece_ >= layout.pieces.size())
                return false;
            const DataPiece& p = layout.pieces[piece_];
            const uint64_t pieceBytes = static_cast<uint64_t>(p.clusters) * static_cast<uint64_t>(file_.clusterBytes);
            if (at >= pieceStart_ + pieceBytes) {
                pieceStart_ += pieceBytes;
                ++piece_;
                continue;
            }
            // With 4096-byte clusters and pieces of 2 and 3 clusters, a read of 6000 bytes at 5000
            // takes 8192 - 5000 = 3192 from the first piece; pieceStart_ then becomes 8192 and the
            // second piece gives the other 2808.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(pieceStart_ + pieceBytes - at, length - done));
            if (p.missing)
                return false;
            if (p.isHole()) {
                std::memset(out + done, 0, n);
            } else {
                int64_t byte = 0;
                if (__builtin_mul_overflow(p.startSector, int64_t(512), &byte)
                    || __builtin_add_overflow(byte, static_cast<int64_t>(at - pieceStart_), &byte)
                    || mft_.disk().read(byte, out + done, n) < n)
                    return false;
            }
            // Done after the read, as clusters past the initialized size can hold old data that
            // NTFS itself reports as zeros.
            zeroPastInitialized(out + done, at, n);
            done += n;
        }
        return true;
    }

private:
    void zeroPastInitialized(uint8_t* buffer, uint64_t position, size_t length) const
    {
        const uint64_t initialized = file_.stream.initializedSize;
        if (position + length <= initialized)
            return;
        // With 10000 bytes initialized, a part of 4096 at 8192 keeps its first 1808 bytes and has
        // the last 2288 cleared.
        const uint64_t from = std::max(position, initialized);
        std::memset(buffer + (from - position), 0, static_cast<size_t>(position + length - from));
    }

    const MftReader& mft_;
    const CompactFile& file_;
    size_t piece_ = 0;
    // The stream offset at which piece_ begins; the two must change together or bytes are taken
    // from the wrong clusters.
    uint64_t pieceStart_ = 0;
};

} // namespace

// `algorithm` is left alone unless every field matches. The 24 bytes are the 8-byte reparse header
// and 16 bytes of data, hence the data length of at least 16, and only the values 0 to 3 reach the
// cast.
bool WofAlgorithmOfReparse(ByteView content, WofAlgorithm& algorithm)
{
    // Tag, data length, reserved; then WOF version, provider; then the
    // file provider's version and algorithm.
    if (!content.fits(0, 24) || content.u32(0) != kWofTag || content.u16(4) < 16 || content.u32(8) != 1
        || content.u32(12) != kWofProviderFile || content.u32(16) != 1 || content.u32(20) > 3)
        return false;
    algorithm = static_cast<WofAlgorithm>(content.u32(20));
    return true;
}

// On false `out` is back at its defaults, because it is filled only once both parts are found.
bool FindCompactFile(const MftReader& mft, const Record& record, int64_t dataOffset, uint32_t baseRecord,
                     int64_t partitionStartSector, int sectorsPerCluster, CompactFile& out)
{
    out = CompactFile();
    int64_t size = 0;
    if (sectorsPerCluster <= 0 || !dataAttributeSize(record.view(), dataOffset, size) || size < 0)
        return false;
    Parts parts;
    takeParts(record, parts);

    // The caller's base record comes first, then the record's own base reference (low 32 bits at
    // 32); when both are 0 the record is its own base.
    const uint32_t baseNumber =
        baseRecord != 0 ? baseRecord : record.view().u32(32) != 0 ? record.view().u32(32) : record.number;
    Record base;
    // A base record that cannot be read does not end the search: it goes on with the record in
    // hand and that record's attribute list.
    const bool haveBase = baseNumber != record.number && mft.readRecord(baseNumber, base);
    if (haveBase)
        takeParts(base, parts);
    std::vector<Record> extra;
    if (!parts.hasAlgorithm || !parts.streamHolder) {
        const std::vector<uint32_t> listed =
            listedPartRecords(ReadOwnAttributeList(mft, haveBase ? base : record, partitionStartSector, sectorsPerCluster));
        extra.reserve(listed.size());  // takeParts keeps pointers into it
        for (uint32_t n : listed) {
            if (n == record.number || (haveBase && n == base.number))
                continue;
            extra.emplace_back();
            // Each record is read in its final place in the vector, so the pointers takeParts
            // keeps stay good; one that fails is dropped before anything points to it.
            if (!mft.readRecord(n, extra.back())) {
                extra.pop_back();
                continue;
            }
            takeParts(extra.back(), parts);
        }
    }
    if (!parts.hasAlgorithm || !parts.streamHolder)
        return false;

    out.algorithm = parts.algorithm;
    out.size = static_cast<uint64_t>(size);
    out.clusterBytes = static_cast<int64_t>(sectorsPerCluster) * 512;
    const ByteView view = parts.streamHolder->view();
    if (view.u8(parts.streamOffset + kNonResident) == 0) {
        const int64_t content = residentContentOffset(view, parts.streamOffset);
        const int64_t length = residentContentLength(view, parts.streamOffset);
        out.residentStream = true;
        if (content >= 0 && view.fits(content, length))
            out.streamBytes = QByteArray(reinterpret_cast<const char*>(view.data() + content), static_cast<int>(length));
        return true;
    }
    // A stream whose runs cannot be taken is still this file's: it fails
    // with the stream unreadable instead of coming out as zeros.
    if (!GatherDataLayout(mft, *parts.streamHolder, parts.streamOffset, partitionStartSector, sectorsPerCluster,
                          out.stream, baseNumber, streamName()))
        out.stream.incomplete = true;
    return true;
}

// The StreamOnDisk holds references to `mft` and `file`, so both must stay alive and in place for
// as long as the decoder reads.
std::unique_ptr<WofDecoder> DecodeCompactFile(const MftReader& mft, const CompactFile& file)
{
    return std::make_unique<WofDecoder>(file.algorithm, file.size, file.streamSize(), StreamOnDisk(mft, file));
}

} // namespace vexlo
