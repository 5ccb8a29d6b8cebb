// Listing with bytes changed in memory: known and rejected times, size
// fields, low record numbers, zero lengths, the depth limit and a directory
// cycle. The volume is the real scan-normal.img; only the changed bytes differ.
#include "ListedVolume.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

class DamagedVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!manifest.load(QStringLiteral("scan-normal.img")) || !v.open(QStringLiteral("scan-normal.img")))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-volumes.sh";
    }
    uint32_t record(const QString& path) const
    {
        const ManifestEntry* e = manifest.live(path);
        return e ? e->record : 0;
    }
    // Offset in record N of the attribute of `type` (the first one).
    int64_t attribute(uint32_t N, uint32_t type)
    {
        const Record r = v.readRecord(N);
        AttributeWalkRule rule;
        const AttributeWalkResult found = FindAttribute(r.view(), r.firstAttributeOffset(), type, rule);
        return found.found() ? found.offset : -1;
    }
    int64_t fileNameContent(uint32_t N)
    {
        const Record r = v.readRecord(N);
        return residentContentOffset(r.view(), attribute(N, AttributeType::FileName));
    }
    void patch64(int64_t at, uint64_t value)
    {
        v.drive->patch32(at, static_cast<uint32_t>(value));
        v.drive->patch32(at + 4, static_cast<uint32_t>(value >> 32));
    }
    QString cell(const QString& path, TreeColumn column) { return CellText(v.at(path)->index(), column); }
    // The first INDX block of directory N that holds `name`: the byte offset
    // of that entry on the drive.
    int64_t indexBlockEntry(uint32_t N, const QString& name)
    {
        const Record r = v.readRecord(N);
        const RunList runs = v.mft.attributeRuns(r, attribute(N, AttributeType::IndexAllocation), 2048, v.spc);
        const QByteArray needle(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
        for (const vexlo::Run& run : runs) {
            QByteArray bytes(static_cast<int>(run.count * v.spc * 512), '\0');
            v.disk.read(run.startSector * 512, reinterpret_cast<uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()));
            const int at = bytes.indexOf(needle);
            if (at >= 0)
                return run.startSector * 512 + at - 82;
        }
        return -1;
    }
    ListedVolume v;
    Manifest manifest;
};

// 100-ns units since 1601 of a UTC time.
uint64_t fileTime(const QDateTime& utc, int hundredNs)
{
    return static_cast<uint64_t>(utc.toSecsSinceEpoch() + 11644473600LL) * 10000000ULL + hundredNs;
}

} // namespace

TEST_F(DamagedVolume, TimesComeFromTheFileNameOnAClockEightHoursLessADropAfterUtc)
{
    const uint32_t N = record(QStringLiteral("/说明.txt"));
    const int64_t content = fileNameContent(N);
    ASSERT_GT(content, 0);
    const QDateTime at(QDate(2015, 3, 7), QTime(1, 5, 30), Qt::UTC);
    patch64(v.recordByte(N, content + 8), fileTime(at, 5000000));    // 01:05:30.5
    patch64(v.recordByte(N, content + 32), fileTime(at, 2000000));   // 01:05:30.2
    v.scanRoot();
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), TreeColumn::Created), QStringLiteral("2015年3月7日"));
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), TreeColumn::LastAccess), QStringLiteral("2015/3/7 9:5:29"));
}

TEST_F(DamagedVolume, ATimeTheConversionRejectsLeavesEmptyTextsAndTheRow)
{
    const uint32_t N = record(QStringLiteral("/说明.txt"));
    const int64_t content = fileNameContent(N);
    patch64(v.recordByte(N, content + 8), 0x7FFFFFFFFFFFFFFFULL);   // past 2^63 once shifted
    patch64(v.recordByte(N, content + 32), 0xFFFFFFFFFFFFFFFFULL);  // the sum does not fit
    v.scanRoot();
    TreeItem row = v.at(QStringLiteral("说明.txt"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), TreeColumn::Created), QString());
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), TreeColumn::LastAccess), QString());
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), TreeColumn::Size), QStringLiteral("124B"));
}

TEST_F(DamagedVolume, TimesMatchTheSleuthKitsFileNameTimes)
{
    v.scanRoot();
    for (const QString& path : {QStringLiteral("/readme.txt"), QStringLiteral("/D"), QStringLiteral("/碎片文件.bin")}) {
        QProcess istat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        istat.setProcessEnvironment(env);
        istat.start(QStringLiteral("istat"), {QStringLiteral("-o"), QStringLiteral("2048"), v.imagePath,
                                              QString::number(record(path))});
        if (!istat.waitForFinished(60000) || istat.exitCode() != 0)
            GTEST_SKIP() << "istat (The Sleuth Kit) is not available";
        const QString out = QString::fromUtf8(istat.readAllStandardOutput());
        const QString section = out.mid(out.indexOf(QLatin1String("$FILE_NAME Attribute Values:")));
        auto expected = [&](const QString& label, bool date) {
            const QRegularExpression re(label + QStringLiteral(":\\s+(\\d+-\\d+-\\d+ \\d+:\\d+:\\d+)\\.(\\d{9})"));
            const QRegularExpressionMatch m = re.match(section);
            EXPECT_TRUE(m.hasMatch()) << qPrintable(label);
            const QDateTime utc = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QDateTime base(utc.date(), utc.time(), Qt::UTC);
            // 287995800403 units of 100 ns: 28799 s and 5800403 units.
            const qint64 units = m.captured(2).toLongLong() / 100 + 5800403;
            const QDateTime shown = base.addSecs(28799 + units / 10000000);
            return date ? shown.toString(QStringLiteral("yyyy年M月d日")) : shown.toString(QStringLiteral("yyyy/M/d H:m:s"));
        };
        EXPECT_EQ(CellText(v.at(path)->index(), TreeColumn::Created), expected(QStringLiteral("Created"), true))
            << qPrintable(path);
        EXPECT_EQ(CellText(v.at(path)->index(), TreeColumn::LastAccess), expected(QStringLiteral("Accessed"), false))
            << qPrintable(path);
    }
}

TEST_F(DamagedVolume, SizeFieldsAsTheRowBuilderReadsThem)
{
    // Resident: only the low two bytes of the content length (65600 -> 64).
    const uint32_t readme = record(QStringLiteral("/readme.txt"));
    v.drive->patch32(v.recordByte(readme, attribute(readme, AttributeType::Data) + 16), 65600);
    // Non-resident of 0 bytes: an empty column, still a file row.
    const uint32_t notes = record(QStringLiteral("/说明.txt"));
    v.scanRoot();
    EXPECT_EQ(cell(QStringLiteral("readme.txt"), TreeColumn::Size), QStringLiteral("64B"));
    const uint32_t big = record(QStringLiteral("/碎片文件.bin"));
    Q_UNUSED(notes);
    TreeItem docs = v.at(QStringLiteral("照片"));
    const uint32_t picture = record(QStringLiteral("/照片/风景.png"));
    const int64_t data = attribute(picture, AttributeType::Data);
    ASSERT_NE(v.readRecord(picture).view().u8(data + 8), 0) << "the picture's data is non-resident";
    patch64(v.recordByte(picture, data + 48), 0);
    v.openRow(docs);
    TreeItem row = ListedVolume::child(docs, QStringLiteral("风景.png"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(CellText(row->index(), TreeColumn::Size), QString());
    EXPECT_TRUE(row->isCheckable());
    EXPECT_FALSE(row->isAutoTristate());
    EXPECT_GT(big, 0u);
}

TEST_F(DamagedVolume, LowRecordNumbersShowFromAnIndexRootButNotFromIndexBlocks)
{
    // 音乐 holds one entry, in its index root.
    const uint32_t music = record(QStringLiteral("/音乐"));
    const int64_t song = v.findInRecord(music, QStringLiteral("歌单.txt"));
    ASSERT_GT(song, 82);
    struct Case { uint32_t record; QStringList names; };
    for (const Case& c : {Case{9, {QStringLiteral("$Secure")}}, Case{5, {}}}) {
        v.drive->patch32(v.recordByte(music, song - 82), c.record);
        v.model->tree().reset();
        v.scanRoot();
        TreeItem row = v.at(QStringLiteral("音乐"));
        v.openRow(row);
        EXPECT_EQ(ListedVolume::childNames(row), c.names) << c.record;
    }
    // The same number in an index block is a system file: left out.
    const uint32_t big = record(QStringLiteral("/大目录"));
    const int64_t entry = indexBlockEntry(big, QStringLiteral("条目-001.txt"));
    ASSERT_GT(entry, 0);
    v.drive->patch32(entry, 9);
    TreeItem bigRow = v.at(QStringLiteral("大目录"));
    v.openRow(bigRow);
    EXPECT_EQ(bigRow->rowCount(), 299);
    EXPECT_FALSE(ListedVolume::childNames(bigRow).contains(QStringLiteral("$Secure")));
}

TEST_F(DamagedVolume, ZeroLengthsEndEveryWalk)
{
    // $STANDARD_INFORMATION of 说明.txt of length 0: no name, no size, a row.
    const uint32_t notes = record(QStringLiteral("/说明.txt"));
    const Record r = v.readRecord(notes);
    v.drive->patch32(v.recordByte(notes, r.firstAttributeOffset() + 4), 0);
    // An index-root entry of length 0 in 文档/项目, and an INDX entry of
    // length 0 in 大目录 with an end value far past the block.
    const uint32_t project = record(QStringLiteral("/文档/项目"));
    const int64_t plan = v.findInRecord(project, QStringLiteral("计划.txt"));
    v.drive->patch(v.recordByte(project, plan - 82 + 8), QByteArray(2, '\0'));
    const uint32_t big = record(QStringLiteral("/大目录"));
    const int64_t entry = indexBlockEntry(big, QStringLiteral("条目-002.txt"));
    v.drive->patch(entry + 8, QByteArray(2, '\0'));
    v.drive->patch32(entry - (entry % 4096) + 28, 0xFFFFFFFF);

    v.scanRoot();
    v.openAll();
    bool found = false;
    for (int r2 = 0; r2 < v.volume->rowCount(); ++r2) {
        const QModelIndex row = v.volume->child(r2, 0)->index();
        if (RecordNumberOf(row) == notes) {
            found = true;
            EXPECT_EQ(v.volume->child(r2, 0)->text(), QString());
            EXPECT_EQ(CellText(row, TreeColumn::Size), QString());
            EXPECT_EQ(CellText(row, TreeColumn::Created), QString());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_LE(v.at(QStringLiteral("文档/项目"))->rowCount(), 1);
    EXPECT_LT(v.at(QStringLiteral("大目录"))->rowCount(), 300);
}

TEST_F(DamagedVolume, TheDepthLimit)
{
    TreeItem volume = v.scanRoot();
    const uint32_t readme = record(QStringLiteral("/readme.txt"));
    const uint32_t docs = record(QStringLiteral("/文档"));
    QString path;
    const int limit = TreeBuilder::kMaxDepth;
    int rows = volume->rowCount();
    // Files are never cut off, whatever the depth.
    v.builder.ExpandRecord(volume, v.location(), readme, Walk::OneLevel, ListInto::NewRow, path, limit);
    EXPECT_EQ(volume->rowCount(), ++rows);
    v.builder.ExpandRecord(volume, v.location(), readme, Walk::OneLevel, ListInto::NewRow, path, limit + 1);
    EXPECT_EQ(volume->rowCount(), ++rows);
    // A directory past the limit is not entered: its row stays, not listed,
    // to be opened by itself.
    v.builder.ExpandRecord(volume, v.location(), docs, Walk::WholeSubtree, ListInto::NewRow, path, limit + 1);
    ASSERT_EQ(volume->rowCount(), ++rows);
    TreeItem cut = volume->child(rows - 1, 0);
    EXPECT_EQ(cut->text(), QStringLiteral("文档"));
    EXPECT_EQ(cut->rowCount(), 0);
    EXPECT_EQ(CellText(cut->index(), TreeColumn::ReadState), TreeText::NotListed);
    // One at the limit is entered: its files are listed, its folder 项目
    // (one deeper) is the row that is not entered.
    v.builder.ExpandRecord(volume, v.location(), docs, Walk::WholeSubtree, ListInto::NewRow, path, limit);
    ASSERT_EQ(volume->rowCount(), ++rows);
    TreeItem listed = volume->child(rows - 1, 0);
    EXPECT_GT(listed->rowCount(), 3);
    TreeItem project = ListedVolume::child(listed, QStringLiteral("项目"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->rowCount(), 0);
    EXPECT_EQ(CellText(project->index(), TreeColumn::ReadState), TreeText::NotListed);
    v.openRow(project);
    EXPECT_GT(project->rowCount(), 0);
}

TEST_F(DamagedVolume, ADirectoryCycleEndsWhereItComesBackToAFolderOfTheWalk)
{
    // 文档/项目's entry 计划.txt is pointed at 文档 itself.
    const uint32_t docs = record(QStringLiteral("/文档"));
    const uint32_t project = record(QStringLiteral("/文档/项目"));
    const int64_t plan = v.findInRecord(project, QStringLiteral("计划.txt"));
    ASSERT_GT(plan, 82);
    v.drive->patch32(v.recordByte(project, plan - 82), docs);
    TreeItem volume = v.scanRoot();
    QString path;
    v.builder.ExpandRecord(volume, v.location(), docs, Walk::WholeSubtree, ListInto::NewRow, path, 0);
    int depth = 0;
    for (TreeItem item = volume->child(volume->rowCount() - 1, 0); item;
         item = ListedVolume::child(ListedVolume::child(item, QStringLiteral("项目")), QStringLiteral("文档")))
        ++depth;
    // Each folder is entered once per walk: 文档 once, and 项目's entry
    // that names it again is not walked.
    EXPECT_EQ(depth, 1);
    TreeItem docsRow = volume->child(volume->rowCount() - 1, 0);
    ASSERT_NE(ListedVolume::child(docsRow, QStringLiteral("项目")), nullptr);
    EXPECT_EQ(ListedVolume::child(ListedVolume::child(docsRow, QStringLiteral("项目")), QStringLiteral("文档")), nullptr);
}
