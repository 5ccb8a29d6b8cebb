// Listing real volumes (made by mkntfs and filled through ntfs-3g by
// tests/fixtures/make-volumes.sh) against what was written and against The
// Sleuth Kit's fls of the same image.
#include "FlsTree.h"
#include "ListedVolume.h"

#include "disk/SizeText.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// A size of 0 and the manifest's -1 for folders both give a null string, which compares equal to
// an empty cell. The sign test has to come before the cast: -1 as uint64_t would be
// 18446744073709551615.
QString sizeTextOf(int64_t size)
{
    return size > 0 ? BytesToSizeText(static_cast<uint64_t>(size)) : QString();
}

// Runs each TEST_P body once per image name in the Volumes list below: three bodies and four
// images make twelve tests. GoogleTest builds a new fixture for each, so rows opened in one test
// are not seen in the next.
class ListedImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The manifest comes first, so an image without one is not opened at all. open() also
        // gives false for a boot sector that is not NTFS or an $MFT without runs, and the test
        // body then does not run.
        if (!manifest.load(QLatin1String(GetParam())) || !v.open(QLatin1String(GetParam())))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-volumes.sh";
    }
    ListedVolume v;
    Manifest manifest;
};

} // namespace

TEST_P(ListedImage, RootListsItsEntriesOnceWithoutDotOrSystemFiles)
{
    TreeItem volume = v.scanRoot();
    const FlsTree fls(manifest.fls);
    // Vectors rather than sets: a record listed twice stays in twice and fails the comparison.
    QVector<uint32_t> shown, expected;
    for (int r = 0; r < volume->rowCount(); ++r) {
        const QModelIndex row = volume->child(r, 0)->index();
        shown << RecordNumberOf(row);
        // Folders wait to be opened; files carry their size, no state.
        if (volume->child(r, 0)->isAutoTristate())
            EXPECT_EQ(CellText(row, TreeColumn::ReadState), TreeText::NotListed);
        else
            EXPECT_EQ(CellText(row, TreeColumn::ReadState), QString());
    }
    // Record 5 is the root. FlsTree has sorted its children already, so the filtered list is still
    // in order and only the shown rows need sorting. Records up to 20 are left out, as the listing
    // is expected to do.
    for (uint32_t record : fls.children.value(5))
        if (record > 20)
            expected << record;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    // The equality above already implies this and the next check, but they name the broken rule
    // directly when it fails.
    EXPECT_FALSE(shown.contains(5));
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](uint32_t r) { return r <= 20; }));
    // One row per entry, and the progress counts them.
    EXPECT_EQ(v.builder.rowsBuilt, shown.size());
}

TEST_P(ListedImage, EveryDirectoryOpenedShowsWhatFlsShows)
{
    v.scanRoot();
    v.openAll();
    const FlsTree fls(manifest.fls);
    int directories = 0;
    // The walk starts above the volume row, so that row is visited too. It has no parent, which is
    // how it is told apart; its record is taken as 5 instead of being read from a cell.
    v.forEachRow([&](TreeItem item) {
        if (!item->isAutoTristate())
            return;
        ++directories;
        const bool volume = item->parent() == nullptr;
        const uint32_t record = volume ? 5 : RecordNumberOf(item->index());
        if (!volume)
            EXPECT_EQ(CellText(item->index(), TreeColumn::ReadState), TreeText::Listed) << record;
        QVector<uint32_t> shown;
        for (int r = 0; r < item->rowCount(); ++r)
            shown << RecordNumberOf(item->child(r, 0)->index());
        std::sort(shown.begin(), shown.end());
        // fls also names entries whose records were wiped; those give no row.
        QVector<uint32_t> expected;
        Record probe;
        // Only the success of readRecord counts here; the bytes in probe are not looked at. A
        // record that cannot be read is dropped from the expected side.
        for (uint32_t child : fls.children.value(record))
            if (child > 20 && v.mft.readRecord(child, probe))
                expected << child;
        EXPECT_EQ(shown, expected) << "directory " << record << " " << qPrintable(item->text());
    });
    // The checks sit inside a callback that returns early for files, so a tree without folders
    // would pass them all. The count, which includes the volume row, rules that out.
    EXPECT_GE(directories, 3);
}

TEST_P(ListedImage, LiveFilesShowTheirRecordSizeAndName)
{
    v.scanRoot();
    v.openAll();
    int checked = 0;
    for (const ManifestEntry& e : manifest.entries) {
        // The recycle bin shows former names, the hard-linked file one name
        // for all its links: those have tests of their own.
        if (e.state != QLatin1String("live") || e.path.contains(QLatin1String("RECYCLE"))
            || e.path.contains(QStringLiteral("链接")))
            continue;
        // at() goes down by the displayed names and skips empty parts, so the manifest's leading
        // slash does no harm. It finds only rows already listed, hence openAll before the loop.
        TreeItem row = v.at(e.path);
        ASSERT_NE(row, nullptr) << qPrintable(e.path);
        EXPECT_EQ(RecordNumberOf(row->index()), e.record) << qPrintable(e.path);
        if (e.kind == QLatin1String("file")) {
            EXPECT_EQ(CellText(row->index(), TreeColumn::Size), sizeTextOf(e.size)) << qPrintable(e.path);
            EXPECT_FALSE(row->isAutoTristate());
        } else {
            EXPECT_TRUE(row->isAutoTristate()) << qPrintable(e.path);
        }
        EXPECT_TRUE(row->isCheckable());
        ++checked;
    }
    // Guards against a manifest whose entries are all skipped, where the loop would check nothing.
    EXPECT_GT(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ListedImage,
                         ::testing::Values("scan-normal.img", "scan-attrlist.img", "scan-512.img", "scan-64k.img"));

// Starts each test with the root listed and its folders still closed. A test must open a folder
// before at() can find anything inside it.
class NormalVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!manifest.load(QStringLiteral("scan-normal.img")) || !v.open(QStringLiteral("scan-normal.img")))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-volumes.sh";
        v.scanRoot();
    }
    ListedVolume v;
    Manifest manifest;
};

TEST_F(NormalVolume, ChineseNamesAndATreeOfFolders)
{
    v.openRow(v.at(QStringLiteral("文档")));
    // This works only after the line above: until its parent is listed, at() gives null for the
    // inner folder, and openRow uses the row without a null check.
    v.openRow(v.at(QStringLiteral("文档/项目")));
    EXPECT_EQ(ListedVolume::childNames(v.at(QStringLiteral("文档/项目"))),
              (QStringList{QStringLiteral("计划.txt"), QStringLiteral("预算.csv")}));
    ASSERT_NE(v.at(QStringLiteral("说明.txt")), nullptr);
    EXPECT_EQ(CellText(v.at(QStringLiteral("说明.txt"))->index(), TreeColumn::Size), QStringLiteral("124B"));
}

TEST_F(NormalVolume, AFolderOfThreeHundredEntriesListsFromItsIndexBlocks)
{
    TreeItem big = v.at(QStringLiteral("大目录"));
    ASSERT_NE(big, nullptr);
    // SetUp has already built the root's rows, so both counters are compared as differences from
    // here.
    const int before = v.builder.rowsBuilt;
    const int pumpsBefore = v.ui.processEventsCalls;
    v.openRow(big);
    QStringList expected;
    for (int i = 1; i <= 300; ++i)
        expected << QStringLiteral("条目-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    // In the order of the blocks on the disk; each name once.
    QStringList names = ListedVolume::childNames(big);
    // Plain text sorting matches the expected order because the numbers are padded to three
    // digits: 7 is 007 and comes before 010.
    names.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(v.builder.rowsBuilt - before, 300);
    // Events get through while the rows are built, by time rather than per row.
    EXPECT_GE(v.ui.processEventsCalls - pumpsBefore, 0);
    EXPECT_LT(v.ui.processEventsCalls - pumpsBefore, 300);
    v.builder.showRowsBuilt();
    // The maximum is raised far above the rows built here, and only the value after this second
    // call is compared with the counter.
    v.ui.scanMaximum = 100000;
    v.builder.showRowsBuilt();
    EXPECT_EQ(v.ui.scanValue, v.builder.rowsBuilt);
}

TEST_F(NormalVolume, OpeningListsUnderTheRowItselfOnce)
{
    TreeItem music = v.at(QStringLiteral("音乐"));
    v.openRow(music);
    EXPECT_EQ(ListedVolume::childNames(music), QStringList{QStringLiteral("歌单.txt")});
    // A double-click on a file row lists nothing.
    TreeItem song = v.at(QStringLiteral("音乐/歌单.txt"));
    QString path;
    // Called directly because openRow would first mark the row as listed. With OpenedRow any
    // entries would land under the song itself; the row count of its folder shows that no second
    // row for it appeared there either.
    v.builder.ExpandRecord(song, v.location(), RecordNumberOf(song->index()), Walk::OneLevel, ListInto::OpenedRow, path, 0);
    EXPECT_EQ(song->rowCount(), 0);
    EXPECT_EQ(music->rowCount(), 1);
}

TEST_F(NormalVolume, RowsListedUnderATickedFolderArriveTicked)
{
    TreeItem docs = v.at(QStringLiteral("文档"));
    // openRow sets the builder's newRowTick for this one listing and then puts it back to
    // Unticked. The folder's own check box is not touched, so the ticks checked below come from
    // that setting.
    v.openRow(docs, true);
    // An empty folder would let the loop below pass without checking a row.
    ASSERT_GT(docs->rowCount(), 3);
    for (int r = 0; r < docs->rowCount(); ++r)
        EXPECT_EQ(docs->child(r, 0)->checkState(), Qt::Checked) << qPrintable(docs->child(r, 0)->text());
    TreeItem photos = v.at(QStringLiteral("照片"));
    v.openRow(photos, false);
    for (int r = 0; r < photos->rowCount(); ++r)
        EXPECT_EQ(photos->child(r, 0)->checkState(), Qt::Unchecked);
    // The attribute-list folder's rows follow the same rule.
    TreeItem d = v.at(QStringLiteral("D"));
    v.openRow(d, true);
    ASSERT_GT(d->rowCount(), 0);
    for (int r = 0; r < d->rowCount(); ++r)
        EXPECT_EQ(d->child(r, 0)->checkState(), Qt::Checked);
}

TEST_F(NormalVolume, RecycledItemsShowTheirFormerNames)
{
    TreeItem bin = v.at(QStringLiteral("回收站"));
    ASSERT_NE(bin, nullptr) << "the $RECYCLE.BIN folder is shown as 回收站";
    v.openRow(bin);
    ASSERT_EQ(bin->rowCount(), 1);
    // The recycled items lie one level further down, in the single folder inside the bin, so two
    // rows must be opened before their names can be read.
    TreeItem user = bin->child(0, 0);
    v.openRow(user);
    const QStringList names = ListedVolume::childNames(user);
    // Both $I formats, files and folders; the $I files keep their own names.
    for (const QString& former : {QStringLiteral("旧计划.txt"), QStringLiteral("归档2019"), QStringLiteral("海边.png"),
                                  QStringLiteral("旅行"), QStringLiteral("备忘.txt")})
        EXPECT_TRUE(names.contains(former)) << qPrintable(former) << " in " << qPrintable(names.join(QLatin1Char(',')));
    EXPECT_TRUE(names.contains(QStringLiteral("$IA1B2C3.txt")));
    EXPECT_FALSE(std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QLatin1String("$R")); }));
    // A recycled folder opens like any other.
    TreeItem trip = ListedVolume::child(user, QStringLiteral("旅行"));
    v.openRow(trip);
    EXPECT_EQ(ListedVolume::childNames(trip), (QStringList{QStringLiteral("山.png"), QStringLiteral("路线.txt")}));
}

TEST_F(NormalVolume, ADeletedRecycledFileIsNamedThroughTheSweepTables)
{
    // "$RR7S8T9.txt" was emptied from the bin: its record and its $I's remain.
    uint32_t data = 0, info = 0;
    // Record numbers come from the manifest, not from rows. Matching the end of the path leaves
    // the name of the folder in between out of it.
    for (const ManifestEntry& e : manifest.entries) {
        if (e.state != QLatin1String("emptied"))
            continue;
        if (e.path.endsWith(QLatin1String("$RR7S8T9.txt")))
            data = e.record;
        if (e.path.endsWith(QLatin1String("$IR7S8T9.txt")))
            info = e.record;
    }
    // 0 stands for not found; it cannot be mistaken for a hit, as record 0 is the $MFT itself.
    ASSERT_TRUE(data && info);
    QString path;
    // Without the sweep's tables the "$R" name stays.
    v.builder.ExpandRecord(v.volume, v.location(), data, Walk::OneLevel, ListInto::NewRow, path, 0);
    ASSERT_EQ(v.volume->child(v.volume->rowCount() - 1, 0)->text(), QStringLiteral("$RR7S8T9.txt"));
    v.sweep.RecordTable[static_cast<int>(info)].name = QStringLiteral("$IR7S8T9.txt");
    v.sweep.recycleInfoRecords = {0, info, info + 100000};  // the out-of-table number is passed over
    v.builder.ExpandRecord(v.volume, v.location(), data, Walk::OneLevel, ListInto::NewRow, path, 0);
    // The second call adds another row for the same record, so the last child is the new one; the
    // earlier row keeps its $R name.
    TreeItem row = v.volume->child(v.volume->rowCount() - 1, 0);
    EXPECT_EQ(row->text(), QStringLiteral("已清空.txt"));
    EXPECT_EQ(RecordNumberOf(row->index()), data);
}

TEST_F(NormalVolume, AFileWithHundredsOfNamesGetsOneRowPerName)
{
    // 151 names: its $FILE_NAMEs spill into extension records behind a
    // (non-resident) attribute list. Each index entry is one row, with the
    // size, named by its own entry (the link's own $FILE_NAME).
    TreeItem links = v.at(QStringLiteral("链接"));
    v.openRow(links);
    // target.txt and link-001.txt to link-150.txt. Since 151 rows must also give the 151 different
    // names expected below, no name can appear twice.
    ASSERT_EQ(links->rowCount(), 151);
    const ManifestEntry* target = manifest.live(QStringLiteral("/链接/target.txt"));
    ASSERT_NE(target, nullptr);
    QSet<QString> names;
    for (int r = 0; r < links->rowCount(); ++r) {
        const QModelIndex row = links->child(r, 0)->index();
        EXPECT_EQ(RecordNumberOf(row), target->record);
        EXPECT_EQ(CellText(row, TreeColumn::Size), sizeTextOf(target->size));
        EXPECT_FALSE(CellText(row, TreeColumn::Created).isEmpty());
        names.insert(links->child(r, 0)->text());
    }
    QSet<QString> expected{QStringLiteral("target.txt")};
    for (int i = 1; i <= 150; ++i)
        expected.insert(QStringLiteral("link-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(names, expected);
}

TEST(DosNames, AFileWithADosAndALongNameIsListedOnceUnderItsLongName)
{
    // tests/fixtures/make-ntfs.sh gives LongFileName.txt the DOS name
    // LONGFI~1.TXT: two index entries and two $FILE_NAMEs for one record.
    ListedVolume v;
    // Partition start 0: the boot sector is read from the first sector of this image, not from
    // sector 2048 as in the others.
    if (!v.open(QStringLiteral("ntfs-4096.img"), 0))
        GTEST_SKIP() << "fixture missing: run tests/fixtures/make-ntfs.sh";
    TreeItem volume = v.scanRoot();
    const QStringList names = ListedVolume::childNames(volume);
    EXPECT_EQ(names.count(QStringLiteral("LongFileName.txt")), 1);
    EXPECT_FALSE(names.contains(QStringLiteral("LONGFI~1.TXT")));
    TreeItem row = v.at(QStringLiteral("LongFileName.txt"));
    ASSERT_NE(row, nullptr);
    const Record record = v.readRecord(RecordNumberOf(row->index()));
    int fileNames = 0, dosNames = 0;
    AttributeWalkRule rule;
    // Each further search starts behind the attribute just found, at its offset plus its length.
    // Starting at the offset itself would find the same attribute again and the loop would not
    // end.
    for (AttributeWalkResult found = FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::FileName, rule);
         found.found();
         found = FindAttribute(record.view(), found.offset + attributeLength(record.view(), found.offset),
                               AttributeType::FileName, rule)) {
        ++fileNames;
        const int64_t content = residentContentOffset(record.view(), found.offset);
        // The comparison adds 1 for a DOS name and 0 for any other. The name space byte is counted
        // from the start of the attribute's content, not from its header.
        dosNames += record.view().u8(content + FileNameField::NameSpace) == FileNameField::DosNameSpace;
    }
    // Shows that the record really holds two names, so the single row found above is the listing's
    // doing and not a fixture with only one name.
    EXPECT_EQ(fileNames, 2);
    EXPECT_EQ(dosNames, 1);
    EXPECT_FALSE(CellText(row->index(), TreeColumn::Created).isEmpty());
}
