// vexlo-cli scan ROW [--expand]: the tree as lines, escaped paths, the
// folders opened, progress only on a terminal, and the usage errors.
#include "tests/cli/CliRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using vexlo::test::cliPath;
using vexlo::test::CliRun;
using vexlo::test::RunCli;
using vexlo::test::fixturePath;

namespace {

struct ScanRun {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

ScanRun scan(const QStringList& args)
{
    const CliRun cli = RunCli(args);
    ScanRun run;
    run.exitCode = cli.exitCode;
    run.lines = cli.out.split('\n');
    if (!run.lines.isEmpty() && run.lines.last().isEmpty())
        run.lines.removeLast();
    run.err = cli.err;
    return run;
}

// The line of `path`, split into PATH and c1..c9; empty when there is none.
QStringList lineOf(const ScanRun& run, const QString& path)
{
    for (const QString& line : run.lines)
        if (line.section('\t', 0, 0) == path)
            return line.split('\t');
    return {};
}

#define NEED_IMAGE(name) \
    if (!QFile::exists(fixturePath(name))) \
    GTEST_SKIP() << name << " not built"

TEST(ScanCommand, PrintsEveryRowWithItsNineColumnsAndEscapedPaths)
{
    NEED_IMAGE("cli-names.img");
    const ScanRun run = scan({"-d", fixturePath("cli-names.img"), "scan", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_FALSE(run.lines.isEmpty());
    for (const QString& line : run.lines)
        EXPECT_EQ(line.count('\t'), 9) << line.toStdString();

    const QStringList volume = run.lines.first().split('\t');
    const QString v = volume.at(0);
    EXPECT_EQ(volume.mid(1), QStringList({"", "", "NTFS", "2048", "32", "", "8", "删", ""}));
    EXPECT_EQ(lineOf(run, v + "/100%25.txt").value(1), "8B");
    EXPECT_FALSE(lineOf(run, v + "/tab%09here.txt").isEmpty());
    EXPECT_FALSE(lineOf(run, v + "/new%0Aline.txt").isEmpty());
    const QStringList deleted = lineOf(run, "删除过的文件/a%2Fslash.txt");
    ASSERT_EQ(deleted.size(), 10);
    EXPECT_EQ(deleted.at(1), "6B");
    EXPECT_EQ(deleted.at(8), "Y");
    // A folder not opened: no rows below it.
    EXPECT_EQ(lineOf(run, v + "/sub").value(8), "N");
    EXPECT_TRUE(lineOf(run, v + "/sub/inner.txt").isEmpty());
    // Parents come before their children, in model order.
    EXPECT_EQ(run.lines.indexOf(QRegularExpression("^删除过的文件\\t.*")) + 1,
              run.lines.indexOf(QRegularExpression("^删除过的文件/a%2Fslash.txt\\t.*")));
    EXPECT_EQ(run.lines.last().section('\t', 0, 0), "丢失路径的目录");
    // Not a terminal: no progress lines.
    EXPECT_FALSE(run.err.contains('%'));
    EXPECT_TRUE(run.err.contains("数据重建完毕，请勾选要恢复的数据"));
}

TEST(ScanCommand, ExpandOpensEveryFolderAsADoubleClickDoes)
{
    NEED_IMAGE("cli-names.img");
    const ScanRun run = scan({"-d", fixturePath("cli-names.img"), "scan", "0", "--expand"});
    ASSERT_EQ(run.exitCode, 0);
    const QString v = run.lines.first().section('\t', 0, 0);
    EXPECT_EQ(lineOf(run, v + "/sub").value(8), "Y");
    EXPECT_EQ(lineOf(run, v + "/sub/inner.txt").value(1), "6B");
    EXPECT_EQ(run.lines.filter(QRegularExpression("^" + QRegularExpression::escape(v) + "/many/f\\d+\\t")).size(),
              300);
    for (const QString& line : run.lines)
        EXPECT_NE(line.section('\t', 8, 8), "N") << line.toStdString();
}

TEST(ScanCommand, ExpandedTreeHoldsWhatTheSleuthKitLists)
{
    NEED_IMAGE("scan-normal.img");
    const ScanRun run = scan({"-d", fixturePath("scan-normal.img"), "scan", "0", "--expand"});
    ASSERT_EQ(run.exitCode, 0);
    const QString v = run.lines.first().section('\t', 0, 0);
    QSet<QString> shown;
    for (const QString& line : run.lines)
        shown.insert(line.section('\t', 0, 0) + '#' + line.section('\t', 6, 6));

    QProcess fls;
    fls.start("fls", {"-r", "-p", "-o", "2048", fixturePath("scan-normal.img")});
    fls.waitForFinished(120000);
    const QRegularExpression entry("^(r|d)/\\S (\\d+)[^:]*:\\t(.*)$");
    int checked = 0;
    for (const QString& text : QString::fromUtf8(fls.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = entry.match(text);
        const QString path = m.captured(3);
        // Live names only: no system files, streams or recycle bin items
        // (shown under their former names). Every hard link has its own row.
        if (!m.hasMatch() || path.startsWith('$') || path.contains(':'))
            continue;
        EXPECT_TRUE(shown.contains(v + '/' + path + '#' + m.captured(2))) << path.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST(ScanCommand, ProgressGoesToATerminal)
{
    NEED_IMAGE("cli-names.img");
    // script(1) gives the program a terminal for stdin, stdout and stderr.
    QProcess process;
    const QString command = QStringLiteral("'%1' -d '%2' scan 0 >/dev/null").arg(cliPath(), fixturePath("cli-names.img"));
    process.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString terminal = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(terminal.contains(QRegularExpression("scan \\d+%"))) << terminal.toStdString();
}

TEST(ScanCommand, BadRowsAreErrors)
{
    NEED_IMAGE("cli-names.img");
    const QString image = fixturePath("cli-names.img");
    // A row past the list is a usage error, named with the rows there are,
    // for every command that takes one.
    for (const QStringList& args : {QStringList{"scan", "7"}, QStringList{"size", "7"},
                                    QStringList{"copy", "7", "--to", "/tmp"}}) {
        const ScanRun beyond = scan(QStringList{"-d", image} + args);
        EXPECT_EQ(beyond.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(beyond.lines.isEmpty());
        // (After the status line of the disk list's refresh.)
        EXPECT_EQ(beyond.err.trimmed().section(QLatin1Char('\n'), -1).toStdString(),
                  QStringLiteral("vexlo-cli: %1: no row 7; `list` shows rows 0 to 1").arg(args[0]).toStdString());
    }

    EXPECT_EQ(scan({"-d", image, "scan", "x"}).exitCode, 2);
    EXPECT_EQ(scan({"-d", image, "scan"}).exitCode, 2);
    EXPECT_EQ(scan({"-d", image, "scan", "0", "--deep"}).exitCode, 2);
    EXPECT_EQ(scan({"-d", "/nonexistent/disk.img", "scan", "0"}).exitCode, 1);
}

} // namespace

namespace {

// Two small partitions side by side, the first fresh from formatting: its
// scan looks for an older table of its own, and must not take the one of the
// partition after it (tests/fixtures/make-neighbours.sh).
TEST(ScanCommand, AFreshPartitionNeverShowsItsNeighboursFiles)
{
    const QString image = fixturePath(QStringLiteral("neighbours.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "neighbours.img not built";
    const ScanRun first = scan({QStringLiteral("-d"), image, QStringLiteral("scan"), QStringLiteral("0"),
                                QStringLiteral("--expand")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_FALSE(first.lines.isEmpty());
    for (const QString& line : first.lines) {
        const QString path = line.section(QLatin1Char('\t'), 0, 0);
        EXPECT_FALSE(path.contains(QStringLiteral("/next")) || path.contains(QStringLiteral("file-")))
            << path.toStdString();
    }
    // The second partition lists its own files, all of them.
    const ScanRun second = scan({QStringLiteral("-d"), image, QStringLiteral("scan"), QStringLiteral("1"),
                                 QStringLiteral("--expand")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    int files = 0;
    for (const QString& line : second.lines)
        files += line.section(QLatin1Char('\t'), 0, 0).contains(QStringLiteral("/next/file-")) ? 1 : 0;
    EXPECT_EQ(files, 120);
}

} // namespace
