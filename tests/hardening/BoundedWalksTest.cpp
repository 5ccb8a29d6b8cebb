// Hostile volumes made from a real one (tests/fixtures/make-bounds.sh) by
// byte surgery that no tool can do: a record 0 that claims 2^32 records,
// folders whose index names their child twice (forty levels deep), an index
// whose runs name the same blocks forty times. Each goes through scan
// --expand, size, copy and load under the sanitizers, with a bound on time
// and memory, and is held against the same commands on the undamaged volume.
#include "CliRun.h"
#include "DamagedVolume.h"

#include "engine/RecoverySession.h"
#include "support/RecordingUi.h"
#include "support/TreeItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

const QString kImage = QStringLiteral("bounds.img");
// Far above what these commands need on a 64 MiB volume with the
// sanitizers (a few hundred MiB), far below what an unbounded walk takes.
constexpr qint64 kMemoryBoundKiB = 1536 * 1024;
constexpr int kTimeBoundSeconds = 120;

enum class Damage { None, ClaimedRecords, ChildNamedTwice, EntryRepeated, IndexRunsRepeated, MftRunOffTheDrive };

struct BoundsCase {
    const char* name;
    Damage damage;
};

std::ostream& operator<<(std::ostream& out, const BoundsCase& c) { return out << c.name; }

// What the four commands left: the tree's paths, the size line, the files
// copied, the tree loaded back from the record.
struct Outcome {
    QStringList scanPaths;
    QString sizeLine;
    QStringList copied;
    QStringList loadPaths;
};

QStringList pathsOf(const QString& treeText)
{
    QStringList paths;
    for (const QString& line : treeText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        paths << line.section(QLatin1Char('\t'), 0, 0);
    return paths;
}

QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    return files;
}

bool makeImage(Damage damage, const QString& path, QString* why)
{
    DamagedVolume volume;
    if (!volume.load(fixturePath(kImage))) {
        *why = QStringLiteral("cannot read the fixture");
        return false;
    }
    bool done = true;
    switch (damage) {
    case Damage::None:
        break;
    case Damage::ClaimedRecords:
        // 2^32 records (4 TiB of $MFT) on a disk of 1 GiB.
        done = volume.claimRecords(uint64_t(1) << 32);
        volume.growTo(int64_t(1) << 30);
        break;
    case Damage::ChildNamedTwice:
        done = volume.nameChildTwice(false) == 40;
        break;
    case Damage::EntryRepeated:
        done = volume.nameChildTwice(true) == 40;
        break;
    case Damage::IndexRunsRepeated:
        // As often as the folder's record has room for (a run of a byte of
        // length and a byte of offset 0 is 3 bytes).
        done = volume.repeatIndexRuns(QStringLiteral("wide"), 40);
        break;
    case Damage::MftRunOffTheDrive:
        done = volume.mftRunPastTheEnd(64);
        break;
    }
    if (!done) {
        *why = QStringLiteral("the surgery found nothing to change");
        return false;
    }
    return volume.save(path);
}

// Runs the four commands on `image` in `sandbox`; every one must end
// normally within the bounds.
Outcome runCommands(const QString& image, const QString& sandbox)
{
    Outcome outcome;
    const QString home = sandbox + QStringLiteral("/home"), out = sandbox + QStringLiteral("/out");
    const QString record = sandbox + QStringLiteral("/home/bounds.dscn");
    QDir().mkpath(home);
    QDir().mkpath(out);
    auto run = [&](const QStringList& args) {
        SCOPED_TRACE(args.mid(2).join(QLatin1Char(' ')).toStdString());
        const CliRun r = runCli(args, home, home, true, kTimeBoundSeconds);
        EXPECT_TRUE(r.finished) << "did not end within " << kTimeBoundSeconds << " s";
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.right(4000).toStdString();
        EXPECT_EQ(r.code, 0) << r.err.right(4000).toStdString();
        EXPECT_LT(r.peakKiB, kMemoryBoundKiB);
        return r;
    };
    const QString d = QStringLiteral("-d");
    outcome.scanPaths = pathsOf(run({d, image, QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--expand"),
                                     QStringLiteral("--save"), record})
                                    .out);
    outcome.sizeLine = run({d, image, QStringLiteral("size"), QStringLiteral("0")}).out.trimmed();
    run({d, image, QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--to"), out});
    outcome.copied = filesUnder(out);
    outcome.loadPaths =
        pathsOf(run({d, image, QStringLiteral("load"), record, QStringLiteral("--expand")}).out);
    return outcome;
}

const Outcome& undamaged()
{
    static const Outcome outcome = [] {
        QTemporaryDir sandbox;
        QString why;
        const QString image = sandbox.path() + QStringLiteral("/disk.img");
        EXPECT_TRUE(makeImage(Damage::None, image, &why)) << why.toStdString();
        return runCommands(image, sandbox.path());
    }();
    return outcome;
}

// "计算完毕,选中的文件大小：SIZE 文件个数:COUNT" split into size and count.
QPair<QString, int> sizeAndCount(const QString& line)
{
    const QString size = line.section(QStringLiteral("大小："), 1).section(QLatin1Char(' '), 0, 0);
    return {size, line.section(QStringLiteral("文件个数:"), 1).toInt()};
}

// What two lists of paths do not share ("-" only in the first, "+" only in
// the second), so a failure shows the few paths that differ; empty when
// they hold the same paths the same number of times.
std::string difference(const QStringList& expected, const QStringList& got)
{
    QStringList left = expected, right = got, lines;
    for (const QString& p : got)
        if (left.removeOne(p))
            right.removeOne(p);
    for (const QString& p : left.mid(0, 20))
        lines << QStringLiteral("- ") + p;
    for (const QString& p : right.mid(0, 20))
        lines << QStringLiteral("+ ") + p;
    return lines.join(QLatin1Char('\n')).toStdString();
}

int countOf(const QStringList& list, const QString& item) { return int(std::count(list.begin(), list.end(), item)); }

class BoundedWalks : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BoundedWalks, EveryCommandEndsWithinItsBoundsAndLosesNothingThatIsThere)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "bounds.img not built (tests/fixtures/make-bounds.sh)";
    const BoundsCase c = GetParam();
    QTemporaryDir sandbox;
    QString why;
    const QString image = sandbox.path() + QStringLiteral("/disk.img");
    ASSERT_TRUE(makeImage(c.damage, image, &why)) << why.toStdString();

    const Outcome& clean = undamaged();
    ASSERT_FALSE(clean.scanPaths.isEmpty());
    const Outcome got = runCommands(image, sandbox.path());
    const QPair<QString, int> cleanSize = sizeAndCount(clean.sizeLine), size = sizeAndCount(got.sizeLine);
    const QString copyRoot = clean.copied.value(0);  // the volume's folder

    switch (c.damage) {
    case Damage::None:
        break;
    case Damage::ClaimedRecords:
        // The claim changes nothing that is there.
        EXPECT_EQ(difference(clean.scanPaths, got.scanPaths), "");
        EXPECT_EQ(got.sizeLine, clean.sizeLine);
        EXPECT_EQ(difference(clean.copied, got.copied), "");
        break;
    case Damage::ChildNamedTwice:
    case Damage::EntryRepeated: {
        // Each folder is walked once. The empty "b" files that no index
        // entry names any more still name their folder: found by that,
        // everything is there once.
        EXPECT_EQ(size.first, cleanSize.first);
        EXPECT_EQ(size.second, cleanSize.second);
        EXPECT_EQ(difference(clean.copied, got.copied), "");
        const QString deepest = got.copied.filter(QStringLiteral("/f.txt")).value(0);
        EXPECT_EQ(got.copied.filter(QStringLiteral("/f.txt")).size(), 41);
        EXPECT_FALSE(deepest.isEmpty());
        // Two alike entries make one row; two names of the folder make two
        // rows, of which only the first is opened.
        const QString level = copyRoot.mid(1) + QStringLiteral("/nest/a");
        if (c.damage == Damage::EntryRepeated) {
            EXPECT_EQ(countOf(got.scanPaths, level + QStringLiteral("/a")), 1);
            EXPECT_EQ(QSet<QString>(got.scanPaths.begin(), got.scanPaths.end()).size(), got.scanPaths.size());
        }
        EXPECT_LT(got.scanPaths.size(), clean.scanPaths.size() + 200);
        break;
    }
    case Damage::MftRunOffTheDrive:
        // The records that are there are all listed, and the record the scan
        // saved loads (the last check below).
        EXPECT_EQ(difference(clean.scanPaths, got.scanPaths), "");
        EXPECT_EQ(difference(clean.copied, got.copied), "");
        EXPECT_FALSE(got.loadPaths.isEmpty());
        break;
    case Damage::IndexRunsRepeated:
        // Every file of the folder once: no duplicate rows, no false failures.
        EXPECT_EQ(difference(clean.scanPaths, got.scanPaths), "");
        EXPECT_EQ(got.sizeLine, clean.sizeLine);
        EXPECT_EQ(difference(clean.copied, got.copied), "");
        EXPECT_EQ(got.scanPaths.filter(QStringLiteral("/wide/w")).size(), 2000);
        break;
    }
    EXPECT_EQ(difference(got.scanPaths, got.loadPaths), "");
}

const BoundsCase kCases[] = {
    {"undamaged", Damage::None},
    {"record0_claims_2_32_records", Damage::ClaimedRecords},
    {"forty_folders_name_their_child_twice", Damage::ChildNamedTwice},
    {"forty_folders_list_their_child_twice_alike", Damage::EntryRepeated},
    {"index_runs_name_every_block_forty_times", Damage::IndexRunsRepeated},
    {"mft_run_off_the_drive", Damage::MftRunOffTheDrive},
};

INSTANTIATE_TEST_SUITE_P(Images, BoundedWalks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

// In the process: the sweep's table holds what the volume holds, not what
// record 0 claims or what the drive could hold.
TEST(BoundedTables, ARecordZeroClaimingBillionsOfRecordsGetsATableOfTheRecordsFound)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "bounds.img not built (tests/fixtures/make-bounds.sh)";
    QTemporaryDir sandbox;
    QString why;
    const QString image = sandbox.path() + QStringLiteral("/disk.img");
    ASSERT_TRUE(makeImage(Damage::ClaimedRecords, image, &why)) << why.toStdString();

    RecordingUi ui;
    RecoverySession session(ui);
    TestTreeModel model{session.tree()};
    session.drives().setPaths({image});
    session.on_ReloadButton_released();
    session.on_listWidget_doubleClicked(0);
    const PerRecordTable& table = session.sweepTables().RecordTable;
    // About 2,200 records are in use; the drive could hold 2^20.
    EXPECT_GT(table.size(), 2000);
    EXPECT_LT(table.size(), 4096);
    EXPECT_LT(table.entriesHeld(), int64_t(1) << 18);
    EXPECT_EQ(model.rowCount(), 3);  // the volume and the sweep's two rows
}

} // namespace
} // namespace vexlo::test
