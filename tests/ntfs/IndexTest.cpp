#include "IndexBuilder.h"
#include "RecordBuilder.h"

#include "ntfs/IndexReader.h"

#include <gtest/gtest.h>

#include <QList>

#include <set>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Directory record 40 with a root and, when `runs` is given, an allocation.
RecordBuilder directory(const QList<QByteArray>& rootEntries, const QByteArray& runs = QByteArray())
{
    RecordBuilder r(40, 3);
    r.standardInformation();
    r.fileName(5, QStringLiteral("dir"));
    r.resident(0x90, indexRoot(rootEntries));
    if (!runs.isEmpty())
        r.nonResident(0xA0, runs, 4096);
    r.end();
    return r;
}

} // namespace

TEST(IndexReader, FindInDirectory)
{
    // Block at cluster 100 (1 sector per cluster): "both.txt" 300 there, 301
    // in the root; a DOS entry; a name whose character lies at 1022-1023.
    IndexBlockBuilder block;
    block.add(indexEntry(300, QStringLiteral("both.txt")));
    block.add(indexEntry(302, QStringLiteral("SHORT~1.TXT"), 2));
    block.padTo(1022 - 82 - 4);  // the third character of the next name at 1022
    block.add(indexEntry(303, QStringLiteral("across.txt")));
    block.add(lastEntry());
    CraftedDrive drive;
    drive.put(100, block.disk());
    drive.putRecord(40, directory({indexEntry(301, QStringLiteral("both.txt")), indexEntry(304, QStringLiteral("root.txt")),
                                   lastEntry()},
                                  bytesOf({0x11, 0x08, 0x64, 0x00})).disk());
    MftReader& mft = drive.reader();
    IndexReader index(mft);
    struct Case { QString name; int64_t record; };
    const Case cases[] = {
        {QStringLiteral("both.txt"), 300},     // the blocks before the root
        {QStringLiteral("root.txt"), 304},
        {QStringLiteral("across.txt"), 303},   // fixed up at 1022
        {QStringLiteral("SHORT~1.TXT"), -1},   // DOS entries never match
        {QStringLiteral("Root.txt"), -1},      // case-sensitive
        {QStringLiteral("none"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index.FindInDirectory(c.name, 40, {0, 0, 1}), c.record) << qPrintable(c.name);
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("both.txt"), 41, {0, 0, 1}), -1);  // no such directory
}

TEST(IndexReader, RunsAndRecordCounts)
{
    // Blocks at sector 200 + 8 i; which of them a run reaches decides what is found.
    CraftedDrive drive;
    for (int i = 0; i < 3; ++i) {
        IndexBlockBuilder block;
        block.add(indexEntry(500 + i, QStringLiteral("n%1").arg(i)));
        block.add(lastEntry());
        drive.put(200 + 8 * i, block.disk());
    }
    IndexBlockBuilder back;  // 128 clusters before 200
    back.add(indexEntry(600, QStringLiteral("back")));
    back.add(lastEntry());
    drive.put(72, back.disk());

    struct Case { const char* what; QByteArray runs; std::set<uint32_t> found; };
    const Case cases[] = {
        {"2 clusters: one record", bytesOf({0x21, 0x02, 0xC8, 0x00, 0x00}), {500}},
        {"8 clusters: one record", bytesOf({0x21, 0x08, 0xC8, 0x00, 0x00}), {500}},
        {"9 clusters: still one", bytesOf({0x21, 0x09, 0xC8, 0x00, 0x00}), {500}},
        {"10 clusters: two", bytesOf({0x21, 0x0A, 0xC8, 0x00, 0x00}), {500, 501}},
        {"offset 0x80 moves back by 128", bytesOf({0x21, 0x02, 0xC8, 0x00, 0x11, 0x02, 0x80, 0x00}), {500, 600}},
        {"a hole ends the runs", bytesOf({0x21, 0x02, 0xC8, 0x00, 0x01, 0x08, 0x11, 0x02, 0x08, 0x00}), {500}},
        {"a run far past the drive's end is cut there",
         bytesOf({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0xC8, 0x00, 0x00}), {500, 501, 502}},
    };
    for (const Case& c : cases) {
        drive.putRecord(40, directory({lastEntry()}, c.runs).disk());
        MftReader& mft = drive.reader();
        IndexReader index(mft);
        std::set<uint32_t> found;
        for (uint32_t r : {500u, 501u, 502u, 600u}) {
            const QString name = r == 600 ? QStringLiteral("back") : QStringLiteral("n%1").arg(r - 500);
            if (index.FindInDirectory(name, 40, {0, 0, 1}) == r)
                found.insert(r);
        }
        EXPECT_EQ(found, c.found) << c.what;
        std::set<uint32_t> visited;
        index.ForEachAllocationIndexEntry(40, {0, 0, 1}, 0, [&](uint32_t r, const VolumeLocation&, int) { visited.insert(r); });
        EXPECT_EQ(visited, c.found) << c.what;
    }
}

TEST(IndexReader, EnumerationRules)
{
    IndexBlockBuilder block;
    block.add(indexEntry(7, QStringLiteral("$Boot")));          // 1-20: skipped
    block.add(indexEntry(0, QStringLiteral("$MFT")));           // stepped over
    block.add(indexEntry(21, QStringLiteral("a")));
    block.add(indexEntry(22, QStringLiteral("A~1"), 2));        // DOS: skipped
    block.add(indexEntry(23, QStringLiteral("b")));
    block.add(indexEntry(0, QStringLiteral("zero")));           // ends the block
    block.add(indexEntry(24, QStringLiteral("after")));
    block.add(lastEntry());
    CraftedDrive drive;
    drive.put(100, block.disk());
    drive.putRecord(40, directory({indexEntry(5, QStringLiteral(".")), indexEntry(7, QStringLiteral("$Boot")),
                                   indexEntry(30, QStringLiteral("c")), indexEntry(31, QStringLiteral("C~1"), 2),
                                   lastEntry(), indexEntry(32, QStringLiteral("never"))},
                                  bytesOf({0x11, 0x08, 0x64, 0x00})).disk());
    MftReader& mft = drive.reader();
    IndexReader index(mft);

    std::vector<std::pair<uint32_t, int>> root, blocks;
    index.ForEachRootIndexEntry(40, {9, 0, 1}, 3, [&](uint32_t r, const VolumeLocation& at, int depth) {
        EXPECT_EQ(at.partitionStartSector, 9);
        EXPECT_EQ(at.sectorsPerCluster, 1);
        root.push_back({r, depth});
    });
    index.ForEachAllocationIndexEntry(40, {0, 0, 1}, 3, [&](uint32_t r, const VolumeLocation&, int depth) { blocks.push_back({r, depth}); });
    // The root skips only record 5 and DOS entries, and ends at record 0.
    EXPECT_EQ(root, (std::vector<std::pair<uint32_t, int>>{{7, 4}, {30, 4}}));
    EXPECT_EQ(blocks, (std::vector<std::pair<uint32_t, int>>{{21, 4}, {23, 4}}));
}

// One malformed buffer per bounds case: nothing may be read outside its
// buffer (the sanitizers watch), and each reader gives its neutral result:
// fields it does not reach stay as they were, sizes and clusters 0, no runs,
// no children, no match. Where a case leaves something readable inside the
// record, the result is exactly that and nothing from past the end.
TEST(Bounds, MalformedRecords)
{
    const uint32_t parentBefore = 0xDEAD;
    const int64_t sizeBefore = -7;
    const QString nameBefore = QStringLiteral("before");
    const qint64 totalBefore = 100;
    const QString missing = fileNameMissingText();
    // What the readers give on one case; the defaults are the neutral results.
    struct Expected {
        uint32_t parent;
        QString name;
        int64_t size;
        QString recycledPath;
        int64_t found = -1;
        std::vector<uint32_t> rootChildren = {};
    };
    struct Case { QString what; QByteArray record; Expected expected; };
    const Expected untouched{parentBefore, nameBefore, sizeBefore, QString()};
    std::vector<Case> cases;
    auto at = [](int firstAttribute, uint32_t type) {
        RecordBuilder r(40, 1, firstAttribute);
        putU32(r.bytes, firstAttribute, type);
        return r;
    };
    for (uint32_t type : {0x30u, 0x80u, 0x90u, 0xA0u}) {
        const QString hex = QString::number(type, 16);
        // The path reader steps over the first attribute untested: a length
        // of 0 past the end means the record has no $FILE_NAME.
        Expected atEnd = untouched;
        atEnd.recycledPath = missing;
        cases.push_back({QStringLiteral("attribute 0x%1 at 1016: length, +32 and +48 past the end").arg(hex),
                         at(1016, type).disk(), atEnd});
        cases.push_back({QStringLiteral("attribute 0x%1 at 1020: only the type inside").arg(hex),
                         at(1020, type).disk(), untouched});
        cases.push_back({QStringLiteral("attribute 0x%1 at 1022: the type cut").arg(hex), at(1022, type).disk(),
                         untouched});
    }
    {
        RecordBuilder r(40);
        r.standardInformation();
        const int fn = r.fileName(5, QStringLiteral("x"));
        putU16(r.bytes, fn + 4, uint16_t(1024 - fn));  // the attribute reaches the end
        const int content = 1024 - 0x42 - 4;           // two characters of the name inside
        putU16(r.bytes, fn + 20, uint16_t(content - fn));
        putU32(r.bytes, content, 0x1234);              // the parent
        r.bytes[content + 0x40] = char(255);           // 255 characters claimed
        r.bytes[content + 0x41] = 1;
        r.bytes.replace(1020, 4, utf16(QStringLiteral("yz")));
        cases.push_back({QStringLiteral("a name of 255 characters running past the record"), r.disk(),
                         {0x1234, QStringLiteral("yz"), sizeBefore, QString()}});
    }
    {
        RecordBuilder r(40);
        r.standardInformation();
        const int fn = r.fileName(5, QStringLiteral("x"), 2);  // DOS, and nothing after it
        putU16(r.bytes, fn + 4, uint16_t(1024 - fn - 2));
        // The parent is the DOS entry's; the name would be the next
        // attribute's, which has nothing inside.
        cases.push_back({QStringLiteral("a DOS name whose next attribute starts at 1022"), r.disk(),
                         {5, QString(), sizeBefore, QString()}});
    }
    {
        RecordBuilder r(40);
        r.standardInformation();
        const int data = r.nonResident(0x80, QByteArray());
        putU16(r.bytes, data + 32, uint16_t(1020 - data));    // runs at 1020
        r.bytes[1020] = char(0x88);                            // 16 bytes of fields
        r.bytes[1021] = 0x01;
        putU32(r.bytes, 4 + data, uint32_t(1024 - data));
        // The $DATA itself is whole: its real size (0) is read.
        cases.push_back({QStringLiteral("run header at 1020 claiming 16 bytes"), r.disk(),
                         {parentBefore, nameBefore, 0, QString()}});
    }
    {
        RecordBuilder r(40, 3);
        r.standardInformation();
        QByteArray root = indexRoot({indexEntry(50, QStringLiteral("a"))});
        putU32(root, 16, 0xFFF0);   // first entry far outside
        putU32(root, 20, 0xFFFF);
        r.resident(0x90, root);
        r.end();
        Expected e = untouched;
        e.recycledPath = missing;
        cases.push_back({QStringLiteral("index root first-entry offset outside the record"), r.disk(), e});
    }
    {
        RecordBuilder r(40, 3);
        r.standardInformation();
        QByteArray entry = indexEntry(50, QStringLiteral("a"));
        putU16(entry, 8, 0xFFF8);   // entry length far past the record
        r.resident(0x90, indexRoot({indexEntry(51, QStringLiteral("b")), entry}));
        r.end();
        // Both entries lie inside; only the step past the second one is refused.
        Expected e = untouched;
        e.recycledPath = missing;
        e.found = 50;
        e.rootChildren = {51, 50};
        cases.push_back({QStringLiteral("index root entry length past the record"), r.disk(), e});
    }
    {
        RecordBuilder r(40, 3);
        r.standardInformation();
        putU16(r.bytes, 20, 1000);
        Expected e = untouched;
        e.recycledPath = missing;
        cases.push_back({QStringLiteral("first attribute offset at 1000 with garbage after"), r.disk(), e});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.what));
        const Expected& want = c.expected;
        CraftedDrive drive;
        drive.putRecord(40, c.record);
        QByteArray six = c.record;  // also as "$Bitmap"
        putU32(six, 44, 6);
        drive.put(2 * 6, six);
        MftReader& mft = drive.reader();
        IndexReader index(mft);

        RecordFields entry;
        entry.parent = parentBefore;
        entry.size = sizeBefore;
        entry.name = nameBefore;
        mft.ReadNameAndParent(40, entry);
        EXPECT_EQ(entry.parent, want.parent);
        EXPECT_EQ(entry.name, want.name);
        mft.ReadDataSize(40, entry);
        EXPECT_EQ(entry.size, want.size);
        qint64 total = totalBefore;
        mft.AddDataSizeToSelection(40, total);
        EXPECT_EQ(total, totalBefore + (want.size == sizeBefore ? 0 : want.size));
        EXPECT_EQ(mft.ReadRecycledPath(40, QStringLiteral("x")), want.recycledPath);
        EXPECT_EQ(mft.FirstDataCluster(80), 0);
        EXPECT_EQ(mft.VolumeSectorsFromBitmap(0), 0);

        EXPECT_EQ(index.FindInDirectory(QStringLiteral("a"), 40, {0, 0, 8}), want.found);
        std::vector<uint32_t> root, blocks;
        index.ForEachRootIndexEntry(40, {0, 0, 8}, 0, [&](uint32_t r, const VolumeLocation&, int) { root.push_back(r); });
        index.ForEachAllocationIndexEntry(40, {0, 0, 8}, 0, [&](uint32_t r, const VolumeLocation&, int) { blocks.push_back(r); });
        EXPECT_EQ(root, want.rootChildren);
        EXPECT_TRUE(blocks.empty());

        // Last, as it changes the reader: no runs in either mode (the $MFT
        // list cleared first, as for a new volume).
        mft.MftRunList.clear();
        mft.DecodeDataRuns(0, 80, 8);
        EXPECT_TRUE(mft.MftRunList.isEmpty());
        EXPECT_TRUE(mft.ScannedVolumes.isEmpty());
        EXPECT_TRUE(mft.FileRunList.isEmpty());
        mft.readMode = MftReader::ReadMode::Copy;
        mft.DecodeDataRuns(0, 80, 8);
        EXPECT_TRUE(mft.FileRunList.isEmpty());
    }
}

TEST(Bounds, BitmapProbeReadsOneSector)
{
    // $Bitmap's $DATA at 480 in the single sector read: +48 lies past 512.
    RecordBuilder r(6, 1, 480);
    putU32(r.bytes, 480, 0x80);
    putU16(r.bytes, 484, 0x48);
    CraftedDrive drive;
    drive.putRecord(6, r.disk());
    EXPECT_EQ(drive.reader().VolumeSectorsFromBitmap(0), 0);

    RecordBuilder ok(6);
    ok.standardInformation();
    ok.nonResident(0x80, bytesOf({0x11, 0x01, 0x01, 0x00}), 2048);
    ok.end();
    CraftedDrive good;
    good.putRecord(6, ok.disk());
    EXPECT_EQ(good.reader().VolumeSectorsFromBitmap(0), 2048 * 64);
    EXPECT_EQ(good.reader().VolumeSectorsFromBitmap(INT64_MAX - 3), 0);
}

TEST(Bounds, MalformedIndexBlocks)
{
    struct Case { const char* what; QByteArray block; std::set<uint32_t> visited; };
    std::vector<Case> cases;
    auto withEntries = [] {
        IndexBlockBuilder b;
        b.add(indexEntry(21, QStringLiteral("a")));
        b.add(lastEntry());
        return b;
    };
    {
        IndexBlockBuilder b = withEntries();
        QByteArray d = b.disk();
        putU32(d, 28, 0xFFFFFFFF);  // end past 4096
        putU16(d, 4064 + 8, 40);    // a last entry right at the end of the block
        cases.push_back({"end value past 4096", d, {21}});
    }
    for (uint16_t usa : {uint16_t(0xFFFF), uint16_t(4090), uint16_t(4094), uint16_t(0)}) {
        QByteArray d = withEntries().disk();
        putU16(d, 4, usa);
        cases.push_back({"update sequence array anywhere", d, {21}});
    }
    {
        QByteArray d = withEntries().disk();
        putU16(d, 24, 0xFFF0);  // first entry outside the block
        cases.push_back({"first entry outside the block", d, {}});
    }
    {
        IndexBlockBuilder b;
        QByteArray e = indexEntry(21, QStringLiteral("a"));
        putU16(e, 8, 0xFFF8);
        b.add(e);
        b.add(indexEntry(22, QStringLiteral("b")));
        cases.push_back({"entry length past the block", b.disk(), {21}});
    }
    {
        IndexBlockBuilder b;
        b.padTo(4096 - 16);
        QByteArray d = b.disk();
        putU32(d, 28, 5000);
        putU32(d, 4080, 33);  // an entry whose name lies past the end
        putU16(d, 4088, 16);
        cases.push_back({"an entry cut by the block end", d, {}});
    }
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.put(100, c.block);
        drive.putRecord(40, directory({lastEntry()}, bytesOf({0x11, 0x08, 0x64, 0x00})).disk());
        MftReader& mft = drive.reader();
        IndexReader index(mft);
        std::set<uint32_t> visited;
        index.ForEachAllocationIndexEntry(40, {0, 0, 1}, 0, [&](uint32_t r, const VolumeLocation&, int) { visited.insert(r); });
        EXPECT_EQ(visited, c.visited) << c.what;
        index.FindInDirectory(QStringLiteral("a"), 40, {0, 0, 1});
    }
}
