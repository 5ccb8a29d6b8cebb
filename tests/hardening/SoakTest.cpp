// The soak: damaged copies of the fixture volumes through vexlo-cli. Each
// command (scan with --expand, size, copy) must end, exit normally, and write
// nothing but the copy, and that only inside the folder it was given. The
// damage is drawn from fixed seeds, so every run damages the same bytes.
#include "CliRun.h"
#include "DamagedVolume.h"

#include "support/Fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace vexlo::test {
namespace {

// damage is matched as text in applyDamage; a word that matches none of its branches leaves the
// volume as loaded, and the check on changes() in the test is there to catch that.
struct SoakCase {
    const char* image;
    const char* damage;
    unsigned seed;
};

// gtest finds this through the namespace of SoakCase when it prints a parameter; without it a
// failure would show the struct's raw bytes, which are mostly pointers.
std::ostream& operator<<(std::ostream& out, const SoakCase& c) { return out << c.image << ' ' << c.damage; }

// Under "everything" all the kinds run in turn and share one generator. Adding, removing or
// reordering a step that draws from it shifts the draws of each later step, so the existing seeds
// would then damage other bytes. The last three kinds take no generator, so the seed has no
// influence on them.
void applyDamage(DamagedVolume& volume, const QString& damage, unsigned seed)
{
    // The C++ standard fixes the sequence mt19937 gives for a seed, so the raw draws do not depend
    // on the platform's library.
    std::mt19937 rng(seed);
    const bool all = damage == QLatin1String("everything");
    if (all || damage == QLatin1String("mft-bytes"))
        volume.flipMftBytes(rng, all ? 200 : 400);
    if (all || damage == QLatin1String("index-bytes"))
        volume.flipIndexBytes(rng, 200);
    if (all || damage == QLatin1String("boot-bytes"))
        volume.flipBootBytes(rng, 6);
    if (all || damage == QLatin1String("runs-past-end"))
        volume.runsPastTheEnd(rng, 40);
    if (all || damage == QLatin1String("enormous-sizes"))
        volume.enormousSizes(rng, 20);
    if (all || damage == QLatin1String("parent-loops"))
        volume.parentLoops();
    if (all || damage == QLatin1String("hostile-names"))
        volume.hostileNames(12);
    if (all || damage == QLatin1String("recycle-paths"))
        volume.hostileRecyclePaths();
}

// What a folder tree holds: each entry's kind, size and time of change.
QMap<QString, QString> snapshot(const QString& root, const QString& skip)
{
    // Keyed by the path below root, so comparing two maps shows an entry that was added, removed
    // or changed.
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The added slash limits the skip to the folder and what lies in it: with skip ".../out",
        // a sibling ".../out2" is still recorded.
        if (path == skip || path.startsWith(skip + QLatin1Char('/')))
            continue;
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir() follows links and would report a link to a
        // folder as a folder. A folder's size is written as 0, as it depends on the file system;
        // its time of change still shows entries made or removed in it.
        entries.insert(path.mid(root.size()), QStringLiteral("%1 %2 %3")
                                                  .arg(info.isSymLink() ? QLatin1String("link")
                                                                        : info.isDir() ? QLatin1String("dir")
                                                                                       : QLatin1String("file"))
                                                  .arg(info.isDir() ? 0 : info.size())
                                                  .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

class Soak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(Soak, EveryCommandEndsNormallyAndWritesOnlyIntoItsFolder)
{
    const SoakCase c = GetParam();
    const QString source = fixturePath(QString::fromLatin1(c.image));
    // The skip is decided before anything is created, so a tree without the built images reports
    // these cases as skipped and not as failed.
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << c.image << " not built";

    // The sandbox: the image, a working folder and a home, sentinels, and
    // the copy's folder six levels down, so a name that climbs out of it
    // lands where the snapshot sees it.
    QTemporaryDir sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString root = sandbox.path();
    // From out, "../../../sentinel.txt" climbs past e and d into c and hits the sentinel, and six
    // climbs still land in root. The folder must exist before the snapshot, or creating it later
    // would change the time of e.
    const QString out = root + QStringLiteral("/a/b/c/d/e/out");
    for (const QString& dir : {out, root + QStringLiteral("/cwd"), root + QStringLiteral("/home")})
        ASSERT_TRUE(QDir().mkpath(dir));
    {
        // The inner block closes the file, which flushes "keep" to disk before the snapshot
        // records its size and time.
        QFile sentinel(root + QStringLiteral("/a/b/c/sentinel.txt"));
        ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
        sentinel.write("keep");
    }
    DamagedVolume volume;
    ASSERT_TRUE(volume.load(source));
    applyDamage(volume, QString::fromLatin1(c.damage), c.seed);
    EXPECT_GT(volume.changes(), 0) << "the damage found nothing to change";
    RecordProperty("changes", volume.changes());
    const QString image = root + QStringLiteral("/disk.img");
    ASSERT_TRUE(volume.save(image));

    // Taken once, after the last write by the test itself. Every command is compared with this
    // same state, so a stray write by scan is reported again for size and copy.
    const QMap<QString, QString> before = snapshot(root, out);
    const QList<QStringList> commands = {
        {QStringLiteral("-d"), image, QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--expand")},
        {QStringLiteral("-d"), image, QStringLiteral("size"), QStringLiteral("0")},
        {QStringLiteral("-d"), image, QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--to"), out},
    };
    for (const QStringList& args : commands) {
        // mid(2) drops "-d" and the temporary image path, leaving a trace such as "scan 0
        // --expand".
        SCOPED_TRACE(args.mid(2).join(QLatin1Char(' ')).toStdString());
        const CliRun run = runCli(args, root + QStringLiteral("/cwd"), root + QStringLiteral("/home"));
        // This one is an ASSERT because the exit status and code of a run that did not end mean
        // nothing; the checks after it are EXPECTs, so one failure does not hide the others.
        ASSERT_TRUE(run.finished) << "did not end within two minutes";
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.right(4000).toStdString();
        // 0, or 1 when files could not be written (or nothing was found).
        EXPECT_TRUE(run.code == 0 || run.code == 1) << "exit " << run.code << "\n" << run.err.right(4000).toStdString();
        // The text is searched as well as the exit code, since UBSan by default prints "runtime
        // error" and lets the program go on to a normal exit.
        EXPECT_FALSE(run.err.contains(QLatin1String("Sanitizer")) || run.err.contains(QLatin1String("runtime error")))
            << run.err.right(4000).toStdString();
        EXPECT_EQ(snapshot(root, out), before) << "something was written outside the copy's folder";
    }

    // The copy's own tree: no links, nothing that resolves outside it.
    const QString realOut = QFileInfo(out).canonicalFilePath();
    // Without FollowSymlinks the iterator lists a link as an entry but does not walk into it, and
    // the System filter also brings up links whose target is missing.
    QDirIterator it(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++copied;
        EXPECT_FALSE(it.fileInfo().isSymLink()) << path.toStdString();
        // canonicalFilePath() is empty for a missing target, so a dangling link fails here too.
        // Both sides are canonical because the temporary folder may itself be reached through a
        // link.
        EXPECT_TRUE(it.fileInfo().canonicalFilePath().startsWith(realOut + QLatin1Char('/'))) << path.toStdString();
    }
    // Recorded but not required to be above 0: a volume may be damaged so far that nothing can be
    // copied, which is also why exit code 1 is accepted.
    RecordProperty("copied", copied);
}

// Each row has its own seed. The seed is part of the test's name, so two rows with the same image
// and damage stay distinct.
const SoakCase kCases[] = {
    {"scan-normal.img", "mft-bytes", 1},      {"scan-normal.img", "mft-bytes", 2},
    {"scan-normal.img", "index-bytes", 3},    {"scan-normal.img", "boot-bytes", 4},
    {"scan-normal.img", "boot-bytes", 5},     {"scan-normal.img", "runs-past-end", 6},
    {"scan-normal.img", "enormous-sizes", 7}, {"scan-normal.img", "parent-loops", 8},
    {"scan-normal.img", "hostile-names", 9},  {"scan-normal.img", "recycle-paths", 10},
    {"scan-normal.img", "everything", 11},    {"scan-normal.img", "everything", 12},
    {"output-4k.img", "mft-bytes", 21},       {"output-4k.img", "index-bytes", 22},
    {"output-4k.img", "boot-bytes", 23},      {"output-4k.img", "runs-past-end", 24},
    {"output-4k.img", "enormous-sizes", 25},  {"output-4k.img", "parent-loops", 26},
    {"output-4k.img", "hostile-names", 27},   {"output-4k.img", "recycle-paths", 28},
    {"output-4k.img", "everything", 29},      {"scan-attrlist.img", "mft-bytes", 31},
    {"scan-attrlist.img", "runs-past-end", 32}, {"scan-attrlist.img", "enormous-sizes", 33},
    {"scan-attrlist.img", "parent-loops", 34}, {"scan-attrlist.img", "everything", 35},
    {"scan-512.img", "mft-bytes", 41},        {"scan-512.img", "index-bytes", 42},
    {"scan-512.img", "hostile-names", 43},    {"scan-512.img", "everything", 44},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, Soak, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoakCase>& info) {
                             // The first row becomes "scan_normal_img_mft_bytes_1". gtest accepts
                             // only letters, digits and underscores here and needs the names to be
                             // unique.
                             std::string name = std::string(info.param.image) + "_" + info.param.damage + "_"
                                 + std::to_string(info.param.seed);
                             // The cast matters because isalnum is undefined for a negative char.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace vexlo::test
