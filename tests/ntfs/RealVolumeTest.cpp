// The readers against real volumes that mkntfs made and ntfs-3g filled, at
// three cluster sizes, with The Sleuth Kit's reading of the same images
// (tests/fixtures/make-ntfs.sh writes it into ntfs-<cluster>.expect).
#include "ImageDrive.h"
#include "support/Fixtures.h"

#include "ntfs/BootSector.h"
#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// One "file" line of the fixture: size is in bytes, and -1 where the line carries "-" instead of a
// number.
struct FileLine { uint32_t record; uint32_t parent; int64_t size; QString path; };
// A run as the fixture writes it, with start and length in clusters; the tests multiply by spc
// where a reader answers in sectors. A hole has start 0, so hole must be checked before start is
// used.
struct RunText { int64_t start; int64_t length; bool hole; };

// What load() parsed from one fixture. The maps are keyed by the record number of the file or
// directory they describe.
struct Expectation {
    int spc = 0;
    int64_t mftCluster = 0, mirrorCluster = 0, bitmapBytes = 0;
    QVector<RunText> mftRuns;
    QVector<FileLine> files;
    QMap<uint32_t, QVector<RunText>> dataRuns, indexRuns;
    QMap<uint32_t, QMap<QString, uint32_t>> children;  // directory -> name -> record
    FileLine deleted;
    uint32_t extensionBase = 0, extensionParent = 0;

    // Finds a line by its full path. A miss is reported as a non-fatal failure and the empty line
    // is returned, so the caller goes on with record 0 and its later checks may fail as well.
    const FileLine& file(const QString& path) const
    {
        for (const FileLine& f : files)
            if (f.path == path)
                return f;
        // Static because the function returns a reference, which must outlive the call.
        static FileLine none{};
        ADD_FAILURE() << "no line for " << qPrintable(path);
        return none;
    }
};

// Parses comma-separated start:length pairs, where a start of X marks a hole: "100:8,X:4" gives
// {100, 8, false} and {0, 4, true}. Empty text gives no runs. Each part needs its colon, since
// sl[1] is read without a check.
QVector<RunText> parseRuns(const QString& text)
{
    QVector<RunText> runs;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList sl = part.split(QLatin1Char(':'));
        runs.append({sl[0] == QLatin1String("X") ? 0 : sl[0].toLongLong(), sl[1].toLongLong(), sl[0] == QLatin1String("X")});
    }
    return runs;
}

// Reads tab-separated lines whose first column says what the rest holds; a line of another kind is
// passed over. It returns false only when the file cannot be opened, which SetUp turns into a
// skip.
bool load(int clusterBytes, Expectation& e)
{
    QFile f(fixturePath(QStringLiteral("ntfs-%1.expect").arg(clusterBytes)));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&f);
    // Without this Qt 5 decodes with the locale's codec, and names outside ASCII could differ from
    // those read off the volume.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        const QString& kind = c[0];
        if (kind == QLatin1String("boot")) {
            e.spc = c[1].toInt();
            e.mftCluster = c[2].toLongLong();
            e.mirrorCluster = c[3].toLongLong();
            e.bitmapBytes = c[4].toLongLong();
        } else if (kind == QLatin1String("mftruns")) {
            // value() gives an empty string when the column is absent, and so an empty run list,
            // where c[1] would be out of range.
            e.mftRuns = parseRuns(c.value(1));
        } else if (kind == QLatin1String("file")) {
            e.files.append({c[1].toUInt(), c[2].toUInt(), c[3] == QLatin1String("-") ? -1 : c[3].toLongLong(), c[4]});
        } else if (kind == QLatin1String("runs")) {
            e.dataRuns[c[1].toUInt()] = parseRuns(c.value(2));
        } else if (kind == QLatin1String("dirruns")) {
            e.indexRuns[c[1].toUInt()] = parseRuns(c.value(2));
        } else if (kind == QLatin1String("child")) {
            // The columns are directory, child record, name. A name repeated within a directory
            // would keep only its last record.
            e.children[c[1].toUInt()][c[3]] = c[2].toUInt();
        } else if (kind == QLatin1String("deleted")) {
            e.deleted = {c[1].toUInt(), c[2].toUInt(), 0, c[3]};
        } else if (kind == QLatin1String("ext")) {
            e.extensionBase = c[1].toUInt();
            e.extensionParent = c[2].toUInt();
        }
    }
    return true;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString baseName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The parameter is the cluster size in bytes and picks the .expect and .img pair. GoogleTest
// builds a new fixture for each test, so modes set on mft in one test do not reach the next.
class RealVolume : public ::testing::TestWithParam<int> {
protected:
    // The steps depend on each other: the boot sector gives spc, spc gives mftSector, and both are
    // needed to decode the $MFT's own runs. A skip or a fatal failure here keeps the test body
    // from running.
    void SetUp() override
    {
        if (!load(GetParam(), expect))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-ntfs.sh";
        RawDrivePtr drive = ImageDrive::open(fixturePath(QStringLiteral("ntfs-%1.img").arg(GetParam())));
        ASSERT_TRUE(drive);
        disk.setDriveHandle(drive);
        // The image is a bare volume: it starts at sector 0.
        uint8_t boot[512];
        disk.ReadSectorAt(0, boot);
        ASSERT_TRUE(IsNtfsBootSector(boot));
        spc = BootSector::sectorsPerCluster(boot);
        mftSector = BootSector::mftSector(0, spc, BootSector::mftCluster(boot));
        // Fills MftRunList and adds the one entry of ScannedVolumes; the tests' reads by record
        // number rely on it.
        mft.DecodeDataRuns(0, mftSector, spc);
    }

    Expectation expect;
    DiskReader disk;
    // Must stay declared after disk and before index, as members are initialised in declaration
    // order and each is built on the one before.
    MftReader mft{disk};
    IndexReader index{mft};
    int spc = 0;
    int64_t mftSector = 0;
};

TEST_P(RealVolume, GeometryAndMftRuns)
{
    EXPECT_EQ(spc, expect.spc);
    EXPECT_EQ(mftSector, expect.mftCluster * expect.spc);
    // The Sleuth Kit cuts the last run at the $MFT's data size; the run on
    // disk can be longer (allocated but not yet used), and is decoded whole.
    ASSERT_EQ(mft.MftRunList.size(), expect.mftRuns.size());
    for (int i = 0; i < expect.mftRuns.size(); ++i) {
        const RunText& r = expect.mftRuns[i];
        // Clusters become sectors here: with 8 sectors per cluster, a run starting at cluster 4 is
        // expected at sector 32.
        EXPECT_EQ(mft.MftRunList[i].startSector, r.start * spc) << i;
        if (i + 1 < expect.mftRuns.size())
            EXPECT_EQ(mft.MftRunList[i].count, r.length * spc) << i;
        else
            EXPECT_GE(mft.MftRunList[i].count, r.length * spc) << i;
    }
    ASSERT_EQ(mft.ScannedVolumes.size(), 1);
    EXPECT_EQ(mft.ScannedVolumes[0].mft, mft.MftRunList);
    EXPECT_EQ(mft.FirstDataCluster(mftSector), expect.mftCluster);
    // Records are 1024 bytes, so two sectors on lies record 1, $MFTMirr, whose first data cluster
    // is the mirror's.
    EXPECT_EQ(mft.FirstDataCluster(mftSector + 2), expect.mirrorCluster);
    EXPECT_EQ(mft.VolumeSectorsFromBitmap(mftSector), expect.bitmapBytes * 64);
}

TEST_P(RealVolume, NamesParentsAndSizes)
{
    int beyondFirstRun = 0;
    for (const FileLine& f : expect.files) {
        RecordFields entry;
        mft.ReadNameAndParent(f.record, entry);
        EXPECT_EQ(entry.name, baseName(f.path)) << qPrintable(f.path);
        EXPECT_EQ(entry.parent, f.parent) << qPrintable(f.path);
        mft.ReadDataSize(f.record, entry);
        EXPECT_EQ(entry.size, f.size < 0 ? 0 : f.size) << qPrintable(f.path);
        // A record takes two sectors, so the first run holds count / 2 of them: with 54 sectors,
        // records 0 to 26 lie in it and 27 is the first beyond.
        if (f.record >= mft.MftRunList.first().count / 2)
            ++beyondFirstRun;
    }
    // The filled volume made the $MFT grow into a second run.
    EXPECT_GT(mft.MftRunList.size(), 1);
    EXPECT_GT(beyondFirstRun, 0);

    qint64 total = 0;
    for (const char* p : {"hello.txt", "dir1/big.bin", "frag.bin"})
        mft.AddDataSizeToSelection(expect.file(QLatin1String(p)).record, total);
    EXPECT_EQ(total, 13 + 100000 + expect.file(QStringLiteral("frag.bin")).size);

    // A deleted file's record keeps its name and parent.
    RecordFields gone;
    mft.ReadNameAndParent(expect.deleted.record, gone);
    EXPECT_EQ(gone.name, QStringLiteral("deleted.txt"));
    EXPECT_EQ(gone.parent, expect.deleted.parent);
}

TEST_P(RealVolume, DataRunsInFileMode)
{
    // In this mode DecodeDataRuns puts a file's runs into FileRunList and leaves the list of
    // volumes alone.
    mft.readMode = MftReader::ReadMode::Copy;
    for (auto it = expect.dataRuns.cbegin(); it != expect.dataRuns.cend(); ++it) {
        const std::optional<int64_t> sector = mft.LocateRecord(it.key());
        ASSERT_TRUE(sector);
        // The two answers expected for one file. With spc 8, the runs 100:8, X:4, 200:8 give {800,
        // 8} for untilHole, and {800, 8}, {kHole, 4}, {1600, 8} for withHoles. Starts are in
        // sectors but counts stay in clusters, unlike in MftRunList.
        RunList untilHole, withHoles;
        bool holeSeen = false;
        for (const RunText& r : it.value()) {
            withHoles.append({r.hole ? vexlo::Run::kHole : r.start * spc, r.length});
            // Once set it stays set, so runs after the first hole are left out of untilHole too.
            holeSeen = holeSeen || r.hole;
            if (!holeSeen)
                untilHole.append({r.start * spc, r.length});
        }
        mft.sparseRuns = MftReader::SparseRuns::EndList;
        mft.DecodeDataRuns(0, *sector, spc);
        EXPECT_EQ(mft.FileRunList, untilHole) << it.key();
        mft.sparseRuns = MftReader::SparseRuns::KeepAsHoles;
        mft.DecodeDataRuns(0, *sector, spc);
        EXPECT_EQ(mft.FileRunList, withHoles) << it.key();
    }
    EXPECT_EQ(mft.ScannedVolumes.size(), 1);  // file mode adds no volume
}

TEST_P(RealVolume, IndexRunsAsTheWalkersSeeThem)
{
    for (auto it = expect.indexRuns.cbegin(); it != expect.indexRuns.cend(); ++it) {
        Record record;
        ASSERT_TRUE(mft.readRecord(it.key(), record));
        AttributeWalkRule rule;
        // 0xA0 is $INDEX_ALLOCATION, the attribute whose runs hold a directory's index blocks.
        const AttributeWalkResult a = FindAttribute(record.view(), record.firstAttributeOffset(), 0xA0, rule);
        ASSERT_TRUE(a.found());
        RunList expected;
        for (const RunText& r : it.value())
            expected.append({r.start * spc, r.length});
        EXPECT_EQ(mft.attributeRuns(record, a.offset, 0, spc), expected) << it.key();
    }
}

TEST_P(RealVolume, FindInDirectory)
{
    int looked = 0;
    for (auto dir = expect.children.cbegin(); dir != expect.children.cend(); ++dir) {
        for (auto child = dir.value().cbegin(); child != dir.value().cend(); ++child) {
            // The result is a signed 64-bit number, so that -1 for "not found" cannot be mistaken
            // for a 32-bit record number.
            EXPECT_EQ(index.FindInDirectory(child.key(), dir.key(), {0, 0, spc}), int64_t(child.value()))
                << dir.key() << " " << qPrintable(child.key());
            ++looked;
        }
    }
    // Keeps the loops above from passing on a fixture with few or no child lines.
    EXPECT_GT(looked, 450);
    // Exact and case-sensitive; DOS names never match.
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("HELLO.TXT"), 5, {0, 0, spc}), -1);
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("upper.txt"), 5, {0, 0, spc}), -1);
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("LONGFI~1.TXT"), 5, {0, 0, spc}), -1);
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("deleted.txt"), expect.deleted.parent, {0, 0, spc}), -1);
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("hello.txt"), 0xFFFFFFFFu, {0, 0, spc}), -1);
}

TEST_P(RealVolume, EnumerationsVisitEveryChild)
{
    for (auto dir = expect.children.cbegin(); dir != expect.children.cend(); ++dir) {
        QSet<uint32_t> expected;
        // The root directory, record 5, lists itself as a child; the enumerations must not report
        // that entry.
        for (uint32_t record : dir.value())
            if (record != 5)
                expected.insert(record);
        QSet<uint32_t> root, blocks;
        // The visitor gets the depth passed in plus one: 7 comes back as 8 here, and 0 as 1 in the
        // walk of the blocks below.
        index.ForEachRootIndexEntry(dir.key(), {0, 0, spc}, 7, [&](uint32_t r, const VolumeLocation& at, int depth) {
            EXPECT_EQ(at.partitionStartSector, 0);
            EXPECT_EQ(at.sectorsPerCluster, spc);
            EXPECT_EQ(depth, 8);
            root.insert(r);
        });
        index.ForEachAllocationIndexEntry(dir.key(), {0, 0, spc}, 0, [&](uint32_t r, const VolumeLocation&, int depth) {
            EXPECT_EQ(depth, 1);
            EXPECT_GT(r, 20u);
            blocks.insert(r);
        });
        QSet<uint32_t> seen = root;
        seen.unite(blocks);
        if (dir.key() == 5) {
            // The root's system files (1-20) sit in index blocks, which skip them.
            for (uint32_t r : expected)
                if (r > 20)
                    EXPECT_TRUE(seen.contains(r)) << r;
            // The other direction: nothing may be seen that the directory does not list. Records
            // up to 20 may be seen or missing.
            EXPECT_TRUE(expected.contains(seen)) << "root";
        } else {
            EXPECT_EQ(seen, expected) << dir.key();
        }
    }
}

TEST_P(RealVolume, ExtensionRecordsGiveTheirNames)
{
    // The extension records of a file whose names spilled out of its base
    // record: their first attribute is a $FILE_NAME.
    int found = 0;
    const int64_t total = MftRecordCount(mft.MftRunList, mft.recordSize);
    // Records 0 to 15 belong to NTFS's own metadata files.
    for (uint32_t n = 16; n < total; ++n) {
        Record record;
        // The field at offset 32 names the base record of an extension record. In a base record it
        // is 0, so the file's own base record is not picked up.
        if (!mft.readRecord(n, record) || record.view().u32(32) != expect.extensionBase)
            continue;
        if (record.view().u32(record.firstAttributeOffset()) != AttributeType::FileName)
            continue;
        RecordFields entry;
        mft.ReadNameAndParent(n, entry);
        EXPECT_EQ(entry.parent, expect.extensionParent);
        EXPECT_TRUE(entry.name.startsWith(QLatin1Char('L')) && entry.name.endsWith(QStringLiteral("x.txt")))
            << qPrintable(entry.name);
        ++found;
    }
    EXPECT_GT(found, 0);
}

TEST_P(RealVolume, RecycleBinInformationFiles)
{
    const FileLine& v1 = expect.file(QStringLiteral("$Recycle.Bin/S-1-5-21-1000/$IABC123.txt"));
    const FileLine& v2 = expect.file(QStringLiteral("$Recycle.Bin/S-1-5-21-1000/$IXYZ789.docx"));
    const uint32_t bin = v1.parent;
    EXPECT_EQ(index.FindInDirectory(QStringLiteral("$IABC123.txt"), bin, {0, 0, spc}), int64_t(v1.record));

    EXPECT_EQ(mft.ReadRecycledPath(v1.record, QStringLiteral("$IABC123.txt")), QStringLiteral("plan.txt"));
    EXPECT_EQ(mft.ReadRecycledPath(v2.record, QStringLiteral("$IXYZ789.docx")), QStringLiteral("report.docx"));
    // Until here only the last part of the original path came back; the same records now give all
    // of it.
    mft.recycledPath = MftReader::RecycledPath::WholePath;
    EXPECT_EQ(mft.ReadRecycledPath(v1.record, QStringLiteral("$IABC123.txt")), QStringLiteral("C:\\docs\\2014\\plan.txt"));
    EXPECT_EQ(mft.ReadRecycledPath(v2.record, QStringLiteral("$IXYZ789.docx")),
              QStringLiteral("C:\\Users\\me\\Documents\\report.docx"));
    // The record is the same as above, so the empty answer comes from the lower-case i in the name
    // passed in.
    EXPECT_EQ(mft.ReadRecycledPath(v1.record, QStringLiteral("$iabc123.txt")), QString());
}

// With 512-byte sectors these are 1, 8 and 128 sectors per cluster. The size ends each test's
// name, as in FindInDirectory/4096.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, RealVolume, ::testing::Values(512, 4096, 65536),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
