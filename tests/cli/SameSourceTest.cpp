// The image being recovered with a partition of it mounted through a loop
// device, and unrelated volumes mounted beside it: vexlo-cli refuses to copy
// or save a record into the partition being recovered however it was
// mounted, takes any other volume (whatever its size), and shows a drive
// letter on a row only while that very partition is mounted.
// two-ntfs.img: tests/fixtures/make-twoparts.sh.
#include "tests/cli/CliRun.h"
#include "support/LoopDevice.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

const QString kImage = QStringLiteral("two-ntfs.img");
// The two partitions, in 512-byte sectors.
constexpr qint64 kFirstStart = 2048, kFirstSectors = 81920;
constexpr qint64 kSecondStart = 86016, kSecondSectors = 204800;
const QString kRefused = QStringLiteral("请换个盘保存文件");

CliRun cli(const QStringList& args)
{
    return RunCli(args, Machine::AsIs);
}

QString bytes(qint64 sectors)
{
    return QString::number(sectors * 512);
}

// The image's files of partition `n` (the manifest's second field): path → sha256.
// The image the current test works on: its own copy of the fixture.
QString& currentImage()
{
    static QString image;
    return image;
}
QString theImage() { return currentImage(); }

QMap<QString, QString> partitionFiles(int n)
{
    QMap<QString, QString> files;
    QFile file(fixturePath(kImage) + QStringLiteral(".manifest"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            if (f.size() == 5 && f[0] == QLatin1String("file") && f[1] == QString::number(n))
                files.insert(f[4], f[3]);
        }
    return files;
}

// The caption of the volume row a scan of `row` shows (the first field of
// its first line: the row's tree path).
QString volumeCaption(int row)
{
    const CliRun scan = cli({QStringLiteral("-d"), theImage(), QStringLiteral("scan"), QString::number(row)});
    EXPECT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    return scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
}

QString listing()
{
    const CliRun run = cli({QStringLiteral("-d"), theImage(), QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return run.out;
}

// Each file of partition `n` arrived below `folder` (in the folder the copy
// made for the volume row, beside the sweep's collections) with its content.
void expectFilesOfPartition(int n, const QString& folder)
{
    QStringList made = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    made.removeAll(QStringLiteral("删除过的文件"));
    made.removeAll(QStringLiteral("丢失路径的目录"));
    ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
    const QMap<QString, QString> files = partitionFiles(n);
    ASSERT_FALSE(files.isEmpty());
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(Sha256Of(folder + QLatin1Char('/') + made.first() + QLatin1Char('/') + it.key()), it.value())
            << it.key().toStdString();
}

class SameSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(kImage)))
            GTEST_SKIP() << "run tests/fixtures/make-twoparts.sh";
        // Each test mounts and reads a copy of its own: tests that run at the
        // same time mount partitions of the image, which gives its rows
        // letters.
        currentImage() = work.filePath(QStringLiteral("own-copy.img"));
        ASSERT_EQ(RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), fixturePath(kImage), theImage()}), 0);
    }
    void TearDown() override { currentImage().clear(); }
    QTemporaryDir work;
};

// A partition of the image, mounted read-only through a loop device in each
// of the ways losetup makes one: copying or saving the record of its row
// into it is refused, also into a folder still to be made there.
TEST_F(SameSource, APartitionMountedThroughAnyLoopDeviceIsRefused)
{
    struct Way {
        const char* what;
        QStringList losetup;
        int partition;  // 0: the loop device itself
        int row;
    };
    const Way ways[] = {
        // The loop device runs on to the image's end, over the second
        // partition too: nothing like the first in size.
        {"the first partition through --offset alone", {QStringLiteral("--offset"), bytes(kFirstStart)}, 0, 0},
        {"the second partition through --offset and --sizelimit",
         {QStringLiteral("--offset"), bytes(kSecondStart), QStringLiteral("--sizelimit"), bytes(kSecondSectors)}, 0, 1},
        {"the second partition of a --partscan device", {QStringLiteral("--partscan")}, 2, 1},
    };
    int tried = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const LoopDevice loop(theImage(), QStringList{QStringLiteral("--read-only")} + way.losetup);
        if (!loop.attached())
            GTEST_SKIP() << "no loop device here: " << loop.error().toStdString();
        const QString device = way.partition == 0 ? loop.path() : loop.partition(way.partition);
        if (device.isEmpty())
            continue;  // a kernel that shows no partitions of loop devices
        const QString mountPoint = work.filePath(QStringLiteral("mnt%1").arg(tried));
        const MountedVolume mounted(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro")}, device,
                                    mountPoint);
        ASSERT_TRUE(mounted.mounted()) << mounted.error().toStdString();
        ++tried;
        const QString row = QString::number(way.row);
        for (const QString& to : {mountPoint, mountPoint + QStringLiteral("/not/yet")}) {
            const CliRun copy = cli({QStringLiteral("-d"), theImage(), QStringLiteral("copy"), row,
                                     QStringLiteral("--to"), to});
            EXPECT_EQ(copy.exitCode, 1) << to.toStdString();
            EXPECT_TRUE(copy.err.contains(kRefused)) << copy.err.toStdString();
            EXPECT_FALSE(copy.err.contains(QStringLiteral("not written"))) << copy.err.toStdString();
        }
        const CliRun save = cli({QStringLiteral("-d"), theImage(), QStringLiteral("scan"), row,
                                 QStringLiteral("--save"), mountPoint + QStringLiteral("/x.dscn")});
        EXPECT_EQ(save.exitCode, 1);
        EXPECT_TRUE(save.err.contains(kRefused)) << save.err.toStdString();
    }
    EXPECT_GE(tried, 2);
}

// The other partition of the same image is no part of the volume being
// recovered: a copy of the first partition into the second, mounted
// read-write through a loop device of a copy of the image, is made.
TEST_F(SameSource, AnotherPartitionOfTheSameImageTakesTheCopy)
{
    const QString image = work.filePath(kImage);
    ASSERT_EQ(RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), theImage(), image}), 0);
    const LoopDevice loop(image, {QStringLiteral("--offset"), bytes(kSecondStart), QStringLiteral("--sizelimit"),
                                  bytes(kSecondSectors)});
    if (!loop.attached())
        GTEST_SKIP() << "no loop device here: " << loop.error().toStdString();
    const QString mountPoint = work.filePath(QStringLiteral("second"));
    const MountedVolume mounted(QStringLiteral("ntfs-3g"), {}, loop.path(), mountPoint);
    ASSERT_TRUE(mounted.mounted()) << mounted.error().toStdString();

    const QString target = mountPoint + QStringLiteral("/out");
    const CliRun copy = cli({QStringLiteral("-d"), image, QStringLiteral("copy"), QStringLiteral("0"),
                             QStringLiteral("--to"), target});
    EXPECT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    expectFilesOfPartition(1, target);
    // Its own row is refused all the same.
    const CliRun own = cli({QStringLiteral("-d"), image, QStringLiteral("copy"), QStringLiteral("1"),
                            QStringLiteral("--to"), mountPoint + QStringLiteral("/own")});
    EXPECT_EQ(own.exitCode, 1);
    EXPECT_TRUE(own.err.contains(kRefused)) << own.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mountPoint + QStringLiteral("/own")));
}

// A 40 MiB ext4 volume, as large as the first partition, mounted by the
// kernel from a file of its own: a copy of that partition and its record go
// there. The list of the image, the captions of its volume rows (and so the
// copy's folder and the --tick paths) stay as they were without it; only a
// mount of the image's own partition gives that partition's row a letter.
TEST_F(SameSource, AnUnrelatedVolumeOfTheSameSizeChangesNothing)
{
    const QString before = listing();
    const QString firstCaption = volumeCaption(0);
    const QString secondCaption = volumeCaption(1);
    ASSERT_TRUE(before.contains(QRegularExpression(QStringLiteral("^0\tdisk\\d+:    FIRST "),
                                                   QRegularExpression::MultilineOption)))
        << before.toStdString();

    const QString volume = work.filePath(QStringLiteral("ext4.vol"));
    {
        QFile file(volume);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kFirstSectors * 512));
    }
    ASSERT_EQ(RunTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), volume}), 0);
    const LoopDevice ext4(volume);
    if (!ext4.attached())
        GTEST_SKIP() << "no loop device here: " << ext4.error().toStdString();
    const QString mountPoint = work.filePath(QStringLiteral("ext4"));
    const MountedVolume mounted(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4")}, ext4.path(),
                                mountPoint);
    if (!mounted.mounted())
        GTEST_SKIP() << "cannot mount ext4 here: " << mounted.error().toStdString();

    EXPECT_EQ(listing(), before);
    EXPECT_EQ(volumeCaption(0), firstCaption);
    EXPECT_EQ(volumeCaption(1), secondCaption);

    const QString target = mountPoint + QStringLiteral("/out");
    const CliRun copy = cli({QStringLiteral("-d"), theImage(), QStringLiteral("copy"), QStringLiteral("0"),
                             QStringLiteral("--to"), target});
    EXPECT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    expectFilesOfPartition(1, target);
    const CliRun save = cli({QStringLiteral("-d"), theImage(), QStringLiteral("scan"), QStringLiteral("0"),
                             QStringLiteral("--save"), mountPoint + QStringLiteral("/first.dscn")});
    EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_TRUE(QFile::exists(mountPoint + QStringLiteral("/first.dscn")));

    // The second partition itself mounted: its row, and its row only, has
    // a letter, and its volume row is called by it.
    {
        const LoopDevice loop(theImage(), {QStringLiteral("--read-only"), QStringLiteral("--offset"),
                                                    bytes(kSecondStart), QStringLiteral("--sizelimit"),
                                                    bytes(kSecondSectors)});
        ASSERT_TRUE(loop.attached()) << loop.error().toStdString();
        const MountedVolume second(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro")},
                                   loop.path(), work.filePath(QStringLiteral("second")));
        ASSERT_TRUE(second.mounted()) << second.error().toStdString();
        const QStringList rows = listing().split(QLatin1Char('\n'));
        const QStringList old = before.split(QLatin1Char('\n'));
        ASSERT_EQ(rows.size(), old.size());
        const QRegularExpressionMatch lettered =
            QRegularExpression(QStringLiteral("^1\tdisk\\d+:\\(([D-Z]:)\\)SECOND ")).match(rows.value(1));
        ASSERT_TRUE(lettered.hasMatch()) << rows.value(1).toStdString();
        for (int i = 0; i < rows.size(); ++i) {
            if (i != 1) {
                EXPECT_EQ(rows[i], old[i]) << i;
            }
        }
        EXPECT_EQ(volumeCaption(0), firstCaption);
        // (Letters go by the order of the devices mounted: one that another
        // test mounts meanwhile may move it, never take it away.)
        const QString caption = volumeCaption(1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[D-Z]:$")).match(caption).hasMatch()) << caption.toStdString();
    }
    EXPECT_EQ(listing(), before);
}

// A byte-for-byte copy of the image holds the same disk signature and the
// same partition starts as the image, but none of its partitions is mounted:
// its rows have no letter while the image's second partition is.
TEST_F(SameSource, ACopyOfTheImageHasNoneOfItsLetters)
{
    const QString copy = work.filePath(QStringLiteral("copy.img"));
    ASSERT_EQ(RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), theImage(), copy}), 0);
    const LoopDevice loop(theImage(), {QStringLiteral("--read-only"), QStringLiteral("--partscan")});
    if (!loop.attached())
        GTEST_SKIP() << "no loop device here: " << loop.error().toStdString();
    const QString partition = loop.partition(2);
    if (partition.isEmpty())
        GTEST_SKIP() << "the partitions of " << loop.path().toStdString() << " never appeared";
    const MountedVolume mounted(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro")}, partition,
                                work.filePath(QStringLiteral("second")));
    ASSERT_TRUE(mounted.mounted()) << mounted.error().toStdString();

    const CliRun image = cli({QStringLiteral("-d"), theImage(), QStringLiteral("list")});
    EXPECT_TRUE(image.out.contains(QRegularExpression(QStringLiteral("^1\tdisk0:\\([D-Z]:\\)SECOND "),
                                                      QRegularExpression::MultilineOption)))
        << image.out.toStdString();
    const CliRun copied = cli({QStringLiteral("-d"), copy, QStringLiteral("list")});
    EXPECT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_TRUE(copied.out.contains(QStringLiteral("0\tdisk0:    FIRST "))) << copied.out.toStdString();
    EXPECT_TRUE(copied.out.contains(QStringLiteral("1\tdisk0:    SECOND "))) << copied.out.toStdString();
}

} // namespace
} // namespace vexlo::test
