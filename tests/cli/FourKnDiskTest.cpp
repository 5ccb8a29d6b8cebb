// A drive of 4096-byte sectors and the same NTFS volume bare
// (tests/fixtures/make-4kn.sh: sgdisk on a `losetup -b 4096` device, then
// `mkntfs -s 4096`, so 4096-byte records and index blocks). Both must list,
// scan, copy and find deleted files as a 512-byte volume does; the manifests
// hold what was written, checked against The Sleuth Kit's view.
#include "tests/cli/CliRun.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

CliRun cli(const QStringList& args)
{
    return RunCli(args, Machine::AsIs);
}


// "live|deleted <TAB> file|dir <TAB> record <TAB> size <TAB> sha256 <TAB> /path"
struct ManifestFile {
    bool live = false;
    QString path;  // without the leading "/"
    QString sha256;
};

std::vector<ManifestFile> manifestFiles(const QString& image)
{
    std::vector<ManifestFile> files;
    QFile file(fixturePath(image) + QStringLiteral(".manifest"));
    if (!file.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (f.size() == 6 && f[1] == QLatin1String("file"))
            files.push_back({f[0] == QLatin1String("live"), f[5].mid(1), f[4]});
    }
    return files;
}

struct FourKnImage {
    const char* name;
    const char* listed;  // the partition row as `list` prints it
};

const FourKnImage kImages[] = {
    {"4kn.img", "0\tdisk0:    FOURK 64.00MB -131064"},
    {"4kn-vol.img", "0\tdisk0:    FOURK 64.00MB -131072"},
};

TEST(FourKnDisk, ListsItsVolumeWithItsLabel)
{
    for (const FourKnImage& image : kImages) {
        if (!QFile::exists(fixturePath(image.name)))
            GTEST_SKIP() << "run tests/fixtures/make-4kn.sh";
        const CliRun run = cli({QStringLiteral("-d"), fixturePath(image.name), QStringLiteral("list")});
        ASSERT_EQ(run.exitCode, 0) << image.name << run.err.toStdString();
        EXPECT_EQ(run.out.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(image.listed)) << image.name;
    }
}

TEST(FourKnDisk, CopiesEveryLiveAndDeletedFileByteForByte)
{
    for (const FourKnImage& image : kImages) {
        if (!QFile::exists(fixturePath(image.name)))
            GTEST_SKIP() << "run tests/fixtures/make-4kn.sh";
        const std::vector<ManifestFile> files = manifestFiles(image.name);
        ASSERT_GT(files.size(), 300u) << image.name;
        QTemporaryDir target;
        const CliRun run =
            cli({QStringLiteral("-d"), fixturePath(image.name), QStringLiteral("copy"), QStringLiteral("0"),
                 QStringLiteral("--to"), target.path()});
        ASSERT_EQ(run.exitCode, 0) << image.name << run.err.toStdString();

        // Every file copied, by its path below the volume's folder or below
        // the deleted files' row, with its content.
        QMap<QString, QString> copied;  // path relative to the target → sha256
        for (QDirIterator it(target.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            copied.insert(path.mid(target.path().size() + 1), Sha256Of(path));
        }
        for (const ManifestFile& file : files) {
            const QString under = file.live ? QStringLiteral("FOURK 64.0/") : QStringLiteral("删除过的文件/");
            EXPECT_EQ(copied.value(under + file.path, QStringLiteral("<not copied>")), file.sha256)
                << image.name << " " << (under + file.path).toStdString();
        }
    }
}

TEST(FourKnDisk, ASavedScanLoadsTheSameTree)
{
    for (const FourKnImage& image : kImages) {
        if (!QFile::exists(fixturePath(image.name)))
            GTEST_SKIP() << "run tests/fixtures/make-4kn.sh";
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("4kn.dscn"));
        const CliRun scanned = cli({QStringLiteral("-d"), fixturePath(image.name), QStringLiteral("scan"),
                                       QStringLiteral("0"), QStringLiteral("--expand"), QStringLiteral("--save"), record});
        ASSERT_EQ(scanned.exitCode, 0) << image.name << scanned.err.toStdString();
        EXPECT_TRUE(scanned.out.contains(QStringLiteral("/many/f300.txt\t"))) << image.name;
        const CliRun loaded = cli({QStringLiteral("-d"), fixturePath(image.name), QStringLiteral("load"), record,
                                      QStringLiteral("--expand")});
        ASSERT_EQ(loaded.exitCode, 0) << image.name << loaded.err.toStdString();
        EXPECT_EQ(loaded.out, scanned.out) << image.name;
    }
}

TEST(FourKnDisk, AVolumeWhoseTableIsLostIsFoundByTheDiskSearch)
{
    if (!QFile::exists(fixturePath(QStringLiteral("4kn.img"))))
        GTEST_SKIP() << "run tests/fixtures/make-4kn.sh";
    // The table gone (protective MBR, GPT header and entries zeroed): the
    // physical-disk row's search finds the volume by its boot sector, and
    // lists it with its 4096-byte records.
    QTemporaryDir dir;
    const QString lost = dir.filePath(QStringLiteral("lost.img"));
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("4kn.img")), lost));
    {
        QFile image(lost);
        ASSERT_TRUE(image.open(QIODevice::ReadWrite));
        ASSERT_EQ(image.write(QByteArray(6 * 4096, '\0')), 6 * 4096);
    }
    const CliRun run = cli({QStringLiteral("-d"), lost + QStringLiteral(":4096"), QStringLiteral("scan"),
                               QStringLiteral("0"), QStringLiteral("--expand")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("恢复的分区1\t\t\tNTFS\t2048\t"))) << run.out.left(200).toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\n恢复的分区1/big.bin\t1.18MB\t"))) << run.out.left(400).toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\n恢复的分区1/many/f300.txt\t4B\t")));
}

} // namespace
} // namespace vexlo::test
