// vexlo-cli on physical-disk rows (the lost-partition search), scan --save
// and load.

#include "tests/cli/CliRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using vexlo::test::CliRun;
using vexlo::test::RunCli;
using vexlo::test::Sha256Of;
using vexlo::test::fixturePath;

namespace {

CliRun vexloCli(const QStringList& args)
{
    return RunCli(args);
}

// The first column (the path) of each printed row.
QStringList paths(const QString& out)
{
    QStringList list;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        list << line.section('\t', 0, 0);
    return list;
}

const QString kWide = QStringLiteral("lost-wide.img");

TEST(RecordCommands, APhysicalDiskRowPrintsTheFoundVolumesInOrder)
{
    // lost-wide.img lists three partitions: row 3 is the disk itself.
    const CliRun run = vexloCli({"-d", fixturePath(kWide), "scan", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Entries inside a volume are printed with the volume's name and a slash in front, so a path
    // without a slash is a found volume. Comparing the whole list checks their number and order as
    // well.
    QStringList tops;
    for (const QString& p : paths(run.out))
        if (!p.contains('/'))
            tops << p;
    EXPECT_EQ(tops, (QStringList{"恢复的分区1", "恢复的分区2", "恢复的分区3", "恢复的分区4"}));
    EXPECT_TRUE(paths(run.out).contains("恢复的分区1/W1.txt"));
    EXPECT_TRUE(paths(run.out).contains("恢复的分区4/W3-dir"));
    EXPECT_TRUE(run.err.contains("构建目录树完毕"));
}

TEST(RecordCommands, ScanSaveThenLoadPrintsTheSameTree)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("wide.dscn");
    const CliRun scanned = vexloCli({"-d", fixturePath(kWide), "scan", "3", "--save", record});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    ASSERT_TRUE(QFile::exists(record));

    // The same image is given again as drive 0, because a record refers to its drive by number and
    // does not load without it.
    const CliRun loaded = vexloCli({"-d", fixturePath(kWide), "load", record});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
    EXPECT_EQ(loaded.out, scanned.out);
    EXPECT_FALSE(loaded.err.contains("正在寻找丢失的分区"));  // no search

    // The record was saved by a scan without --expand, yet loading it with --expand reaches a file
    // inside a folder: how deep the tree is printed is chosen at loading, not at saving.
    const CliRun expanded = vexloCli({"-d", fixturePath(kWide), "load", record, "--expand"});
    ASSERT_EQ(expanded.exitCode, 0);
    EXPECT_TRUE(paths(expanded.out).contains("恢复的分区2/W1B-dir/inner.txt"));
}

TEST(RecordCommands, RecordsThatLoadNothingExitOneWithAMessage)
{
    QTemporaryDir dir;
    const CliRun missing = vexloCli({"-d", fixturePath(kWide), "load", dir.filePath("missing.dscn")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing.dscn")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());

    // Unlike the missing file, this one opens and reads well, but none of its lines is a record
    // line. The message must therefore speak of the content and be the last thing printed.
    const QString junk = dir.filePath("junk.dscn");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not|a|record\n-1\n");
    }
    const CliRun invalid = vexloCli({"-d", fixturePath(kWide), "load", junk});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.err.endsWith(QStringLiteral("vexlo-cli: load: %1: not a scan record: no line of the record "
                                                    "could be loaded\n").arg(junk)))
        << invalid.err.toStdString();

    // A record of a volume on drive 1, loaded with one drive: it says which
    // drive it wants, and where on it.
    const QString scanned = dir.filePath("scanned.dscn");
    // mbr.img takes rows 0 to 4 with its five partitions, so row 5 is the first partition of the
    // second drive, drive 1.
    ASSERT_EQ(vexloCli({"-d", fixturePath("mbr.img"), "-d", fixturePath(kWide), "scan", "5", "--save", scanned}).exitCode, 0);
    // The right image is attached, but as drive 0. The record asks for drive 1, so the position
    // decides and the load is refused.
    const CliRun wanting = vexloCli({"-d", fixturePath(kWide), "load", scanned});
    EXPECT_EQ(wanting.exitCode, 1);
    EXPECT_TRUE(wanting.out.isEmpty());
    // The path is escaped since it becomes part of a pattern; the partition's name and sector may
    // be anything of the right form.
    EXPECT_TRUE(wanting.err.contains(QRegularExpression(
        QStringLiteral("vexlo-cli: load: %1: the record wants drive 1 \\(partition '[^']+' at sector \\d+\\), which "
                       "is not attached; name it with -d in its place").arg(QRegularExpression::escape(scanned)))))
        << wanting.err.toStdString();

    // Leaving out the file name is a usage error, status 2, whereas a file that cannot be loaded
    // gives 1.
    const CliRun noFile = vexloCli({"-d", fixturePath(kWide), "load"});
    EXPECT_EQ(noFile.exitCode, 2);

    // The folder does not exist, so the save fails, and that alone makes the whole command exit
    // with 1.
    const CliRun unwritable = vexloCli({"-d", fixturePath(kWide), "scan", "3", "--save", dir.filePath("no/such/dir.dscn")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains("打开文件失败！"));
}

// A copy of a small fixture (one partition, row 0) the test may lose: a save
// that wrote into it would show in its hash.
QString copyOfSmallImage(const QTemporaryDir& dir)
{
    const QString image = dir.filePath("small.img");
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one.
    EXPECT_TRUE(QFile::copy(fixturePath("copy-times.img"), image));
    return image;
}

TEST(RecordCommands, TheRecordIsNeverWrittenOntoWhatIsReadNorThroughLinksPipesOrDevices)
{
    QTemporaryDir dir;
    const QString image = copyOfSmallImage(dir);
    const QString imageHash = Sha256Of(image);
    const QString hardLink = dir.filePath("same-image.img");
    // A hard link is the same file under another path, so comparing paths would not reveal that it
    // is the image being read.
    ASSERT_EQ(::link(image.toLocal8Bit().constData(), hardLink.toLocal8Bit().constData()), 0);
    // The symbolic link below points here. A save that followed the link would replace the word
    // "keep", which is read back after all the cases.
    const QString victim = dir.filePath("victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString link = dir.filePath("link.dscn");
    ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    const QString fifo = dir.filePath("fifo.dscn");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    const struct {
        const char* what;
        QString path;
        const char* reason;
    } cases[] = {
        {"the image being read", image, "正在读取的磁盘或镜像"},
        {"another name of that image", hardLink, "正在读取的磁盘或镜像"},
        {"a symbolic link", link, "符号链接"},
        {"a FIFO (opening it would block)", fifo, "管道"},
        {"a character device", QStringLiteral("/dev/null"), "设备文件"},
        {"a folder", dir.path(), "文件夹"},
    };
    for (const auto& c : cases) {
        const CliRun run = vexloCli({"-d", image, "scan", "0", "--save", c.path});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << c.what << ": " << run.err.toStdString();
    }
    EXPECT_EQ(Sha256Of(image), imageHash);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    // lstat looks at the entry itself, where stat would follow the link. It shows that the link
    // and the FIFO are still there and were not replaced by a regular file holding the record.
    struct stat st;
    ASSERT_EQ(::lstat(link.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // No temporary file is left behind by a refusal.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 5);
}

TEST(RecordCommands, ALoopDeviceAndTheFileBehindItAreRefused)
{
    QTemporaryDir dir;
    const QString image = copyOfSmallImage(dir);
    const QString imageHash = Sha256Of(image);
    QProcess losetup;
    losetup.start("losetup", {"--find", "--show", "--read-only", image});
    if (!losetup.waitForFinished(20000) || losetup.exitCode() != 0)
        GTEST_SKIP() << "no loop device here (losetup needs root)";
    const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    // Detaches the device however the test ends, also when an ASSERT returns early. It is declared
    // after dir and so destroyed before it: the device lets go of the image before the folder is
    // deleted.
    struct Detach {
        QString device;
        ~Detach() { QProcess::execute("losetup", {"-d", device}); }
    } detach{device};

    // The drive is read through the device, so saving to the device names the source directly,
    // while the image file is the same data under a different path and file type. Both have to be
    // recognised.
    for (const QString& target : {device, image}) {
        const CliRun run = vexloCli({"-d", device, "scan", "0", "--save", target});
        EXPECT_EQ(run.exitCode, 1) << target.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("扫描记录不能保存到"))) << run.err.toStdString();
    }
    // The device is read-only, but that does not protect the file behind it from being written by
    // its own path; the hash covers this.
    EXPECT_EQ(Sha256Of(image), imageHash);
}

TEST(RecordCommands, ASaveReplacesAnOldRecordWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("wide.dscn");
    {
        QFile old(record);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // A save that wrote over the old file without cutting it would leave a tail of these
        // bytes. The check below relies on a proper record of this image containing no "x" at all.
        old.write(QByteArray(100000, 'x'));  // longer than the new record
    }
    const CliRun run = vexloCli({"-d", fixturePath(kWide), "scan", "3", "--save", record});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile saved(record);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_FALSE(text.contains('x'));
    EXPECT_TRUE(text.endsWith("|\n\n"));
    // The record is the only entry left. Hidden names are listed too, so a leftover temporary file
    // starting with a dot would raise the count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

} // namespace
