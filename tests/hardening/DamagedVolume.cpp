/*
 * Damages an NTFS disk image held in memory, so that readers can be run against broken volumes.
 * load must succeed first: it finds the partition start, the cluster size and the map of $MFT
 * records that the other methods use. Structured damage takes a record through readRecord, edits
 * fields at fixed offsets and hands it to writeRecord, while the random flips change raw image
 * bytes. The map from load stays as it was while the image changes, so later calls still find the
 * original records. The generator belongs to the caller and advances with each draw, so the order
 * of calls shapes the result as much as the seed.
 */
#include "DamagedVolume.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vexlo::test {

namespace {

// Bytes in one $MFT record, two sectors of 512. readRecord and writeRecord rely on this, since
// they patch the sector ends at 510 and 1022.
constexpr int kRecord = 1024;

// Little-endian whatever the host. The cast to uint8_t keeps a byte of 0x80 or more from being
// sign-extended over the other half. Callers check the range.
uint16_t u16(const QByteArray& b, int64_t at) { return uint16_t(uint8_t(b[int(at)]) | uint8_t(b[int(at + 1)]) << 8); }
uint32_t u32(const QByteArray& b, int64_t at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }
uint64_t u64(const QByteArray& b, int64_t at) { return uint64_t(u32(b, at)) | uint64_t(u32(b, at + 4)) << 32; }
void put16(QByteArray& b, int64_t at, uint16_t v)
{
    b[int(at)] = char(v & 0xFF);
    b[int(at + 1)] = char(v >> 8);
}
void put32(QByteArray& b, int64_t at, uint32_t v)
{
    put16(b, at, uint16_t(v & 0xFFFF));
    put16(b, at + 2, uint16_t(v >> 16));
}
void put64(QByteArray& b, int64_t at, uint64_t v)
{
    put32(b, at, uint32_t(v & 0xFFFFFFFF));
    put32(b, at + 4, uint32_t(v >> 32));
}

// An attribute of a fixed-up record: offset, type, non-resident flag.
struct Attribute {
    int offset;
    uint32_t type;
    bool nonResident;
};

QVector<Attribute> attributesOf(const QByteArray& r)
{
    QVector<Attribute> list;
    // The header holds the offset of the first attribute at byte 20, and each attribute's length
    // leads to the next. A length below 16 ends the walk, as zero would never advance. The sum is
    // taken in 64 bits so that a damaged length can't wrap around and pass the check.
    int at = u16(r, 20);
    while (at + 16 <= kRecord && list.size() < 64) {
        const uint32_t type = u32(r, at);
        const uint32_t length = u32(r, at + 4);
        if (type == 0xFFFFFFFF || length < 16 || at + int64_t(length) > kRecord)
            break;
        list.append({at, type, r[at + 8] != 0});
        at += int(length);
    }
    return list;
}

// Bit 1 means in use, bit 2 a folder: 1 is a live file, 3 a live folder, 0 and 2 their deleted
// forms. Callers compare the whole value, so a record with further bits set matches none of these.
uint16_t flagsOf(const QByteArray& r) { return u16(r, 22); }

// The $FILE_NAME name of a record (the first one that is not a DOS name).
struct NameField {
    int offset = -1;   // of the name's characters
    int length = 0;
    QString name;
};
// Gives a default NameField, with offset -1 and an empty name, when no attribute qualifies. The
// length byte at 0x40 counts UTF-16 units, hence the doubling in the range check; name space 2 at
// 0x41 is the DOS name.
NameField nameOf(const QByteArray& r)
{
    for (const Attribute& a : attributesOf(r)) {
        if (a.type != 0x30 || a.nonResident)
            continue;
        const int content = a.offset + u16(r, a.offset + 20);
        if (content + 0x42 > kRecord)
            continue;
        const int length = uint8_t(r[content + 0x40]);
        if (uint8_t(r[content + 0x41]) == 2 || content + 0x42 + 2 * length > kRecord)
            continue;
        NameField field;
        field.offset = content + 0x42;
        field.length = length;
        field.name = QString(reinterpret_cast<const QChar*>(r.constData() + field.offset), length);
        return field;
    }
    return {};
}

// Runs (absolute first cluster, length in clusters) in the data-run
// encoding, with the terminator.
QByteArray encodeRuns(const QVector<QPair<int64_t, int64_t>>& runs)
{
    // Each run is a header byte, the length, then the signed distance from the previous run's
    // start. Runs (100, 10) and (50, 200) become 11 0A 64 and 12 C8 00 CE, since 50 - 100 = -50 is
    // CE in one byte.
    QByteArray out;
    int64_t previous = 0;
    for (const auto& run : runs) {
        QByteArray length, offset;
        for (uint64_t v = uint64_t(run.second); v != 0 || length.isEmpty(); v >>= 8)
            length.append(char(v & 0xFF));
        // Keeps the top bit clear so that the length can't read as negative: 200 is stored as C8
        // 00.
        if (uint8_t(length.back()) & 0x80)
            length.append('\0');
        int64_t delta = run.first - previous;
        previous = run.first;
        // Runs at least once, so a distance of 0 still takes one byte; an offset size of 0 would
        // mark a sparse run instead. It stops when the rest is pure sign extension of the last
        // byte written.
        do {
            offset.append(char(delta & 0xFF));
            delta >>= 8;
        } while (!((delta == 0 && !(uint8_t(offset.back()) & 0x80)) || (delta == -1 && (uint8_t(offset.back()) & 0x80))));
        out.append(char(length.size() | offset.size() << 4));
        out += length + offset;
    }
    out.append('\0');
    return out;
}

// The runs of the non-resident attribute at `attribute` (absolute clusters).
QVector<QPair<int64_t, int64_t>> decodeRuns(const QByteArray& r, int attribute)
{
    QVector<QPair<int64_t, int64_t>> runs;
    int at = attribute + u16(r, attribute + 32);
    int64_t lcn = 0;
    while (at < kRecord && r[at] != 0) {
        const int ls = uint8_t(r[at]) & 15, os = uint8_t(r[at]) >> 4;
        // A sparse run (os of 0) also ends the list here, so callers get just the runs before it.
        if (ls == 0 || ls > 8 || os == 0 || os > 8 || at + 1 + ls + os > kRecord)
            break;
        uint64_t length = 0;
        for (int i = ls - 1; i >= 0; --i)
            length = length << 8 | uint8_t(r[at + 1 + i]);
        int64_t delta = 0;
        for (int i = os - 1; i >= 0; --i)
            delta = int64_t(uint64_t(delta) << 8 | uint8_t(r[at + 1 + ls + i]));
        // Sign extension: a single byte CE is 206 with its top bit set, and 206 - 256 = -50. Eight
        // bytes already fill the integer, and a shift by 64 would be undefined.
        if (os < 8 && (delta >> (8 * os - 1)) & 1)
            delta -= int64_t(1) << (8 * os);
        lcn += delta;
        runs.append({lcn, int64_t(length)});
        at += 1 + ls + os;
    }
    return runs;
}

// The entries of the resident $INDEX_ROOT at `attribute`: offset, length.
QVector<QPair<int, int>> rootEntries(const QByteArray& r, int attribute)
{
    QVector<QPair<int, int>> entries;
    // The index header follows 16 bytes of index root. Its two offsets, to the first entry and to
    // the end of the entries, count from the header itself.
    const int header = attribute + u16(r, attribute + 20) + 16;
    int entry = header + int(u32(r, header));
    const int end = std::min<int>(header + int(u32(r, header + 4)), kRecord);
    while (entry + 16 <= end) {
        const int length = u16(r, entry + 8);
        // Flag 2 marks the closing entry, which carries no name.
        if (length < 16 || (u16(r, entry + 12) & 2))
            break;
        entries.append({entry, length});
        entry += length;
    }
    return entries;
}

// The key, a $FILE_NAME, starts 16 bytes into the entry, with its length at 0x40 and its
// characters at 0x42.
QString entryName(const QByteArray& r, int entry)
{
    const int length = uint8_t(r[entry + 16 + 0x40]);
    return QString(reinterpret_cast<const QChar*>(r.constData() + entry + 16 + 0x42), length);
}

} // namespace

// Leaves r untouched on false. On success the attributes behind this one may have moved, so
// offsets taken from attributesOf before the call no longer hold; the callers here return straight
// afterwards.
bool DamagedVolume::replaceRuns(QByteArray& r, int attribute, const QByteArray& runs)
{
    const int runsAt = attribute + u16(r, attribute + 32);
    const int oldLength = int(u32(r, attribute + 4));
    // Attributes are padded to 8 bytes: a run list at 64 with 5 bytes gives (64 + 5 + 7) / 8 * 8 =
    // 72.
    const int newLength = (runsAt - attribute + runs.size() + 7) / 8 * 8;
    const int used = int(u32(r, 24));
    const int grow = newLength - oldLength;
    // The update sequence array's last entry must stay clear of the end.
    if (used + grow > kRecord - 8)
        return false;
    const QByteArray after = r.mid(attribute + oldLength, used - (attribute + oldLength));
    QByteArray attr = r.mid(attribute, runsAt - attribute) + runs;
    attr.append(QByteArray(newLength - attr.size(), '\0'));
    // attributesOf steps by this length, so it must match the new size or the following attributes
    // would be lost.
    put32(attr, 4, uint32_t(newLength));
    QByteArray rebuilt = r.left(attribute) + attr + after;
    // writeRecord puts the record back in place of exactly 1024 bytes, so it must keep that size.
    rebuilt.append(QByteArray(kRecord - rebuilt.size(), '\0'));
    put32(rebuilt, 24, uint32_t(used + grow));
    r = rebuilt;
    return true;
}

// Works on a copy of record 0 and writes it last, so a false return leaves the image as it was.
// mftRuns_ and records_ keep the values from load, and later damage still lands on real records.
bool DamagedVolume::claimRecords(uint64_t records)
{
    QByteArray zero = readRecord(0);
    for (const Attribute& a : attributesOf(zero)) {
        if (a.type != 0x80 || !a.nonResident)
            continue;
        const QVector<QPair<int64_t, int64_t>> runs = decodeRuns(zero, a.offset);
        if (runs.isEmpty())
            return false;
        const uint64_t bytes = records * kRecord;
        const int64_t clusters = int64_t(bytes / uint64_t(clusterBytes_));
        put64(zero, a.offset + 24, uint64_t(clusters - 1));   // last VCN
        put64(zero, a.offset + 40, bytes);                     // allocated
        put64(zero, a.offset + 48, bytes);                     // real
        put64(zero, a.offset + 56, bytes);                     // initialized
        // Runs of 2^30 records each (a run list keeps counts within 32 bits),
        // all from the first cluster, so each names the same clusters again.
        const int64_t perRun = (int64_t(1) << 30) * kRecord / clusterBytes_;
        QVector<QPair<int64_t, int64_t>> claimed;
        for (int64_t left = clusters; left > 0; left -= perRun)
            claimed.append({runs.first().first, std::min(left, perRun)});
        if (!replaceRuns(zero, a.offset, encodeRuns(claimed)))
            return false;
        writeRecord(0, zero);
        return true;
    }
    return false;
}

bool DamagedVolume::mftRunPastTheEnd(int64_t clusters)
{
    QByteArray zero = readRecord(0);
    for (const Attribute& a : attributesOf(zero)) {
        if (a.type != 0x80 || !a.nonResident)
            continue;
        QVector<QPair<int64_t, int64_t>> runs = decodeRuns(zero, a.offset);
        if (runs.isEmpty())
            return false;
        // Takes in the size set by growTo, which therefore has to be called first. A 64 MiB disk
        // of 4 KiB clusters has 16384 clusters, so the run starts at cluster 65536.
        const int64_t diskClusters = std::max<int64_t>(apparentSize_, image_.size()) / clusterBytes_;
        runs.append({diskClusters * 4, clusters});
        const uint64_t added = uint64_t(clusters) * uint64_t(clusterBytes_);
        put64(zero, a.offset + 24, u64(zero, a.offset + 24) + uint64_t(clusters));   // last VCN
        put64(zero, a.offset + 40, u64(zero, a.offset + 40) + added);               // allocated
        put64(zero, a.offset + 48, u64(zero, a.offset + 48) + added);               // real
        put64(zero, a.offset + 56, u64(zero, a.offset + 56) + added);               // initialized
        if (!replaceRuns(zero, a.offset, encodeRuns(runs)))
            return false;
        writeRecord(0, zero);
        return true;
    }
    return false;
}

// Returns the number of index roots changed. Just entries held in the root are looked at, not
// those in INDX blocks, and the search starts behind the 16 system records.
int DamagedVolume::nameChildTwice(bool sameName)
{
    int folders = 0;
    for (int n = 16; n < records_; ++n) {
        QByteArray r = readRecord(uint32_t(n));
        if (r.isEmpty() || flagsOf(r) != 3)
            continue;
        for (const Attribute& a : attributesOf(r)) {
            if (a.type != 0x90 || a.nonResident)
                continue;
            int child = -1, twin = -1;
            for (const auto& e : rootEntries(r, a.offset)) {
                if (entryName(r, e.first) == QLatin1String("a"))
                    child = e.first;
                else if (entryName(r, e.first) == QLatin1String("b"))
                    twin = e.first;
            }
            if (child < 0 || twin < 0)
                continue;
            // Copies all 8 bytes of the file reference, so the sequence number goes with the
            // record number and the entry still matches its target.
            put64(r, twin, u64(r, child));
            if (sameName) {
                // One UTF-16 unit replaces another, so the entry keeps its length and nothing
                // behind it moves.
                put16(r, twin + 16 + 0x42, u'a');
                put32(r, twin + 16 + 0x38, u32(r, child + 16 + 0x38));  // file attributes: a folder
            }
            writeRecord(uint32_t(n), r);
            ++folders;
        }
    }
    return folders;
}

// Changes the first live folder of that name with a non-resident index. The attribute's sizes and
// last VCN stay as they are, so its run list covers more clusters than they state. False when
// there is no such folder or the longer list doesn't fit.
bool DamagedVolume::repeatIndexRuns(const QString& folder, int times)
{
    for (int n = 16; n < records_; ++n) {
        QByteArray r = readRecord(uint32_t(n));
        if (r.isEmpty() || flagsOf(r) != 3 || nameOf(r).name != folder)
            continue;
        for (const Attribute& a : attributesOf(r)) {
            if (a.type != 0xA0 || !a.nonResident)
                continue;
            const QVector<QPair<int64_t, int64_t>> runs = decodeRuns(r, a.offset);
            QVector<QPair<int64_t, int64_t>> repeated;
            for (int i = 0; i < times; ++i)
                repeated += runs;
            if (runs.isEmpty() || !replaceRuns(r, a.offset, encodeRuns(repeated)))
                return false;
            writeRecord(uint32_t(n), r);
            return true;
        }
    }
    return false;
}

bool DamagedVolume::load(const QString& imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    image_ = file.readAll();
    if (image_.size() < 1024 || u16(image_, 510) != 0xAA55)
        return false;
    // The first partition entry starts at 446 and holds its first sector at +8. Sector 2048 gives
    // byte 1048576.
    start_ = int64_t(u32(image_, 454)) * 512;
    if (start_ + 512 > image_.size() || image_.mid(int(start_) + 3, 8) != "NTFS    ")
        return false;
    const uint8_t byte13 = uint8_t(image_[int(start_) + 13]);
    // Values above 0x80 are a negative power of two: 0xF4 is 244, so 1 << 12 = 4096 sectors per
    // cluster.
    spc_ = byte13 <= 0x80 ? byte13 : 1 << (256 - byte13);
    clusterBytes_ = int64_t(spc_) * 512;
    const int64_t mft = start_ + int64_t(u64(image_, start_ + 48)) * clusterBytes_;
    // A provisional map of one record. readRecord needs a map to find record 0, and record 0 holds
    // the runs of the full map that replaces this one below.
    mftRuns_ = {{mft, 1}};
    records_ = 1;
    const QByteArray zero = readRecord(0);
    if (zero.isEmpty())
        return false;
    for (const Attribute& a : attributesOf(zero)) {
        if (a.type != 0x80 || !a.nonResident)
            continue;
        mftRuns_.clear();
        records_ = 0;
        int at = a.offset + u16(zero, a.offset + 32);
        int64_t lcn = 0;
        while (at < kRecord && zero[at] != 0) {
            const int ls = uint8_t(zero[at]) & 15, os = uint8_t(zero[at]) >> 4;
            if (ls == 0 || ls > 8 || os > 8 || at + 1 + ls + os > kRecord)
                break;
            uint64_t length = 0;
            for (int i = ls - 1; i >= 0; --i)
                length = length << 8 | uint8_t(zero[at + 1 + i]);
            int64_t delta = 0;
            for (int i = os - 1; i >= 0; --i)
                delta = int64_t(uint64_t(delta) << 8 | uint8_t(zero[at + 1 + ls + i]));
            if (os > 0 && os < 8 && (delta >> (8 * os - 1)) & 1)
                delta -= int64_t(1) << (8 * os);
            lcn += delta;
            // Turns clusters into records: 64 clusters of 4096 bytes hold 256.
            const int64_t n = int64_t(length) * clusterBytes_ / kRecord;
            mftRuns_.append({start_ + lcn * clusterBytes_, n});
            // The map keeps the full count, but a run adds no more than 2^20 to records_, which
            // bounds the loops over records when a length is huge.
            records_ += int(std::min<int64_t>(n, 1 << 20));
            at += 1 + ls + os;
        }
        break;
    }
    // With 16 records or fewer there is nothing beyond the system files to damage.
    return records_ > 16;
}

bool DamagedVolume::save(const QString& path) const
{
    // Truncation matters as zero blocks are skipped below: bytes of an earlier file would
    // otherwise show through the holes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    constexpr int kBlock = 65536;
    bool ok = true;
    for (int at = 0; ok && at < image_.size(); at += kBlock) {
        const int n = std::min(kBlock, image_.size() - at);
        const char* p = image_.constData() + at;
        if (std::all_of(p, p + n, [](char c) { return c == 0; }))
            continue;
        ok = ::pwrite(fd, p, size_t(n), at) == n;
    }
    // Sets the final length, which the writes alone don't when the image ends in zeros or growTo
    // asked for more.
    ok = ok && ::ftruncate(fd, std::max<int64_t>(image_.size(), apparentSize_)) == 0;
    // close comes first in the condition so that the descriptor is released after a failed write
    // too.
    return ::close(fd) == 0 && ok;
}

int64_t DamagedVolume::recordOffset(uint32_t n) const
{
    // Walks the runs, counting the records before each: with two runs of 256, record 300 is number
    // 44 of the second. Also gives -1 when the record would reach past the end of the image.
    int64_t before = 0;
    for (const auto& run : mftRuns_) {
        if (n < before + run.second) {
            const int64_t at = run.first + (n - before) * kRecord;
            return at >= 0 && at + kRecord <= image_.size() ? at : -1;
        }
        before += run.second;
    }
    return -1;
}

// Puts back the last two bytes of both sectors from the update sequence array, taken to start at
// byte 48. The sequence number itself isn't compared, so a record whose bytes were flipped can
// still be read while "FILE" is intact.
QByteArray DamagedVolume::readRecord(uint32_t n) const
{
    const int64_t at = recordOffset(n);
    if (at < 0 || image_.mid(int(at), 4) != "FILE")
        return QByteArray();
    QByteArray r = image_.mid(int(at), kRecord);
    r[510] = r[50];
    r[511] = r[51];
    r[1022] = r[52];
    r[1023] = r[53];
    return r;
}

void DamagedVolume::writeRecord(uint32_t n, QByteArray r)
{
    const int64_t at = recordOffset(n);
    if (at < 0)
        return;
    // The reverse of readRecord. The real sector ends must be saved into the array before the
    // sequence number from byte 48 overwrites them.
    r[50] = r[510];
    r[51] = r[511];
    r[52] = r[1022];
    r[53] = r[1023];
    r[510] = r[48];
    r[511] = r[49];
    r[1022] = r[48];
    r[1023] = r[49];
    image_.replace(int(at), kRecord, r);
    ++changes_;
}

// Starts at 24, past the system and reserved records. The result is in ascending order, which lets
// a seeded shuffle repeat. The plain function pointer admits just lambdas without captures.
QVector<uint32_t> DamagedVolume::recordsWhere(bool (*test)(const QByteArray&)) const
{
    QVector<uint32_t> found;
    for (int n = 24; n < records_; ++n) {
        const QByteArray r = readRecord(uint32_t(n));
        if (!r.isEmpty() && test(r))
            found.append(uint32_t(n));
    }
    return found;
}

QVector<int64_t> DamagedVolume::indexBlockOffsets() const
{
    QVector<int64_t> found;
    // Finds blocks by signature at sector steps, whether or not an index still uses them.
    // Requiring 4096 bytes up to the end keeps each offset flipIndexBytes draws inside the image.
    for (int64_t at = start_; at + 4096 <= image_.size(); at += 512)
        if (std::memcmp(image_.constData() + at, "INDX", 4) == 0)
            found.append(at);
    return found;
}

// A mask from 1 to 255 always changes the byte; the callers draw from that range and see to it
// that the offset lies in the image.
void DamagedVolume::flip(int at, int mask)
{
    image_[at] = char(uint8_t(image_[at]) ^ uint8_t(mask));
}

// Flips raw bytes without fix-ups, so the sequence array and sector ends can be hit too. A drawn
// record outside the image is passed over, which makes count an upper limit.
void DamagedVolume::flipMftBytes(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> record(0, records_ - 1), byte(0, kRecord - 1), value(1, 255);
    for (int i = 0; i < count; ++i) {
        const int64_t at = recordOffset(uint32_t(record(rng)));
        if (at >= 0) {
            flip(int(at + byte(rng)), value(rng));
            ++changes_;
        }
    }
}

void DamagedVolume::flipIndexBytes(std::mt19937& rng, int count)
{
    // Collected once before the flips, so a block whose signature is hit remains a target during
    // this call. The next call won't find it.
    const QVector<int64_t> blocks = indexBlockOffsets();
    if (blocks.isEmpty())
        return;
    std::uniform_int_distribution<int> block(0, blocks.size() - 1), byte(0, 4095), value(1, 255);
    for (int i = 0; i < count; ++i) {
        flip(int(blocks[block(rng)] + byte(rng)), value(rng));
        ++changes_;
    }
}

// load has checked that these 512 bytes exist. The cluster size and record map were read then, so
// the other kinds of damage still work afterwards.
void DamagedVolume::flipBootBytes(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> byte(0, 511), value(1, 255);
    for (int i = 0; i < count; ++i) {
        flip(int(start_ + byte(rng)), value(rng));
        ++changes_;
    }
}

void DamagedVolume::runsPastTheEnd(std::mt19937& rng, int count)
{
    QVector<uint32_t> candidates = recordsWhere([](const QByteArray& r) {
        if (flagsOf(r) != 1 && flagsOf(r) != 3)
            return false;
        for (const Attribute& a : attributesOf(r))
            if ((a.type == 0x80 || a.type == 0xA0) && a.nonResident)
                return true;
        return false;
    });
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (int i = 0; i < count && i < candidates.size(); ++i) {
        QByteArray r = readRecord(candidates[i]);
        for (const Attribute& a : attributesOf(r)) {
            if ((a.type != 0x80 && a.type != 0xA0) || !a.nonResident)
                continue;
            // The first run's offset counts from cluster 0, so changing it sets an absolute
            // position, and the runs after it shift along.
            const int run = a.offset + u16(r, a.offset + 32);
            if (run >= kRecord)
                continue;
            const int ls = uint8_t(r[run]) & 15, os = uint8_t(r[run]) >> 4;
            // One byte reaches cluster 127 at most, which may still be on the disk. Two bytes, FF
            // 7F, give 32767, about 128 MiB with 4 KiB clusters. The top byte is 7F because FF
            // would make the offset negative.
            if (os < 2 || run + 1 + ls + os > kRecord)
                continue;
            // The largest positive offset of its width: far past a 64 MiB disk.
            for (int b = 0; b < os; ++b)
                r[run + 1 + ls + b] = char(b == os - 1 ? 0x7F : 0xFF);
        }
        writeRecord(candidates[i], r);
    }
}

void DamagedVolume::enormousSizes(std::mt19937& rng, int count)
{
    QVector<uint32_t> candidates = recordsWhere([](const QByteArray& r) {
        for (const Attribute& a : attributesOf(r))
            if (a.type == 0x80 && a.nonResident)
                return true;
        return false;
    });
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (int i = 0; i < count && i < candidates.size(); ++i) {
        QByteArray r = readRecord(candidates[i]);
        for (const Attribute& a : attributesOf(r)) {
            if (a.type == 0x80 && a.nonResident) {
                // A flipped high byte: 240 TiB, all of it initialized.
                put64(r, a.offset + 48, u64(r, a.offset + 48) | 0xF00000000000ULL);
                // Bytes past the initialized size read as zeros without touching the disk, so it
                // has to grow with the real size. The allocated size and the runs stay, and cover
                // far less.
                put64(r, a.offset + 56, u64(r, a.offset + 48));
            }
        }
        writeRecord(candidates[i], r);
    }
}

void DamagedVolume::parentLoops()
{
    // Overwrites the low 32 bits of the parent reference in each resident $FILE_NAME; the upper
    // half, with the sequence number, stays.
    auto setParent = [](QByteArray& r, uint32_t parent) {
        for (const Attribute& a : attributesOf(r))
            if (a.type == 0x30 && !a.nonResident)
                put32(r, a.offset + u16(r, a.offset + 20), parent);
    };
    const QVector<uint32_t> folders = recordsWhere([](const QByteArray& r) { return flagsOf(r) == 3; });
    if (folders.size() >= 2) {
        // Deleted, each the other's parent: the sweep rebuilds their chain.
        QByteArray a = readRecord(folders[0]), b = readRecord(folders[1]);
        setParent(a, folders[1]);
        setParent(b, folders[0]);
        // Clears the in-use bit but keeps the folder bit.
        put16(a, 22, 2);
        put16(b, 22, 2);
        writeRecord(folders[0], a);
        writeRecord(folders[1], b);
    }
    const QVector<uint32_t> files = recordsWhere([](const QByteArray& r) { return flagsOf(r) == 1; });
    if (!files.isEmpty()) {
        QByteArray f = readRecord(files.last());
        setParent(f, files.last());
        put16(f, 22, 0);   // deleted, its own parent
        writeRecord(files.last(), f);
    }
    // A folder whose index root names the folder itself in every entry.
    for (uint32_t n : folders.mid(2)) {
        QByteArray r = readRecord(n);
        int entries = 0;
        for (const Attribute& a : attributesOf(r)) {
            if (a.type != 0x90 || a.nonResident)
                continue;
            const int header = a.offset + u16(r, a.offset + 20) + 16;
            int entry = header + int(u32(r, header));
            const int end = header + int(u32(r, header + 4));
            // The 20 bytes cover both writes below: the entry's own reference at 0 and the parent
            // reference of its key at 16.
            while (entry + 20 <= std::min(end, kRecord)) {
                const int length = u16(r, entry + 8);
                if (length == 0 || (u16(r, entry + 12) & 2))
                    break;
                put32(r, entry, n);
                put32(r, entry + 16, n);
                ++entries;
                entry += length;
            }
        }
        // A folder with fewer entries is dropped unwritten and the next one tried, so a single
        // folder is changed. The search skips the two folders already used for the loop.
        if (entries >= 2) {
            writeRecord(n, r);
            break;
        }
    }
}

// Expects both names to have the same length, so the image keeps its size. It changes each place
// that holds the name, which keeps records and index entries in agreement.
void DamagedVolume::replaceName(const QString& from, const QString& to)
{
    const QByteArray name(reinterpret_cast<const char*>(from.utf16()), from.size() * 2);
    const QByteArray with(reinterpret_cast<const char*>(to.utf16()), to.size() * 2);
    for (int at = image_.indexOf(name, int(start_)); at >= 0; at = image_.indexOf(name, at + 1)) {
        // A $FILE_NAME or index key: the length byte and the name space before it.
        if (at < 2 || uint8_t(image_[at - 2]) != from.size())
            continue;
        bool crossesSectorEnd = false;
        // The last two bytes of a sector hold the sequence number while the real ones lie in the
        // array, so a name written across them would break the fix-up.
        for (int i = at - 2; i < at + name.size(); ++i)
            crossesSectorEnd = crossesSectorEnd || i % 512 >= 510;
        if (crossesSectorEnd)
            continue;
        image_.replace(at, with.size(), with);
        ++changes_;
    }
}

void DamagedVolume::hostileNames(int count)
{
    const QVector<uint32_t> files = recordsWhere([](const QByteArray& r) {
        const NameField field = nameOf(r);
        return flagsOf(r) == 1 && field.length >= 4 && !field.name.startsWith(QLatin1Char('$'));
    });
    QStringList done;
    // Spreads the picks over the volume: 100 files and a count of 10 take every tenth.
    for (int i = 0; i < files.size() && done.size() < count; i += std::max(1, int(files.size()) / count)) {
        const QString name = nameOf(readRecord(files[i])).name;
        if (done.contains(name))
            continue;
        // Alternately all ".." components, and a name with "/" and ".." in it.
        const QString pattern = done.size() % 2 ? QStringLiteral("x/../") : QStringLiteral("../");
        QString hostile;
        // Repeats the pattern and cuts it to the old length: "note.txt" becomes "../../.." on an
        // even turn and "x/../x/." on an odd one.
        while (hostile.size() < name.size())
            hostile += pattern;
        replaceName(name, hostile.left(name.size()));
        done << name;
    }
}

void DamagedVolume::hostileRecyclePaths()
{
    const QVector<uint32_t> infos = recordsWhere([](const QByteArray& r) {
        return nameOf(r).name.startsWith(QLatin1String("$I"));
    });
    const QStringList paths{QStringLiteral("C:\\..\\..\\..\\..\\..\\tmp\\vexlo-soak-escape.txt"),
                            QStringLiteral("D:\\docs\\..\\..\\.."), QStringLiteral("C:\\a/../../b\\..\\c.txt")};
    int k = 0;
    for (uint32_t n : infos) {
        QByteArray r = readRecord(n);
        for (const Attribute& a : attributesOf(r)) {
            if (a.type != 0x80 || a.nonResident)
                continue;
            const int content = a.offset + u16(r, a.offset + 20);
            const int length = int(u32(r, a.offset + 16));
            if (content + length > kRecord || length < 32)
                continue;
            // Version 2 has a 4-byte character count before the path, which moves the path from 24
            // to 28.
            const bool version2 = u64(r, content) == 2;
            const int at = content + (version2 ? 28 : 24);
            // Characters that fit beside the terminating zero: 60 bytes of version 2 content leave
            // (60 - 28) / 2 - 1 = 15.
            const int room = (content + length - at) / 2 - 1;
            const QString path = paths[k++ % paths.size()].left(room);
            // Runs through room itself, so the terminator is written and the rest of the old path
            // is cleared.
            for (int i = 0; i <= room; ++i)
                put16(r, at + 2 * i, i < path.size() ? path.at(i).unicode() : 0);
            // The stored count includes the terminating zero.
            if (version2)
                put32(r, content + 24, uint32_t(path.size() + 1));
            writeRecord(n, r);
        }
    }
}

} // namespace vexlo::test
