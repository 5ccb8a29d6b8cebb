// Inside a ReadAheadScope MftReader::readRecord reads the $MFT ahead in
// windows and keeps them raw: every record must come out as it would record
// by record, whatever the order of the reads, the record size, the runs, a
// read error on the drive, or a change of runs, volume or drive between
// reads; and nothing read in a scope outlives it.
#include "IndexBuilder.h"
#include "RecordBuilder.h"

#include "ntfs/IndexReader.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// A drive in memory that counts its reads and can fail at one byte: a read
// over it gives the bytes before it and zeros after, the way a read error
// ends a pread early.
class CountingDrive : public RawDrive {
public:
    explicit CountingDrive(QByteArray bytes) : bytes_(std::move(bytes)) {}

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        ++reads;
        largest = std::max(largest, length);
        std::memset(buffer, 0, length);
        if (byteOffset < 0 || byteOffset >= bytes_.size())
            return 0;
        size_t n = std::min<size_t>(length, size_t(bytes_.size() - byteOffset));
        if (badByte >= byteOffset && badByte < byteOffset + int64_t(n))
            n = size_t(badByte - byteOffset);
        std::memcpy(buffer, bytes_.constData() + byteOffset, n);
        return n;
    }
    uint64_t sizeBytes() const override { return uint64_t(bytes_.size()); }
    // Changes bytes under the readers, as a drive written to meanwhile would.
    void patch(int64_t offset, const QByteArray& bytes) { bytes_.replace(int(offset), bytes.size(), bytes); }

    int64_t badByte = -1;
    int reads = 0;
    size_t largest = 0;

private:
    QByteArray bytes_;
};

// Record N of a volume: named prefix + N, its parent N, and a filler so
// that the name lies past the first sector end of a record.
RecordBuilder numberedRecord(int size, uint32_t N, const QString& prefix)
{
    RecordBuilder r = RecordBuilder::ofSize(size, N);
    r.standardInformation();
    r.resident(0x40, QByteArray(480 - r.next - 24, char('a' + N % 26)));
    r.fileName(N, prefix + QString::number(N));
    r.end();
    return r;
}

// An $MFT of `count` records of `size` bytes laid through `runs` (sectors)
// on `image`; `refused` records are left as garbage. Returns each record's
// bytes as read and fixed up, empty for the refused.
std::vector<QByteArray> layMft(QByteArray& image, const RunList& runs, int size, int count, const QString& prefix,
                               const std::vector<int>& refused = {})
{
    std::vector<QByteArray> truth(static_cast<size_t>(count));
    for (int N = 0; N < count; ++N) {
        QByteArray stored;
        if (std::find(refused.begin(), refused.end(), N) != refused.end()) {
            stored = QByteArray(size, char(0x5A));
        } else {
            stored = numberedRecord(size, uint32_t(N), prefix).disk(uint16_t(0x0100 + N % 200));
            // What a read of the record alone gives: the stored bytes, fixed up.
            QByteArray fixed = stored;
            ApplyRecordFixups(reinterpret_cast<uint8_t*>(fixed.data()), size);
            truth[size_t(N)] = fixed;
        }
        // Byte by byte through the runs, so that a record may cross from one
        // run into the next.
        int64_t position = int64_t(N) * size;
        for (int i = 0; i < size; ++i, ++position) {
            int64_t before = 0;
            for (const Run& run : runs) {
                if (position - before < run.count * 512) {
                    image[int((run.startSector * 512) + (position - before))] = stored[i];
                    break;
                }
                before += run.count * 512;
            }
        }
    }
    return truth;
}

struct Volume {
    DiskReader disk;
    std::shared_ptr<CountingDrive> drive;
    std::unique_ptr<MftReader> mft;

    Volume(const QByteArray& image, const RunList& runs, int recordSize)
    {
        drive = std::make_shared<CountingDrive>(image);
        disk.setDriveHandle(drive);
        mft = std::make_unique<MftReader>(disk);
        mft->MftRunList = runs;
        mft->recordSize = recordSize;
    }
};

// Reads record N and checks it against the truth: accepted with the same
// bytes, or refused where there is none.
void expectRecord(const MftReader& mft, const std::vector<QByteArray>& truth, uint32_t N, const char* order)
{
    Record record;
    const bool read = mft.readRecord(N, record);
    if (N >= truth.size() || truth[N].isEmpty()) {
        EXPECT_FALSE(read) << order << " record " << N;
        return;
    }
    ASSERT_TRUE(read) << order << " record " << N;
    EXPECT_EQ(record.number, N);
    EXPECT_EQ(std::optional<int64_t>(record.sector), mft.LocateRecord(N)) << order << " record " << N;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(record.bytes), record.size), truth[N])
        << order << " record " << N;
}

} // namespace

TEST(MftReadAhead, EveryOrderGivesTheRecordsAsStored)
{
    // Three runs of odd lengths, so that records cross from one run into the
    // next; a few refused records among them, and reads past the end.
    const RunList runs = {{300, 2001}, {9000, 3333}, {5000, 1017}};
    constexpr int kCount = 3000;
    const std::vector<int> refused = {7, 1000, 1001, 2222};

    struct Order {
        const char* name;
        std::function<std::vector<uint32_t>(uint32_t records)> numbers;
    };
    const std::vector<Order> orders = {
        {"forward", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t i = 0; i < n + 3; ++i) v.push_back(i); return v; }},
        {"backward", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t i = n + 3; i-- > 0;) v.push_back(i); return v; }},
        {"each twice", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t i = 0; i < n; ++i) { v.push_back(i); v.push_back(i); } return v; }},
        {"stride 1001", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t k = 0; k < 1001; ++k) for (uint32_t i = k; i < n; i += 1001) v.push_back(i); return v; }},
        {"both ends", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t i = 0; i < n / 2; ++i) { v.push_back(i); v.push_back(n - 1 - i); } return v; }},
        {"folder and children", [](uint32_t n) { std::vector<uint32_t> v; for (uint32_t f = 5; f < n; f += 97) { v.push_back(5); v.push_back(f); for (uint32_t c = f + 1; c < std::min(n, f + 97); c += 2) v.push_back(c); } return v; }},
    };

    for (const int recordSize : {1024, 1536, 4096}) {
        const int count = kCount * 1024 / recordSize;
        QByteArray image(16000 * 512, '\0');
        const std::vector<QByteArray> truth = layMft(image, runs, recordSize, count, QStringLiteral("r"), refused);
        for (const Order& order : orders) {
            SCOPED_TRACE(testing::Message() << order.name << ", records of " << recordSize);
            Volume volume(image, runs, recordSize);
            const MftReader::ReadAheadScope readAhead(*volume.mft);
            const std::vector<uint32_t> numbers = order.numbers(uint32_t(count));
            for (uint32_t N : numbers)
                expectRecord(*volume.mft, truth, N, order.name);
            // Never more than one window at a time, whatever the order.
            EXPECT_LE(volume.drive->largest, size_t(MftReader::kMaxWindow));
            // Reads in $MFT order come in windows, not a record at a time.
            if (order.name == std::string("forward") || order.name == std::string("each twice")) {
                EXPECT_LT(volume.drive->reads, count / 20);
            }
        }
    }
}

TEST(MftReadAhead, ChangedRunsVolumeOrDriveAreReadAgain)
{
    // Two $MFTs on one image, records named x… and y…, and a second image
    // whose x-$MFT names its records z….
    const RunList xRuns = {{100, 400}};
    const RunList yRuns = {{1000, 150}, {2000, 250}};
    QByteArray image(4000 * 512, '\0');
    const std::vector<QByteArray> x = layMft(image, xRuns, 1024, 200, QStringLiteral("x"));
    const std::vector<QByteArray> y = layMft(image, yRuns, 1024, 200, QStringLiteral("y"));
    QByteArray other = image;
    const std::vector<QByteArray> z = layMft(other, xRuns, 1024, 200, QStringLiteral("z"));

    Volume volume(image, xRuns, 1024);
    MftReader& mft = *volume.mft;
    const MftReader::ReadAheadScope readAhead(mft);
    auto nameOf = [&](uint32_t N) {
        RecordFields fields;
        mft.ReadNameAndParent(N, fields);
        return fields.name;
    };
    EXPECT_EQ(nameOf(5), QStringLiteral("x5"));

    // Runs assigned anew.
    mft.MftRunList = yRuns;
    EXPECT_EQ(nameOf(5), QStringLiteral("y5"));
    expectRecord(mft, y, 120, "y runs");
    // A run changed in place: its second run now lies where x's records
    // 75… are, and record 75 of y is record 75 of x.
    mft.MftRunList[1].startSector = 250;
    EXPECT_EQ(nameOf(75), QStringLiteral("x75"));
    EXPECT_EQ(nameOf(74), QStringLiteral("y74"));
    // No runs: nothing.
    mft.MftRunList.clear();
    Record record;
    EXPECT_FALSE(mft.readRecord(5, record));
    // An equal list in another copy reads on from the kept windows.
    mft.MftRunList = RunList{{100, 400}};
    EXPECT_EQ(nameOf(6), QStringLiteral("x6"));
    const int reads = volume.drive->reads;
    mft.MftRunList = RunList{{100, 400}};
    EXPECT_EQ(nameOf(7), QStringLiteral("x7"));
    EXPECT_EQ(volume.drive->reads, reads);

    // Another volume shown.
    mft.showVolume({0, 1, yRuns, 1024, 0});
    EXPECT_EQ(nameOf(7), QStringLiteral("y7"));
    mft.showVolume({0, 1, xRuns, 1024, 0});
    EXPECT_EQ(nameOf(7), QStringLiteral("x7"));

    // Another drive with the same runs, and the first one released.
    volume.disk.setDriveHandle(std::make_shared<CountingDrive>(other));
    volume.drive.reset();
    EXPECT_EQ(nameOf(7), QStringLiteral("z7"));
    expectRecord(mft, z, 150, "other drive");
    // No drive: nothing, and the windows of the last one are not used.
    volume.disk.setDriveHandle(nullptr);
    EXPECT_FALSE(mft.readRecord(7, record));

    // Dropped on request: a drive changed underneath is read again.
    auto patched = std::make_shared<CountingDrive>(image);
    volume.disk.setDriveHandle(patched);
    EXPECT_EQ(nameOf(9), QStringLiteral("x9"));
    const int before = patched->reads;
    EXPECT_EQ(nameOf(10), QStringLiteral("x10"));
    EXPECT_EQ(patched->reads, before);
    mft.forgetReadAhead();
    EXPECT_EQ(nameOf(10), QStringLiteral("x10"));
    EXPECT_GT(patched->reads, before);
}

TEST(MftReadAhead, ARecordUnderAReadErrorIsTheOnlyOneLost)
{
    // The drive fails at a byte of record 40 (in a window's middle), and at
    // one of record 150, which crosses from the first run into the second:
    // each read over it ends there. The record under it reads as it would
    // alone; every other record as stored.
    const RunList runs = {{64, 301}, {1000, 500}};
    QByteArray image(2000 * 512, '\0');
    const std::vector<QByteArray> truth = layMft(image, runs, 1024, 400, QStringLiteral("r"));
    struct Damage {
        int64_t badByte;
        uint32_t lost;
    };
    for (const Damage damage : {Damage{(64 + 80) * 512 + 300, 40}, Damage{1000 * 512 + 20, 150}}) {
        SCOPED_TRACE(testing::Message() << "bad byte " << damage.badByte);
        Volume volume(image, runs, 1024);
        volume.drive->badByte = damage.badByte;
        const MftReader& mft = *volume.mft;
        const MftReader::ReadAheadScope readAhead(mft);
        std::vector<uint32_t> numbers;
        for (uint32_t N = 0; N < 400; ++N)
            numbers.push_back(N);
        for (uint32_t N = 400; N-- > 0;)
            numbers.push_back(N);
        for (const uint32_t N : numbers) {
            if (N != damage.lost) {
                expectRecord(mft, truth, N, "around the damage");
                continue;
            }
            uint8_t alone[1024];
            mft.readMftBytes(int64_t(N) * 1024, alone, 1024);
            const bool aloneAccepted = IsValidFileRecord(alone, N, 1024);
            ApplyRecordFixups(alone, 1024);
            Record record;
            ASSERT_EQ(mft.readRecord(N, record), aloneAccepted);
            if (aloneAccepted) {
                EXPECT_EQ(std::memcmp(record.bytes, alone, 1024), 0);
                EXPECT_NE(QByteArray(reinterpret_cast<const char*>(record.bytes), 1024), truth[N]);
            }
        }
    }
}

TEST(MftReadAhead, RunsWhosePositionsOverflowAreReadRecordByRecord)
{
    // A first run so far out that its byte positions cannot be formed: the
    // records of the second are read straight, one at a time, as they always
    // were, and those of the far run are refused.
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 512 - 10;
    QByteArray image(600 * 512, '\0');
    const std::vector<QByteArray> all = layMft(image, {{80, 420}}, 1024, 210, QStringLiteral("n"));
    std::vector<QByteArray> truth = all;
    for (int N = 0; N < 10; ++N)
        truth[size_t(N)].clear();
    Volume volume(image, {{kFar, 20}, {100, 400}}, 1024);
    const MftReader::ReadAheadScope readAhead(*volume.mft);
    for (uint32_t N = 0; N < 212; ++N)
        expectRecord(*volume.mft, truth, N, "far and near");
    EXPECT_LE(volume.drive->largest, size_t(1024));
    // The near run alone reads ahead again.
    volume.mft->MftRunList = {{80, 420}};
    const int reads = volume.drive->reads;
    for (uint32_t N = 0; N < 212; ++N)
        expectRecord(*volume.mft, all, N, "near");
    EXPECT_GT(volume.drive->largest, size_t(1024));
    EXPECT_LT(volume.drive->reads - reads, 20);
}

TEST(MftReadAhead, NothingReadInAScopeOutlivesIt)
{
    const RunList runs = {{100, 400}};
    QByteArray image(600 * 512, '\0');
    layMft(image, runs, 1024, 200, QStringLiteral("old"));
    QByteArray renamed = image;
    layMft(renamed, runs, 1024, 200, QStringLiteral("new"));
    // Renames records 150… on the drive, under the reader.
    auto rename = [&](Volume& volume) { volume.drive->patch(250 * 512, renamed.mid(250 * 512, 100 * 1024)); };
    auto nameOf = [](const MftReader& mft, uint32_t N) {
        RecordFields fields;
        mft.ReadNameAndParent(N, fields);
        return fields.name;
    };

    {
        SCOPED_TRACE("no scope");
        Volume volume(image, runs, 1024);
        for (uint32_t N = 140; N < 160; ++N)
            EXPECT_EQ(nameOf(*volume.mft, N), QStringLiteral("old%1").arg(N));
        EXPECT_EQ(volume.drive->reads, 20);
        EXPECT_EQ(volume.drive->largest, size_t(1024));
        rename(volume);
        EXPECT_EQ(nameOf(*volume.mft, 150), QStringLiteral("new150"));
    }
    {
        SCOPED_TRACE("nested scopes");
        Volume volume(image, runs, 1024);
        {
            const MftReader::ReadAheadScope outer(*volume.mft);
            {
                const MftReader::ReadAheadScope inner(*volume.mft);
                for (uint32_t N = 140; N < 160; ++N)
                    EXPECT_EQ(nameOf(*volume.mft, N), QStringLiteral("old%1").arg(N));
                EXPECT_LE(volume.drive->reads, 2);
            }
            // The inner end keeps the windows of the outer scope.
            const int reads = volume.drive->reads;
            EXPECT_EQ(nameOf(*volume.mft, 145), QStringLiteral("old145"));
            EXPECT_EQ(volume.drive->reads, reads);
            rename(volume);
        }
        EXPECT_EQ(nameOf(*volume.mft, 150), QStringLiteral("new150"));
        const MftReader::ReadAheadScope again(*volume.mft);
        EXPECT_EQ(nameOf(*volume.mft, 151), QStringLiteral("new151"));
    }
    {
        // A walk of index blocks is a scope: the records its visitor reads
        // come in windows, and after it the drive is read again.
        SCOPED_TRACE("index block walk");
        IndexBlockBuilder block;
        block.add(indexEntry(150, QStringLiteral("old150")));
        block.add(lastEntry());
        QByteArray withBlock = image;
        withBlock.replace(512 * 512, 4096, block.disk());
        Volume volume(withBlock, runs, 1024);
        const IndexReader index(*volume.mft);
        int blocks = 0;
        index.forEachIndexBlock({{512, 8}}, 1, [&](const IndexBlock&) {
            ++blocks;
            for (uint32_t N = 100; N < 200; ++N)
                EXPECT_EQ(nameOf(*volume.mft, N), QStringLiteral("old%1").arg(N));
            return true;
        });
        EXPECT_EQ(blocks, 1);
        EXPECT_LE(volume.drive->reads, 6);
        rename(volume);
        EXPECT_EQ(nameOf(*volume.mft, 150), QStringLiteral("new150"));
    }
}
