// vexlo-cli scan ROW [--expand]: the tree as lines, escaped paths, the
// folders opened, progress only on a terminal, and the usage errors.
#include "tests/cli/CliRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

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

namespace {

// What holds no NTFS volume is said at once, with the reason, and the scan
// fails: an empty image, zeros, random bytes, FAT and exFAT partitions, a
// partition of random bytes in a real table.
TEST(ScanCommand, WhatHoldsNoNtfsIsSaidAtOnce)
{
    NEED_IMAGE("small-fs.img");
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes, qint64 at = 0, const QString& from = {}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!from.isEmpty())
            QFile::copy(from, path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(at);
        file.write(bytes);
        return path;
    };
    QRandomGenerator random(20240518);
    QByteArray noise(20480 * 512, '\0');
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString empty = write("empty.img", QByteArray());
    const QString randomDisk = write("random.img", noise.left(4 << 20));
    // mbr.img with its first partition (2048, 20480 sectors) overwritten.
    const QString randomPartition = write("noise-part.img", noise, 2048 * 512, fixturePath("mbr.img"));

    struct Case {
        QString image;
        const char* row;
        QString status;
        QString error;
    } const cases[] = {
        {empty, "0", QStringLiteral("磁盘0（%1）是空的（0 字节），没有可以恢复的数据").arg(empty),
         QStringLiteral("vexlo-cli: scan: drive 0 (%1) holds no whole sector (0 bytes): nothing to scan").arg(empty)},
        {fixturePath("blank.img"), "0", QStringLiteral("没有找到 NTFS 分区"),
         QStringLiteral("vexlo-cli: scan: no NTFS volume found on drive 0 (%1)").arg(fixturePath("blank.img"))},
        {randomDisk, "0", QStringLiteral("没有找到 NTFS 分区"),
         QStringLiteral("vexlo-cli: scan: no NTFS volume found on drive 0 (%1)").arg(randomDisk)},
        {fixturePath("mbr.img"), "1", QStringLiteral("这个分区是 FAT32 文件系统，不是 NTFS：目前只能恢复 NTFS 分区的数据"),
         QStringLiteral("vexlo-cli: scan: row 1 is not NTFS but FAT32, which is not supported yet")},
        {fixturePath("mbr.img"), "3", QStringLiteral("这个分区是 exFAT 文件系统，不是 NTFS"),
         QStringLiteral("vexlo-cli: scan: row 3 is not NTFS but exFAT, which is not supported yet")},
        {fixturePath("small-fs.img"), "0", QStringLiteral("这个分区是 FAT16 文件系统"),
         QStringLiteral("vexlo-cli: scan: row 0 is not NTFS but FAT16, which is not supported yet")},
        {fixturePath("small-fs.img"), "2", QStringLiteral("这个分区是 FAT12 文件系统"),
         QStringLiteral("vexlo-cli: scan: row 2 is not NTFS but FAT12, which is not supported yet")},
        {randomPartition, "0", QStringLiteral("这个分区不是 NTFS"),
         QStringLiteral("vexlo-cli: scan: row 0 is not NTFS: no NTFS boot sector and no $MFT found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.toStdString() + " row " + c.row);
        QElapsedTimer timer;
        timer.start();
        const ScanRun run = scan({"-d", c.image, "scan", c.row});
        // Under the sanitizers too; an empty image took over a minute.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.lines.isEmpty());
        const QStringList err = run.err.trimmed().split('\n');
        EXPECT_EQ(err.last(), c.error);
        ASSERT_GE(err.size(), 2);
        EXPECT_TRUE(err.at(err.size() - 2).contains(c.status)) << err.at(err.size() - 2).toStdString();
    }
}

} // namespace

namespace {

// An image cut short (output-4k.img, a 96 MiB volume, cut at 24 MiB): the
// disk row says the size it has, and a copy names the files whose data lay
// past the cut instead of passing them off as whole.
TEST(ScanCommand, AnImageCutShortSaysSoAndNamesWhatItCannotRead)
{
    NEED_IMAGE("output-4k.img");
    QTemporaryDir dir;
    const QString image = dir.filePath("cut.img");
    ASSERT_TRUE(QFile::copy(fixturePath("output-4k.img"), image));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(24 << 20));
    }
    const CliRun list = RunCli({"-d", image, "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.contains(QStringLiteral("1\t物理盘0 24.00MB（镜像不完整，分区表写到 97.00MB）")))
        << list.out.toStdString();

    const ScanRun scanned = scan({"-d", image, "scan", "0"});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    const QString top = scanned.lines.value(0).section('\t', 0, 0);
    const QString to = dir.filePath("out");
    const CliRun copy = RunCli({"-d", image, "copy", "0", "--to", to, "--tick", top});
    for (const char* name : {"/onemeg.bin", "/three-meg.bin"})
        EXPECT_TRUE(copy.err.contains(QRegularExpression(QStringLiteral("not written: [^\\n]*%1: 数据不完整")
                                                             .arg(QRegularExpression::escape(name)))))
            << name << copy.err.toStdString();
    // What lies before the cut comes out whole (in the volume's folder,
    // whose name starts with a dot).
    QString smallSha;
    QFile manifest(fixturePath("output-4k.img.manifest"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(manifest.readAll()).split('\n'))
        if (line.endsWith(QStringLiteral("\tsmall.txt")))
            smallSha = line.section('\t', 3, 3);
    ASSERT_FALSE(smallSha.isEmpty());
    QString written;
    QDirIterator it(to, {QStringLiteral("small.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (it.hasNext())
        written = it.next();
    EXPECT_EQ(vexlo::test::Sha256Of(written), smallSha);
}

} // namespace
