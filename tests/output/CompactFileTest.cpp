// Windows compact files: the chunk decoder against streams made here with
// wimlib's compressor (every algorithm, chunk-table shapes, damage), and the
// copy and preview of wof.img (tests/fixtures/make-wof.sh), whose files were
// written through ntfs-3g as Windows leaves them.
#include "output/CompactFile.h"
#include "output/ContentWriter.h"
#include "output/WofDecoder.h"
#include "support/RecordingUi.h"

#include "SessionRig.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <wimlib.h>

#include <cstring>
#include <map>

namespace vexlo::test {
namespace {

// ---------------------------------------------------------------- streams ---

QByteArray testContent(int size, int seed)
{
    // Text and noise take turns in stretches of 5000 bytes, two of text and then one of noise,
    // judged by the length so far. Bytes 0 to 9999 are text, 10000 to 14999 noise, and so on. The
    // same size and seed give the same bytes on every run.
    QByteArray data;
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    while (data.size() < size) {
        // Stretches of text (which shrink) and of noise (which stays as is).
        if ((data.size() / 5000) % 3 == 2) {
            // The noise takes the top byte of the generator's state, because the low bits of such
            // a generator repeat after short periods and might compress after all.
            x = x * 1103515245u + 12345u;
            data.append(static_cast<char>(x >> 24));
        } else {
            data.append(QByteArray("line of a compact file ").append(QByteArray::number(data.size() % 97)));
        }
    }
    // A text line is appended whole and can run past the wanted size, so the surplus is cut here.
    data.truncate(size);
    return data;
}

// The stream Windows writes for `data`: chunk table, then chunks, each
// compressed or, when that does not shrink it, stored as it is. `entryBytes`
// 0 picks the size the file's length calls for.
QByteArray makeStream(WofAlgorithm algorithm, const QByteArray& data, int* storedChunks = nullptr)
{
    const int chunk = WofChunkSize(algorithm);
    wimlib_compressor* compressor = nullptr;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(wimlib_create_compressor(algorithm == WofAlgorithm::Lzx ? WIMLIB_COMPRESSION_TYPE_LZX
                                                                        : WIMLIB_COMPRESSION_TYPE_XPRESS,
                                       static_cast<size_t>(chunk), 0, &compressor),
              0);
    // Table and chunks grow side by side and are joined at the end: an entry counts from the first
    // byte after the table, so its value does not depend on how long the table becomes.
    QByteArray table;
    QByteArray chunks;
    for (int at = 0; at < data.size(); at += chunk) {
        const QByteArray plain = data.mid(at, chunk);
        QByteArray packed(plain.size(), '\0');
        // The room offered is one byte less than the plain chunk, so wimlib returns 0 unless the
        // result is truly smaller. A packed chunk is therefore always shorter than its plain
        // bytes, and a stored one has exactly their length, which is what tells the two apart. A
        // chunk of one byte cannot shrink and skips the compressor.
        const size_t n = plain.size() > 1 ? wimlib_compress(plain.constData(), plain.size(), packed.data(),
                                                             plain.size() - 1, compressor)
                                          : 0;
        if (n == 0 && storedChunks)
            ++*storedChunks;
        chunks += n == 0 ? plain : packed.left(static_cast<int>(n));
        // An entry holds the end of its chunk, which is also the start of the next. The last chunk
        // gets none, as it ends with the stream: 16484 bytes in chunks of 4096 make five chunks
        // and four entries, and a single chunk has no table at all.
        if (at + chunk < data.size()) {
            const uint32_t end = static_cast<uint32_t>(chunks.size());
            table.append(reinterpret_cast<const char*>(&end), 4);
        }
    }
    wimlib_free_compressor(compressor);
    return table + chunks;
}

WofDecoder::StreamRead fromBytes(const QByteArray& stream)
{
    // The stream is captured by value, so the reader stays usable after the caller's array is
    // gone.
    return [stream](uint64_t offset, uint8_t* out, size_t length) {
        // The offset is checked first, so that the subtraction after it cannot wrap below zero. A
        // read that would pass the end fails as a whole and copies nothing.
        if (offset > static_cast<uint64_t>(stream.size()) || length > stream.size() - offset)
            return false;
        std::memcpy(out, stream.constData() + offset, length);
        return true;
    };
}

// Decodes the whole file in pieces of `piece` bytes.
bool decodeAll(WofAlgorithm algorithm, uint64_t size, const QByteArray& stream, QByteArray& out, QString* error,
               size_t piece = 5000)
{
    // One decoder serves all the pieces, front to back, so whatever it keeps between calls is
    // tested too. At the default 5000 bytes, a file of 13522 is asked for as 5000, 5000 and 3522.
    WofDecoder decoder(algorithm, size, static_cast<uint64_t>(stream.size()), fromBytes(stream));
    out = QByteArray(static_cast<int>(size), '\0');
    for (uint64_t at = 0; at < size; at += piece) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, size - at));
        if (!decoder.next(reinterpret_cast<uint8_t*>(out.data()) + at, n)) {
            // The reason is taken from the decoder before it goes out of scope; a caller that
            // passes null wants only the result.
            if (error)
                *error = decoder.error();
            return false;
        }
    }
    return true;
}

TEST(WofDecoder, EveryAlgorithmAndShapeDecodesToTheOriginal)
{
    const WofAlgorithm algorithms[] = {WofAlgorithm::Xpress4K, WofAlgorithm::Xpress8K, WofAlgorithm::Xpress16K,
                                       WofAlgorithm::Lzx};
    int stored = 0;
    for (WofAlgorithm algorithm : algorithms) {
        const int chunk = WofChunkSize(algorithm);
        // One byte (no table, stored), part of a chunk, exactly one, several
        // with a partial last one, several whole ones.
        for (int size : {1, 3000, chunk, 3 * chunk + 1234, 4 * chunk}) {
            // Size and chunk size both go into the seed, so the noise differs from case to case.
            const QByteArray data = testContent(size, size + chunk);
            const QByteArray stream = makeStream(algorithm, data, &stored);
            QByteArray out;
            QString error;
            ASSERT_TRUE(decodeAll(algorithm, static_cast<uint64_t>(size), stream, out, &error))
                << chunk << " " << size << " " << error.toStdString();
            EXPECT_EQ(out, data) << chunk << " " << size;
            // Pieces that do not line up with chunks give the same bytes.
            ASSERT_TRUE(decodeAll(algorithm, static_cast<uint64_t>(size), stream, out, nullptr, 777));
            EXPECT_EQ(out, data) << chunk << " " << size;
        }
    }
    // The one-byte size alone gives one stored chunk for each of the four algorithms. More than
    // four means that a chunk of noise was stored as well, such as the last one of 13522 bytes in
    // 4096-byte chunks, which runs from 12288 to the end and is noise throughout.
    EXPECT_GT(stored, 4);  // chunks that did not shrink were among them
}

TEST(WofDecoder, DamageEndsTheFileWithAReasonInsideItsBuffers)
{
    const WofAlgorithm algorithm = WofAlgorithm::Xpress4K;
    // 16484 bytes: four full chunks and one of 100 bytes, so the table has four entries and takes
    // the first 16 bytes of the stream.
    const QByteArray data = testContent(4 * 4096 + 100, 7);
    const uint64_t size = static_cast<uint64_t>(data.size());
    const QByteArray good = makeStream(algorithm, data);
    // The stream comes in by value and is changed as a copy, so `good` stays whole for the next
    // case and calls can be nested to change two entries.
    auto entry = [](QByteArray stream, int index, uint32_t value) {
        std::memcpy(stream.data() + 4 * index, &value, 4);
        return stream;
    };
    auto entryAt = [](const QByteArray& stream, int index) {
        uint32_t value = 0;
        std::memcpy(&value, stream.constData() + 4 * index, 4);
        return static_cast<int>(value);
    };
    // Chunk 0 starts at 0 behind the table, so its end is also its packed length.
    const uint32_t first = static_cast<uint32_t>(entryAt(good, 0));
    struct Case {
        const char* what;
        QByteArray stream;
        uint64_t size;
        const char* reason;
    };
    // Each case breaks one rule and leaves the earlier ones intact, so that the expected reason is
    // the first to apply. Entries 5000 and 5001 still rise, but give chunk 0 more bytes than the
    // 4096 it unpacks to. Entry 1 set to the end of chunk 0 leaves chunk 1 with no bytes. Eight
    // bytes cannot hold the 16-byte table. 2^50 bytes would need 2^38 - 1 entries.
    const Case cases[] = {
        {"entry past the stream", entry(good, 0, 0xFFFFFF00u), size, "chunk table damaged at chunk 0"},
        {"entry going backwards", entry(good, 2, first - 1), size, "chunk table damaged at chunk 2"},
        {"chunk larger than its bytes", entry(entry(good, 0, 5000), 1, 5001), size, "chunk 0 has an impossible size"},
        {"empty chunk", entry(good, 1, first), size, "chunk 1 has an impossible size"},
        {"garbage chunk", [&] {
             QByteArray s = good;
             // The first 16 bytes are the table and stay as they are; only the packed bytes of
             // chunk 0 are overwritten, so the damage shows up in decompression and not in the
             // table check.
             for (int i = 16; i < static_cast<int>(first) + 16; ++i)
                 s[i] = static_cast<char>(0xFF);
             return s;
         }(), size, "chunk 0 does not decompress"},
        {"table longer than the stream", good.left(8), size, "chunk table longer than its stream"},
        {"stream cut short", good.left(4 * 4 + entryAt(good, 2) + 1), size, "chunk table damaged at chunk 3"},
        {"size of petabytes", good, uint64_t(1) << 50, "chunk table longer than its stream"},
    };
    for (const Case& c : cases) {
        WofDecoder decoder(algorithm, c.size, static_cast<uint64_t>(c.stream.size()), fromBytes(c.stream));
        uint8_t sink[4096];
        uint64_t at = 0;
        bool ok = true;
        // The second bound is the true size of the content. Without it, a decoder that wrongly
        // accepted the petabyte case would keep this loop running for 2^38 rounds.
        while (ok && at < c.size && at < size) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof sink, c.size - at));
            ok = decoder.next(sink, n);
            at += n;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(decoder.error().contains(QLatin1String(c.reason))) << c.what << ": " << decoder.error().toStdString();
        // Once damaged, it stays so.
        EXPECT_FALSE(decoder.next(sink, 1)) << c.what;
    }
}

TEST(WofDecoder, FilesAbove4GiBUseEightByteEntries)
{
    // A file of 4 GiB + 1 in 16 KiB chunks, every chunk the same compressed
    // text (the stream is made up as it is read); its first chunks decode.
    const WofAlgorithm algorithm = WofAlgorithm::Xpress16K;
    const uint64_t size = (uint64_t(1) << 32) + 1;
    // Rounded up: 2^32 + 1 bytes make 262144 full chunks and one more for the last byte, so the
    // table has 262144 entries of 8 bytes, 2 MiB in all.
    const uint64_t chunks = (size + 16383) / 16384;
    const QByteArray text = QByteArray(16384, 'a');
    const QByteArray one = makeStream(algorithm, text);  // a single chunk: no table
    QByteArray table;
    for (uint64_t i = 1; i < chunks; ++i) {
        const uint64_t end = i * static_cast<uint64_t>(one.size());
        table.append(reinterpret_cast<const char*>(&end), 8);
    }
    const uint64_t tableBytes = static_cast<uint64_t>(table.size());
    // The last chunk is a single stored byte, hence the + 1; the reader gives it as 'Z'.
    const uint64_t streamSize = tableBytes + (chunks - 1) * static_cast<uint64_t>(one.size()) + 1;
    // Bytes are worked out from their offset: first the table, then the one packed chunk over and
    // over, found by the remainder of the division by its length, then the final 'Z'. Only the
    // table and one chunk are held in memory.
    auto read = [&](uint64_t offset, uint8_t* out, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            const uint64_t at = offset + i;
            if (at < tableBytes)
                out[i] = static_cast<uint8_t>(table[static_cast<int>(at)]);
            else if (at + 1 == streamSize)
                out[i] = 'Z';
            else
                out[i] = static_cast<uint8_t>(one[static_cast<int>((at - tableBytes) % one.size())]);
        }
        return offset + length <= streamSize;
    };
    WofDecoder decoder(algorithm, size, streamSize, read);
    // 40000 bytes cover chunks 0 and 1 and 7232 bytes of chunk 2, so the first three entries all
    // have to be read at the right width.
    QByteArray out(40000, '\0');
    ASSERT_TRUE(decoder.next(reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(out.size())))
        << decoder.error().toStdString();
    // Read as 4-byte entries the table would end chunk 1 at 0 (the high
    // half of the first entry): damage, not these bytes.
    EXPECT_EQ(out, QByteArray(40000, 'a'));
}

TEST(WofReparse, OnlyTheCompactFileTagAndProviderName)
{
    // Six 4-byte words fill the 24 bytes. The cases vary the first (tag), the fourth (provider)
    // and the last (algorithm); the other three stay fixed.
    auto buffer = [](uint32_t tag, uint32_t provider, uint32_t algorithm) {
        QByteArray b(24, '\0');
        const uint32_t fields[] = {tag, 16, 1, provider, 1, algorithm};
        std::memcpy(b.data(), fields, sizeof fields);
        return b;
    };
    struct Case {
        QByteArray bytes;
        bool compact;
        WofAlgorithm algorithm;
    };
    // The numbers do not follow the chunk sizes: 1 is LZX and stands between the 4K and 8K forms
    // of XPRESS. Cutting the buffer to 20 bytes removes exactly the last word, the algorithm.
    const Case cases[] = {
        {buffer(0x80000017, 2, 0), true, WofAlgorithm::Xpress4K},
        {buffer(0x80000017, 2, 1), true, WofAlgorithm::Lzx},
        {buffer(0x80000017, 2, 2), true, WofAlgorithm::Xpress8K},
        {buffer(0x80000017, 2, 3), true, WofAlgorithm::Xpress16K},
        {buffer(0x80000017, 2, 4), false, {}},        // no such algorithm
        {buffer(0x80000017, 1, 0), false, {}},        // a WIM-backed file, not a compact one
        {buffer(0xA000000C, 2, 0), false, {}},        // a symbolic link
        {buffer(0x80000017, 2, 0).left(20), false, {}},  // cut short
    };
    for (const Case& c : cases) {
        WofAlgorithm algorithm = WofAlgorithm::Xpress4K;
        EXPECT_EQ(WofAlgorithmOfReparse(ByteView(reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                                                 static_cast<size_t>(c.bytes.size())),
                                        algorithm),
                  c.compact);
        // A refused buffer has no algorithm to compare; the {} in those cases only fills the
        // field.
        if (c.compact) {
            EXPECT_EQ(algorithm, c.algorithm);
        }
    }
}

// ---------------------------------------------------------------- wof.img ---

// One line of wof.img.manifest.
struct WofLine {
    // The fields are filled by position in wofManifest(), so their order has to follow the columns
    // of the manifest.
    bool deleted = false;
    uint32_t record = 0;
    qint64 size = 0;
    QString sha256;
    QString path;
    QString algorithm;
};

// A line without exactly six tab-separated fields is passed over, which also drops the empty piece
// after the last line break. A file that cannot be opened gives an empty list, so a test that
// loops over the lines needs its own check that there are some.
QVector<WofLine> wofManifest()
{
    QVector<WofLine> lines;
    QFile file(fixturePath(QStringLiteral("wof.img.manifest")));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (f.size() != 6)
            continue;
        lines.push_back({f[0] == QLatin1String("deleted"), f[1].toUInt(), f[2].toLongLong(), f[3], f[4], f[5]});
    }
    return lines;
}

// A drive whose bytes at some offsets are replaced: damage without touching
// the fixture.
class PatchedDrive : public RawDrive {
public:
    explicit PatchedDrive(RawDrivePtr base) : base_(std::move(base)) {}
    void patch(int64_t offset, const QByteArray& bytes)
    {
        // One map entry for each byte, so patches may overlap, and the later one wins where they
        // do.
        for (int i = 0; i < bytes.size(); ++i)
            bytes_[offset + i] = static_cast<uint8_t>(bytes[i]);
    }
    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        const size_t n = base_->readAt(byteOffset, buffer, length);
        // The real bytes are read first and the patched ones laid over them. The map is sorted, so
        // the walk starts at the first patch inside the read and stops at its end: a patch at 1000
        // to 1003 seen by a read of 512 bytes at 512 changes buffer bytes 488 to 491.
        for (auto it = bytes_.lower_bound(byteOffset); it != bytes_.end() && it->first < byteOffset + int64_t(length); ++it)
            static_cast<uint8_t*>(buffer)[it->first - byteOffset] = it->second;
        return n;
    }
    uint64_t sizeBytes() const override { return base_->sizeBytes(); }

private:
    RawDrivePtr base_;
    std::map<int64_t, uint8_t> bytes_;
};

struct WofRig {
    // The writer is built from references to the members above it, so it has to be declared after
    // them; members are made in this order and destroyed in the reverse one.
    OpenedVolume volume;
    RecordingUi ui;
    qint64 bytesCopied = 0;
    int copiedMiB = 0;
    ContentWriter writer{volume.mft, ui, bytesCopied, copiedMiB};
    QTemporaryDir target;

    bool open()
    {
        if (!volume.open(QStringLiteral("wof.img")) || !target.isValid())
            return false;
        volume.mft.readMode = MftReader::ReadMode::Copy;
        return writer.setCopyRoot(target.path());
    }

    // True means only that the record and its data attribute were found and handed to the writer.
    // Whether the file was written shows in the writer's failedFiles and failures.
    bool copy(uint32_t number, const QString& name, bool extract)
    {
        Record record;
        if (!volume.mft.readRecord(number, record))
            return false;
        AttributeWalkRule rule;
        rule.lastOffset = 1017;
        const AttributeWalkResult data =
            FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::Data, rule);
        if (!data.found())
            return false;
        // The two ways in take the target differently: extractFileData gets folder and name,
        // writeFileData a path already made by fileTarget(). Both should end at the same file.
        const QString folder = target.path() + QLatin1Char('/');
        if (extract)
            writer.extractFileData(record, data.offset, number, OpenedVolume::kPartitionStart,
                                   volume.sectorsPerCluster, folder, name);
        else
            writer.writeFileData(record, data.offset, writer.fileTarget(folder, name), OpenedVolume::kPartitionStart,
                                 record.sector, volume.sectorsPerCluster, name);
        return true;
    }
};

TEST(CompactFiles, EveryFileLiveOrDeletedCopiesByteIdentical)
{
    const QVector<WofLine> lines = wofManifest();
    // With an empty manifest the loops below would check nothing and pass.
    ASSERT_GE(lines.size(), 20) << "wof.img.manifest missing: run tests/fixtures/make-wof.sh";
    for (bool extract : {false, true}) {
        // A fresh rig for each way of copying, so the second round starts in an empty folder and
        // finds no file of the first at its names.
        WofRig rig;
        ASSERT_TRUE(rig.open());
        for (const WofLine& line : lines) {
            // Named by record number, so two files with the same name in different folders cannot
            // meet here.
            const QString name = QStringLiteral("r%1").arg(line.record);
            ASSERT_TRUE(rig.copy(line.record, name, extract)) << line.path.toStdString();
            const QString out = rig.target.path() + QLatin1Char('/') + name;
            EXPECT_EQ(QFileInfo(out).size(), line.size) << line.path.toStdString();
            EXPECT_EQ(sha256Of(out), line.sha256) << line.path.toStdString();
        }
        EXPECT_EQ(rig.writer.failedFiles, 0);
        EXPECT_TRUE(rig.writer.failures.isEmpty());
    }
}

TEST(CompactFiles, ADamagedChunkTableFailsThatFileAloneAndNamesIt)
{
    WofRig rig;
    ASSERT_TRUE(rig.open());
    const QVector<WofLine> lines = wofManifest();
    const auto damaged = std::find_if(lines.begin(), lines.end(),
                                      [](const WofLine& l) { return l.path == QLatin1String("compact/xpress4k-large.bin"); });
    ASSERT_NE(damaged, lines.end());
    // The first table entry of its stream, pointed past the stream.
    Record record;
    ASSERT_TRUE(rig.volume.mft.readRecord(damaged->record, record));
    AttributeWalkRule rule;
    const AttributeWalkResult data = FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::Data, rule);
    ASSERT_TRUE(data.found());
    CompactFile compact;
    ASSERT_TRUE(FindCompactFile(rig.volume.mft, record, data.offset, 0, OpenedVolume::kPartitionStart,
                                rig.volume.sectorsPerCluster, compact));
    // 300000 bytes in chunks of 4096 make 74 chunks and 73 entries, so the entry damaged below,
    // number 10, exists.
    EXPECT_EQ(compact.size, 300000u);
    EXPECT_EQ(compact.algorithm, WofAlgorithm::Xpress4K);
    // A stream kept inside its record would have no run on the disk to patch.
    ASSERT_FALSE(compact.residentStream);
    ASSERT_FALSE(compact.stream.pieces.empty());
    auto drive = std::make_shared<PatchedDrive>(FileDrive::open(fixturePath(QStringLiteral("wof.img"))));
    // Entry 10 lies 40 bytes into the stream. The four bytes read as 0x7FFFFFFF in little-endian
    // order, far beyond the end of a stream for 300000 bytes.
    drive->patch(compact.stream.pieces.front().startSector * 512 + 4 * 10, QByteArray("\xff\xff\xff\x7f", 4));
    // The drive is swapped only now, after the stream was located through the whole image; the
    // copies below read through the patched one.
    rig.volume.disk.setDriveHandle(drive);

    for (const WofLine& line : lines)
        ASSERT_TRUE(rig.copy(line.record, QStringLiteral("r%1").arg(line.record), false));
    EXPECT_EQ(rig.writer.failedFiles, 1);
    ASSERT_EQ(rig.writer.failures.size(), 1);
    EXPECT_EQ(rig.writer.failures.front().path, QStringLiteral("r%1").arg(damaged->record));
    // Entry 10 is the end of chunk 10, so the entries of chunks 0 to 9 are still good and the
    // first chunk that can be refused is number 10.
    EXPECT_EQ(rig.writer.failures.front().reason, QStringLiteral("compact-file chunk table damaged at chunk 10"));
    // Nothing of it is left to pass for the file; every other file is whole.
    for (const WofLine& line : lines) {
        const QString out = rig.target.path() + QStringLiteral("/r%1").arg(line.record);
        // The damaged file must be gone altogether, even though its first ten chunks could be
        // decoded.
        if (line.record == damaged->record)
            EXPECT_FALSE(QFile::exists(out));
        else
            EXPECT_EQ(sha256Of(out), line.sha256) << line.path.toStdString();
    }
}

TEST(CompactFiles, TheScannedTreeCopiesThemAllAndPreviewsOne)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("wof.img")));
    // The size shown is the real size, not the stream's.
    TreeItem large = rig.row(QStringLiteral("compact/xpress4k-large.bin"));
    ASSERT_NE(large, nullptr);
    // 300000 / 1024 is 292.96875, shown with two decimals.
    EXPECT_EQ(large->index().siblingAtColumn(1).data().toString(), QStringLiteral("292.97KB"));

    ASSERT_EQ(rig.session.on_treeView_clicked(rig.row(QStringLiteral("compact/notes.txt"))),
              RecoverySession::PreviewAction::Show);
    const QVector<WofLine> lines = wofManifest();
    for (const WofLine& line : lines) {
        if (line.path == QLatin1String("compact/notes.txt")) {
            EXPECT_EQ(sha256Of(rig.previewFile(QStringLiteral("txt"))), line.sha256);
        }
    }

    // Every top-level row ticked: the volume and the deleted files.
    for (int r = 0; r < rig.model.rowCount(); ++r)
        rig.model.item(r, 0)->setCheckState(Qt::Checked);
    QTemporaryDir target;
    // The answer has to be in place before the copy starts, since the copy asks the interface for
    // its folder.
    rig.ui.folderAnswer = target.path();
    ASSERT_EQ(rig.session.ergodicAllItemCopy(), RecoverySession::CopyResult::Copied);
    EXPECT_EQ(rig.session.contentWriter().failedFiles, 0);
    // Each file by its name, wherever the copy put it.
    QMap<QString, QString> copied;
    QDirIterator it(target.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The map holds one path for each name, so the check depends on the names in the image
        // being distinct: a second file of the same name would hide the first.
        copied.insert(QFileInfo(path).fileName(), path);
    }
    for (const WofLine& line : lines) {
        const QString name = line.path.section(QLatin1Char('/'), -1);
        ASSERT_TRUE(copied.contains(name)) << line.path.toStdString();
        EXPECT_EQ(sha256Of(copied.value(name)), line.sha256) << line.path.toStdString();
        // Deleted files go under a folder of their own, whose name means "deleted files"; live
        // ones may be anywhere below the target.
        if (line.deleted) {
            EXPECT_TRUE(copied.value(name).contains(QStringLiteral("/删除过的文件/"))) << copied.value(name).toStdString();
        }
    }
}

} // namespace
} // namespace vexlo::test
