/*
 * Checks how NTFS data run bytes become run lists, at three levels: the bare decoder, the
 * overflow-checked cluster and sector arithmetic, and the decoding of a whole $DATA attribute read
 * from a record. The first two work on plain values. The third builds a record with RecordBuilder,
 * stores it in a CraftedDrive and calls DecodeDataRuns on that drive's reader, which files its
 * result by mode in MftRunList or FileRunList. One reader serves several calls in a row there, so
 * what a call clears and what it leaves standing matters to the expected values.
 */
#include "ntfs/RunList.h"
#include "RecordBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {
// The cluster is the absolute position after summing the offsets, not the signed offset stored in
// the run.
struct Expected { uint64_t length; int64_t cluster; bool sparse; };

// Collects runs until next() returns false. The decoder gives no reason for stopping, so a
// malformed list shows up only as a shorter result. The view points into the caller's bytes, which
// must stay alive during the loop.
std::vector<Expected> decode(const QByteArray& bytes)
{
    DataRunDecoder decoder(ByteView(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
    std::vector<Expected> runs;
    DataRun run;
    while (decoder.next(run))
        runs.push_back({run.length, run.cluster, run.sparse});
    return runs;
}

// EXPECT_EQ on the two vectors compares their elements with this operator.
bool operator==(const Expected& a, const Expected& b)
{
    return a.length == b.length && a.cluster == b.cluster && a.sparse == b.sparse;
}
} // namespace

TEST(DataRunDecoder, RunListsByNibbles)
{
    struct Case { const char* what; QByteArray bytes; std::vector<Expected> runs; };
    // The low nibble of a header byte is the size of the length field, the high nibble that of the
    // offset field; both are little-endian. The offset is signed and relative to the previous run:
    // 11 04 7F gives 4 clusters at 127, then 11 02 80 adds -128 and lands on -1. A hole has no
    // offset, so it repeats the last cluster and the next run counts on from there: 16, hole, 16 +
    // 5 = 21.
    const Case cases[] = {
        {"one run: length 0x40 at cluster 0x0C0000",
         bytesOf({0x31, 0x40, 0x00, 0x00, 0x0C, 0x00}), {{0x40, 0x0C0000, false}}},
        {"offset byte 0x80 moves back by 128",
         bytesOf({0x11, 0x04, 0x7F, 0x11, 0x02, 0x80, 0x00}), {{4, 127, false}, {2, -1, false}}},
        {"0x01 is a sparse run; it is reported, the list goes on",
         bytesOf({0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x05, 0x00}),
         {{4, 16, false}, {8, 16, true}, {2, 21, false}}},
        {"a 4-byte length (40 GiB contiguous at 4 KiB clusters) does not end the list",
         bytesOf({0x34, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x10, 0x00, 0x00}), {{0xA00000, 0x1000, false}}},
        {"0x14: a 4-byte length and a 1-byte offset",
         bytesOf({0x14, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00}), {{0x01000000, 0x20, false}}},
        {"0x15: a 5-byte length",
         bytesOf({0x15, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20}), {{0x0100000001ull, 0x20, false}}},
        {"0x51: a 5-byte offset",
         bytesOf({0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), {{3, 0x0100000000ll, false}}},
        {"8-byte fields", bytesOf({0x88, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}), {{1, 2, false}}},
        {"a nibble above 8 ends the list", bytesOf({0x11, 0x01, 0x01, 0x91, 0x01, 0x01}), {{1, 1, false}}},
        {"a length nibble above 8 ends the list", bytesOf({0x19, 0x01}), {}},
        {"a run then a hole then nothing", bytesOf({0x21, 0x10, 0x00, 0x01, 0x01, 0x10}),
         {{0x10, 0x0100, false}, {0x10, 0x0100, true}}},
        {"a field cut off by the buffer end ends the list",
         bytesOf({0x11, 0x01, 0x01, 0x44, 0x01, 0x00}), {{1, 1, false}}},
        {"no terminator: the buffer end ends the list", bytesOf({0x11, 0x01, 0x01}), {{1, 1, false}}},
        {"a length of 2^63 or more ends the list",
         bytesOf({0x18, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x01}), {}},
        {"cluster sum overflow ends the list",
         bytesOf({0x81, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x01}),
         {{1, INT64_MAX, false}}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.runs) << c.what;
}

TEST(DataRunDecoder, RunGeometryAndIndexRecordCounts)
{
    int64_t out = 0;
    EXPECT_TRUE(RunMath::clusterToSector(100, 8, 0x0C0000, out));
    EXPECT_EQ(out, 100 + 6291456);
    // Here the multiplication alone overflows: (2^57 - 1) * 128 is past INT64_MAX. In the next
    // line the product is 1 and it is adding the partition start that overflows.
    EXPECT_FALSE(RunMath::clusterToSector(0, 128, INT64_MAX / 64, out));
    EXPECT_FALSE(RunMath::clusterToSector(INT64_MAX, 1, 1, out));
    EXPECT_TRUE(RunMath::runSectors(0xA00000, 8, out));
    EXPECT_EQ(out, 0x5000000);
    EXPECT_FALSE(RunMath::runSectors(uint64_t(1) << 62, 8, out));

    struct Case { int64_t sectors, records; };
    // Eight sectors make one index record, and a remainder of 2 sectors still counts as another
    // while a remainder of 1 does not: 10 gives 2, 9 gives 1. A negative length gives 0.
    const Case cases[] = {{2, 1}, {8, 1}, {9, 1}, {10, 2}, {1, 0}, {0, 0}, {16, 2}, {17, 2}, {18, 3}, {-8, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(indexRecordsInRun(c.sectors), c.records) << c.sectors;
}

namespace {
// A record at `sector` whose $DATA carries `runs`.
MftReader& readerWithRuns(CraftedDrive& drive, const QByteArray& runs, int64_t sector = 2)
{
    // Record number 1 belongs at sector 2, the default, as records take two sectors each.
    RecordBuilder r(1, 1);
    r.standardInformation();
    r.fileName(5, QStringLiteral("f"));
    r.nonResident(0x80, runs, 4096);
    r.end();
    drive.put(sector, r.disk());
    // Called last because reader() builds the MemoryDrive from the image, which must already hold
    // the record. The reader belongs to `drive`, so the reference is good only as long as that
    // lives.
    return drive.reader();
}
} // namespace

TEST(DecodeDataRuns, MftModeAndFileMode)
{
    // A partition start other than 0, so that leaving it out of a sum would show.
    const int64_t P = 1000;
    struct Case {
        const char* what;
        QByteArray runs;
        int spc;
        RunList mft;    // MFT mode
        RunList file;   // file mode, holes ending the list
        RunList holes;  // file mode with SparseRuns::KeepAsHoles
    };
    // Starts are absolute sectors in all three lists, but lengths differ: MFT mode counts sectors,
    // file mode clusters. In the first case 0x40 clusters at 8 sectors each give 512 against 0x40.
    // In the last case the second run lies at cluster 2^62 + 1, which fits 64 bits until it is
    // multiplied by 8; the run before it is kept.
    const Case cases[] = {
        {"31 40 00 00 0C 00 at 8 sectors per cluster", bytesOf({0x31, 0x40, 0x00, 0x00, 0x0C, 0x00}), 8,
         {{P + 6291456, 512}}, {{P + 6291456, 0x40}}, {{P + 6291456, 0x40}}},
        {"offset 0x80 moves back by 128 clusters", bytesOf({0x11, 0x04, 0x7F, 0x11, 0x02, 0x80, 0x00}), 2,
         {{P + 254, 8}, {P - 2, 4}}, {{P + 254, 4}, {P - 2, 2}}, {{P + 254, 4}, {P - 2, 2}}},
        {"a run then a hole then a run", bytesOf({0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x05, 0x00}), 8,
         {{P + 128, 32}}, {{P + 128, 4}}, {{P + 128, 4}, {Run::kHole, 8}, {P + 168, 2}}},
        {"a 40 GiB contiguous run", bytesOf({0x34, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x10, 0x00, 0x00}), 8,
         {{P + 0x8000, 0x5000000}}, {{P + 0x8000, 0xA00000}}, {{P + 0x8000, 0xA00000}}},
        {"a file count beyond 32 bits survives; MFT mode refuses it",
         bytesOf({0x15, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}), 8,
         {}, {{P + 8, 0x0100000000ll}}, {{P + 8, 0x0100000000ll}}},
        {"a sector overflow ends the list", bytesOf({0x11, 0x01, 0x01, 0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00}), 8,
         {{P + 8, 8}}, {{P + 8, 1}}, {{P + 8, 1}}},
    };
    for (const Case& c : cases) {
        CraftedDrive drive;
        MftReader& mft = readerWithRuns(drive, c.runs);
        // reader() has put a run of its own in this list, and decoding appends to what is there.
        mft.MftRunList.clear();
        mft.DecodeDataRuns(P, 2, c.spc);
        EXPECT_EQ(mft.MftRunList, c.mft) << c.what;
        EXPECT_TRUE(mft.FileRunList.isEmpty()) << c.what;
        // A volume is recorded only when MFT mode yielded at least one run.
        ASSERT_EQ(mft.ScannedVolumes.size(), c.mft.isEmpty() ? 0 : 1) << c.what;

        // Emptied again so that the check below proves file mode adds nothing here.
        mft.MftRunList.clear();
        mft.readMode = MftReader::ReadMode::Copy;
        mft.DecodeDataRuns(P, 2, c.spc);
        EXPECT_EQ(mft.FileRunList, c.file) << c.what;
        EXPECT_TRUE(mft.MftRunList.isEmpty()) << c.what;

        mft.readMode = MftReader::ReadMode::Listing;
        mft.readMode = MftReader::ReadMode::Preview;
        mft.sparseRuns = MftReader::SparseRuns::KeepAsHoles;
        // FileRunList still holds the previous result; no clearing is needed because each call
        // starts that list afresh.
        mft.DecodeDataRuns(P, 2, c.spc);
        EXPECT_EQ(mft.FileRunList, c.holes) << c.what;
    }
}

TEST(DecodeDataRuns, ScannedVolumeAndListsLeftAlone)
{
    CraftedDrive drive;
    // 16 clusters at cluster 4: with 8 sectors per cluster and a partition start of 0, that is 128
    // sectors from sector 32.
    MftReader& mft = readerWithRuns(drive, bytesOf({0x11, 0x10, 0x04, 0x00}));
    mft.MftRunList = {{7, 3}};  // not cleared by the call
    mft.FileRunList = {{1, 1}};
    mft.DecodeDataRuns(0, 2, 8);
    EXPECT_EQ(mft.MftRunList, (RunList{{7, 3}, {32, 128}}));
    EXPECT_TRUE(mft.FileRunList.isEmpty());
    ASSERT_EQ(mft.ScannedVolumes.size(), 1);
    EXPECT_EQ(mft.ScannedVolumes[0].partitionStartSector, 0);
    EXPECT_EQ(mft.ScannedVolumes[0].sectorsPerCluster, 8);
    // The volume's list is the whole MftRunList, including the run that was there before the call.
    EXPECT_EQ(mft.ScannedVolumes[0].mft, mft.MftRunList);

    // A refused record (nothing at sector 40) changes nothing but FileRunList.
    mft.FileRunList = {{1, 1}};
    mft.DecodeDataRuns(0, 40, 8);
    EXPECT_EQ(mft.MftRunList.size(), 2);
    EXPECT_EQ(mft.ScannedVolumes.size(), 1);
    EXPECT_TRUE(mft.FileRunList.isEmpty());
}
