/*
 * Runs vexlo-cli with list, --help and wrong command lines, and checks the rows on standard
 * output, the messages on standard error and the exit status. Each test goes through cli(), which
 * isolates the run from the machine, and mostly through lines(), so that a missing, extra or
 * misplaced row fails the comparison. Exit status 0 means that something could be listed, 1 that
 * no drive could be opened, 2 that the command line was wrong. The last test gives no drive and
 * supplies a mount table of its own, to see a loop device found and its partition lettered.
 */
#include "tests/cli/CliRun.h"
#include "support/LoopDevice.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using vexlo::test::CliRun;
using vexlo::test::Machine;
using vexlo::test::LoopDevice;
using vexlo::test::RunCli;
using vexlo::test::Sha256Of;
using vexlo::test::fixturePath;

namespace {

// With /dev/null as the mount table the program reads an empty one, so no partition counts as
// mounted and the expected rows have no drive letter.
CliRun cli(const QStringList& args, const QString& mountInfo = QStringLiteral("/dev/null"))
{
    return RunCli(args, Machine::Isolated, mountInfo);
}

QStringList lines(const QString& text)
{
    QStringList list = text.split('\n');
    // The newline that ends the last row leaves one empty item after the split: "a\n" gives {"a",
    // ""} and then {"a"}, and empty output gives an empty list. Just one item is dropped, so a
    // surplus blank line at the end still shows up in a comparison.
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

} // namespace

TEST(CliList, PrintsRowsWithPaddingCollapsed)
{
    const QString before = Sha256Of(fixturePath("mbr.img"));
    const CliRun run = cli({"-d", fixturePath("mbr.img"), "list"});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // Partition rows come first and the disk's own row last, in one numbering. The size and the
    // last number agree in units of 512 bytes: 20480 * 512 is 10.00MB.
    EXPECT_EQ(lines(run.out), QStringList({"0\tdisk0:    SYSVOL 10.00MB -20480",
                                           "1\tdisk0:    MY 18.00MB -36864",
                                           "2\tdisk0:    FAT16VOL 9.00MB -18432",
                                           "3\tdisk0:    ABCDEFGHIJK 9.00MB -18432",
                                           "4\tdisk0:    本地磁盘 10.00MB -20480",
                                           "5\t物理盘0 62.75MB"}));
    EXPECT_EQ(lines(run.err), QStringList({"刷新磁盘成功~!"}));
    EXPECT_EQ(Sha256Of(fixturePath("mbr.img")), before);  // nothing is ever written to a drive
}

TEST(CliList, DrivesAreNumberedByPosition)
{
    // The second path does not exist, yet it keeps its place as drive 1: the partitions and disks
    // after it are named disk2, disk3 and 物理盘2, 物理盘3. The row numbers in the first column run on
    // without a gap. One unopened drive among others does not make the command fail.
    const CliRun run = cli({"-d", fixturePath("gpt.img"), "-d", fixturePath("no-such-drive.img"), "-d",
                         fixturePath("boundary.img"), "-d", fixturePath("gpt-gap.img"), "list"});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(lines(run.out), QStringList({"0\tdisk0:    本地磁盘 10.00MB -20480",
                                           "1\tdisk0:    GPTNTFS 10.00MB -20480",
                                           "2\tdisk0:    本地磁盘 10.00MB -20480",
                                           "3\tdisk2:    本地磁盘 8.00MB -16385",
                                           "4\tdisk3:    本地磁盘 10.00MB -20480",
                                           "5\tdisk3:    本地磁盘 10.00MB -20480",
                                           "6\t物理盘0 62.75MB",
                                           "7\t物理盘2 15.69MB",
                                           "8\t物理盘3 62.75MB"}));
    // The missing drive is named in the status and on a line of its own.
    const QStringList err = lines(run.err);
    ASSERT_EQ(err.size(), 2);
    EXPECT_TRUE(err[0].startsWith("刷新磁盘成功~!")) << qPrintable(err[0]);
    EXPECT_TRUE(err[0].contains("no-such-drive.img：文件或设备不存在")) << qPrintable(err[0]);
    EXPECT_TRUE(err[1].startsWith("vexlo-cli: drive 1: ")) << qPrintable(err[1]);
    EXPECT_TRUE(err[1].contains("no-such-drive.img")) << qPrintable(err[1]);
}

TEST(CliList, DrivesThatCannotBeOpenedAreNamedWithTheirReason)
{
    // Running as root, rights are no remedy: the path and the reason are.
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* status;
        const char* reason;
    } cases[] = {
        {fixturePath("no-such-drive.img"), "文件或设备不存在", "No such file or directory"},
        {dir.path(), "这是文件夹，不是磁盘或镜像文件", "Is a directory"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli({"-d", c.path, "list"});
        // Here the only drive cannot be opened, so nothing is left to list and the status is 1,
        // unlike the missing drive among good ones above.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        const QStringList err = lines(run.err);
        ASSERT_EQ(err.size(), 2) << qPrintable(run.err);
        EXPECT_EQ(err[0], QStringLiteral("无法打开 ") + c.path + QStringLiteral("：") + QString::fromUtf8(c.status));
        // The second line carries the system's English text for the error (ENOENT, EISDIR), while
        // the status line has its own wording for the same cause.
        EXPECT_EQ(err[1], QStringLiteral("vexlo-cli: drive 0: ") + c.path + QStringLiteral(": ") + c.reason);
        if (::geteuid() == 0) {
            EXPECT_FALSE(err[0].contains("root")) << qPrintable(err[0]);
        }
    }
}

TEST(CliList, UsageErrors)
{
    // In turn: no command, a misspelt one, -d without its path before and after the command, an
    // empty path, a surplus argument, an option that belongs to scan and load, and an unknown
    // option.
    QList<QStringList> cases = {
        {},
        {"lsit"},
        {"-d"},
        {"list", "-d"},
        {"-d", "", "list"},
        {"list", "extra"},
        {"list", "--expand"},
        {"--verbose", "list"},
    };
    // Twenty-one drives are refused as a usage error. The image is one that opens, so the number
    // of drives is what fails here and not a path.
    QStringList tooMany;
    for (int i = 0; i < 21; ++i)
        tooMany << "-d" << fixturePath("blank.img");
    cases << (tooMany << "list");
    for (const QStringList& args : cases) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.out.isEmpty()) << qPrintable(args.join(' '));
        const QStringList err = lines(run.err);
        // The complaint and the usage text share a single line, which is why both are looked for
        // in err[0].
        ASSERT_EQ(err.size(), 1) << qPrintable(args.join(' '));
        EXPECT_TRUE(err[0].startsWith("vexlo-cli: ")) << qPrintable(err[0]);
        EXPECT_TRUE(err[0].contains("usage: vexlo-cli [-d PATH]... list")) << qPrintable(err[0]);
    }
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: vexlo-cli")) << qPrintable(help.out);
}

TEST(CliList, HelpDescribesEveryCommandAndOptionWithAnExample)
{
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty());
    // The patterns below are tried on one line at a time, so "^ +" asks for an indented line that
    // begins with the word. The "usage:" line is not indented and cannot satisfy them.
    const QStringList out = lines(help.out);
    for (const char* word : {"-d PATH", "--help", "list", "scan ROW", "--expand", "--save FILE", "load FILE",
                             "size ROW", "--tick TREEPATH", "copy ROW --to DIR"}) {
        // Each is described on a line of its own, and an example runs it.
        EXPECT_FALSE(out.filter(QRegularExpression(QStringLiteral("^ +") + QRegularExpression::escape(word))).isEmpty())
            << word;
    }
    for (const char* command : {"list", "scan", "load", "size", "copy"})
        EXPECT_FALSE(out.filter(QRegularExpression(QStringLiteral("^ +vexlo-cli .*\\b%1\\b").arg(command))).isEmpty())
            << command;
    EXPECT_TRUE(help.out.contains("Exit status"));
}

TEST(CliList, DashDMayFollowTheCommand)
{
    // The blank image yields no partition rows, so the disk itself is row 0.
    const CliRun run = cli({"list", "-d", fixturePath("blank.img")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(lines(run.out), QStringList({"0\t物理盘0 15.69MB"}));
}

// Without -d the drives are the machine's whole disks from /sys/block; a
// loop device with an image behind it is one of them.
TEST(CliList, FindsLoopDevicesWithoutPaths)
{
    // The fixture is shared with other tests, hence --read-only; --partscan makes the kernel
    // create the partition devices that partition() looks for.
    const LoopDevice loop(fixturePath("mbr.img"), {"--read-only", "--partscan"});
    if (!loop.attached())
        GTEST_SKIP() << "no loop device here: " << qPrintable(loop.error());
    // The logical partition "MY DISK" (its fifth) stands for a mounted
    // volume: a mountinfo line with its major:minor gives that row, and no
    // other, a letter through sysfs.
    const QString partition = loop.partition(5);
    if (partition.isEmpty())
        GTEST_SKIP() << "the partitions of " << qPrintable(loop.path()) << " never appeared";
    QProcess stat;
    stat.start("stat", {"-c", "%t %T", partition});
    ASSERT_TRUE(stat.waitForFinished(10000));
    const QStringList numbers = QString::fromLatin1(stat.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(numbers.size(), 2);
    // stat prints %t and %T in hexadecimal, but mountinfo holds decimal numbers: "103 5" has to
    // become "259:5".
    const QString majorMinor = QString::number(numbers[0].toUInt(nullptr, 16)) + ':'
        + QString::number(numbers[1].toUInt(nullptr, 16));
    // The process id keeps test processes running at the same time from using each other's file.
    QFile info(QDir::temp().filePath("vexlo-cli-mountinfo-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // Nothing is really mounted: the first line stands for the root, the second claims the
    // partition at /mnt/image.
    info.write(("1 0 0:1 / / rw - overlay overlay rw\n2 1 " + majorMinor + " / /mnt/image rw - vfat "
                + partition + " rw\n").toUtf8());
    // Closing flushes the buffered text; the program started next could otherwise read an empty
    // file.
    info.close();

    const CliRun run = cli({"list"}, info.fileName());
    info.remove();
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The machine's other disks may be listed too, so the rows are searched for without their row
    // and drive numbers instead of comparing the whole output.
    EXPECT_TRUE(run.out.contains(":    SYSVOL 10.00MB -20480\n")) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(":(D:)MY 18.00MB -36864\n")) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(" 62.75MB\n")) << qPrintable(run.out);
}
