// Folders nested deeper than any walk enters (deep.img, made by
// tests/fixtures/make-deep.sh: deep/d/.../d, 270 levels, a file "f.txt" at
// each). The listing reaches every level; the copy writes every level it
// enters and names the one folder it does not enter, with its reason, so
// that nothing below it is lost silently.
#include "CliRun.h"

#include "tree/TreeBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

const QString kImage = QStringLiteral("deep.img");
constexpr int kLevels = 270;
const QString kTooDeep = QStringLiteral("文件夹层级过深，未进入");

// The number of folders in a path "deep/d/d/…" (its level below the root).
int levelOf(const QString& path)
{
    const int from = path.indexOf(QStringLiteral("deep"));
    return from < 0 ? -1 : path.mid(from).count(QLatin1Char('/')) + 1;
}

class DeepFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "deep.img not built (tests/fixtures/make-deep.sh)";
        ASSERT_TRUE(sandbox.isValid());
        home = sandbox.path() + QStringLiteral("/home");
        QDir().mkpath(home);
    }
    CliRun run(const QStringList& args)
    {
        return runCli(QStringList{QStringLiteral("-d"), fixturePath(kImage)} + args, home, home, true);
    }
    QTemporaryDir sandbox;
    QString home;
};

} // namespace

TEST_F(DeepFolders, TheCopyNamesTheFolderItDoesNotEnterAndWritesEveryLevelAboveIt)
{
    const QString out = sandbox.path() + QStringLiteral("/out");
    const CliRun r = run({QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--to"), out});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.status, QProcess::NormalExit) << r.err.right(4000).toStdString();
    // A folder not written is a failure: exit 1, one line on stderr.
    EXPECT_EQ(r.code, 1) << r.err.right(4000).toStdString();
    const QStringList named = r.err.split(QLatin1Char('\n')).filter(kTooDeep);
    ASSERT_EQ(named.size(), 1) << r.err.right(4000).toStdString();
    const QString folder = named.first().section(QStringLiteral(": "), 3, 3);
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/d"))) << folder.toStdString();
    const int cut = levelOf(folder);
    EXPECT_GT(cut, TreeBuilder::kMaxDepth);
    EXPECT_LE(cut, kLevels);

    // Every level above the named folder is written whole, its file with it;
    // nothing of the folder itself or below it.
    QVector<int> levels;
    QDirIterator it(out, {QStringLiteral("f.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const int level = levelOf(file.section(QLatin1Char('/'), 0, -2));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("level %1\n").arg(level));
        levels << level;
    }
    std::sort(levels.begin(), levels.end());
    ASSERT_EQ(levels.size(), cut - 1);
    for (int i = 0; i < levels.size(); ++i)
        EXPECT_EQ(levels.at(i), i + 1);
}

TEST_F(DeepFolders, TheListingReachesEveryLevel)
{
    const CliRun r = run({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--expand")});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.code, 0) << r.err.right(4000).toStdString();
    int deepest = 0;
    for (const QString& line : r.out.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 0, 0).endsWith(QStringLiteral("/f.txt")))
            deepest = std::max(deepest, levelOf(line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('/'), 0, -2)));
    EXPECT_EQ(deepest, kLevels);
}

} // namespace vexlo::test
