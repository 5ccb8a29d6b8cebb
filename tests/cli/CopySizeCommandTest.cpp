// vexlo-cli copy and size against the output fixtures: what the copy writes,
// what --tick selects, the failure exit, and the refusal of a folder on the
// volume being recovered (a loop device of the fixture, mounted by ntfs-3g).
#include "tests/cli/CliRun.h"
#include "support/LoopDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

CliRun cli(const QStringList& args)
{
    return RunCli(args, Machine::AsIs);
}


// "file" lines of a manifest: path → sha256.
QMap<QString, QString> manifestFiles(const QString& image)
{
    QMap<QString, QString> files;
    QFile file(fixturePath(image) + QStringLiteral(".manifest"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            if (f.size() == 5 && f[0] == QLatin1String("file"))
                files.insert(f[4], f[3]);
        }
    return files;
}

// The one folder the copy made for the volume row.
QString volumeFolder(const QString& target)
{
    for (const QString& entry : QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry != QStringLiteral("删除过的文件") && entry != QStringLiteral("丢失路径的目录"))
            return target + QLatin1Char('/') + entry + QLatin1Char('/');
    return QString();
}

TEST(CopyCommand, CopiesEveryTopLevelRowByDefault)
{
    QTemporaryDir target;
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-512.img")), QStringLiteral("copy"),
                         QStringLiteral("0"), QStringLiteral("--to"), target.path()});
    // The two checkerboards of the fixture left deleted files of the same
    // names in one folder: the second of each gets a numbered name.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    EXPECT_TRUE(QFile::exists(target.path() + QStringLiteral("/删除过的文件/.ballast (2)")));
    EXPECT_TRUE(QDir(target.path() + QStringLiteral("/删除过的文件")).exists());
    const QString root = volumeFolder(target.path());
    const QMap<QString, QString> files = manifestFiles(QStringLiteral("output-512.img"));
    ASSERT_FALSE(files.isEmpty());
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(Sha256Of(root + it.key()), it.value()) << it.key().toStdString();
}

TEST(CopyCommand, AVolumeRowAloneCopiesCleanly)
{
    const CliRun scan = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-512.img")), QStringLiteral("scan"),
                          QStringLiteral("0")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QString top = scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
    QTemporaryDir target;
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-512.img")), QStringLiteral("copy"),
                         QStringLiteral("0"), QStringLiteral("--to"), target.path(), QStringLiteral("--tick"), top});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    const QString root = volumeFolder(target.path());
    const QMap<QString, QString> files = manifestFiles(QStringLiteral("output-512.img"));
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(Sha256Of(root + it.key()), it.value()) << it.key().toStdString();
}

TEST(CopyCommand, TickedRowsOnly)
{
    // The tree path of the volume row, as scan prints it.
    const CliRun scan = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-4k.img")), QStringLiteral("scan"),
                          QStringLiteral("0")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QString top = scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);

    QTemporaryDir target;
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-4k.img")), QStringLiteral("copy"),
                         QStringLiteral("0"), QStringLiteral("--to"), target.path(), QStringLiteral("--tick"),
                         top + QStringLiteral("/comp/mixed.bin"), QStringLiteral("--tick"),
                         top + QStringLiteral("/hostile")});
    // "a/b" and "a\b" meet as "a_b" in hostile: the second is "a_b (2)".
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(volumeFolder(target.path()) + QStringLiteral("hostile/a_b (2)")));
    const QString root = volumeFolder(target.path());
    EXPECT_EQ(Sha256Of(root + QStringLiteral("comp/mixed.bin")),
              manifestFiles(QStringLiteral("output-4k.img")).value(QStringLiteral("comp/mixed.bin")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("comp/text.txt")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/_../inside.txt")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("small.txt")));

    const CliRun missing = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-4k.img")), QStringLiteral("copy"),
                             QStringLiteral("0"), QStringLiteral("--to"), target.path(), QStringLiteral("--tick"),
                             top + QStringLiteral("/no such row")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no row"))) << missing.err.toStdString();
}

// The folder the user picks is no part of the tree: a path that happens to
// hold a collection's caption changes nothing in what a ticked folder brings.
TEST(CopyCommand, ATargetPathNamingACollectionStillCopiesTickedFoldersWhole)
{
    const QString image = fixturePath(QStringLiteral("output-4k.img"));
    const CliRun scan = cli({QStringLiteral("-d"), image, QStringLiteral("scan"), QStringLiteral("0")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QString top = scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
    QTemporaryDir work;
    for (const QString& caption : {QStringLiteral("删除过的文件"), QStringLiteral("丢失路径的目录")}) {
        const QString target = work.path() + QLatin1Char('/') + caption + QStringLiteral("/out");
        const CliRun run = cli({QStringLiteral("-d"), image, QStringLiteral("copy"), QStringLiteral("0"),
                                QStringLiteral("--to"), target, QStringLiteral("--tick"), top + QStringLiteral("/comp")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QMap<QString, QString> files = manifestFiles(QStringLiteral("output-4k.img"));
        int inComp = 0;
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (!it.key().startsWith(QStringLiteral("comp/")))
                continue;
            ++inComp;
            EXPECT_EQ(Sha256Of(volumeFolder(target) + it.key()), it.value()) << caption.toStdString() << " "
                                                                            << it.key().toStdString();
        }
        EXPECT_GT(inComp, 0);
    }
}

// Files whose folder record now holds another file sit in folders named by
// that record's number; ticking the collection copies every one of them.
TEST(CopyCommand, TheLostPathCollectionCopiesEveryFileBelowItsNumberedFolders)
{
    const QString image = fixturePath(QStringLiteral("scan-normal.img"));
    QTemporaryDir target;
    const CliRun run = cli({QStringLiteral("-d"), image, QStringLiteral("copy"), QStringLiteral("0"),
                            QStringLiteral("--to"), target.path(), QStringLiteral("--tick"),
                            QStringLiteral("丢失路径的目录")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    const QString lost = target.path() + QStringLiteral("/丢失路径的目录/64/");
    EXPECT_EQ(Sha256Of(lost + QStringLiteral("草图/笔记.txt")),
              QStringLiteral("7a342b19fd27f0d01f119bbfa920a787c084f257c2ffdf052a18fb51cbcdce58"));
    EXPECT_EQ(Sha256Of(lost + QStringLiteral("遗失的文件.txt")),
              QStringLiteral("e9bffd75d5756fcb5c87aafa5cf41a58977fa7db1eb8c5367036b9e1bb490d28"));
}

const QString kCopyImage = QStringLiteral("copy-times.img");

TEST(CopyCommand, MakesAMissingTargetFolderWithItsParents)
{
    QTemporaryDir work;
    const QString target = work.path() + QStringLiteral("/new/deeper/still");
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(kCopyImage), QStringLiteral("copy"), QStringLiteral("0"),
                               QStringLiteral("--to"), target});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString root = volumeFolder(target);
    const QMap<QString, QString> files = manifestFiles(kCopyImage);
    ASSERT_EQ(files.size(), 6);
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(Sha256Of(root + it.key()), it.value()) << it.key().toStdString();

    // A file where the folder should be is not a folder, and stays.
    const QString file = work.path() + QStringLiteral("/a-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    for (const QString& to : {file, file + QStringLiteral("/below")}) {
        const CliRun refused = cli({QStringLiteral("-d"), fixturePath(kCopyImage), QStringLiteral("copy"),
                                       QStringLiteral("0"), QStringLiteral("--to"), to});
        EXPECT_EQ(refused.exitCode, 1) << to.toStdString();
    }
    EXPECT_EQ(QFileInfo(file).size(), 1);
}

TEST(CopyCommand, EachFileNotWrittenIsNamedOnStderr)
{
    // A target of 1 MiB: the 6 MiB file of the image does not fit in it,
    // everything else does.
    QTemporaryDir work;
    const QString target = work.path() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(target));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                     QStringLiteral("size=1m"), QStringLiteral("tmpfs"), target}) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(kCopyImage), QStringLiteral("copy"), QStringLiteral("0"),
                               QStringLiteral("--to"), target});
    const QStringList top = QDir(target).entryList(QDir::Files | QDir::Hidden);
    const QStringList big = QDir(target + QStringLiteral("/COPY 32.00/big")).entryList(QDir::Files | QDir::Hidden);
    const QString small = Sha256Of(target + QStringLiteral("/COPY 32.00/kept/small.txt"));
    QProcess::execute(QStringLiteral("umount"), {target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("有 1 个文件"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("vexlo-cli: copy: not written: COPY 32.00/big/large.bin: 写入失败：")))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(QStringLiteral("not written")), 1);
    // The rest is written; the file that did not fit leaves nothing behind.
    EXPECT_EQ(small, manifestFiles(kCopyImage).value(QStringLiteral("kept/small.txt")));
    EXPECT_EQ(big, (QStringList{QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
    // The command line lists on stderr; it leaves no list file behind.
    EXPECT_TRUE(top.isEmpty()) << top.join(' ').toStdString();
}

TEST(CopyCommand, ARerunKeepsItsOwnFilesAndWritesBesideAnyOtherOfTheSameSize)
{
    QTemporaryDir target;
    const auto copy = [&] {
        return cli({QStringLiteral("-d"), fixturePath(kCopyImage), QStringLiteral("copy"), QStringLiteral("0"),
                    QStringLiteral("--to"), target.path()});
    };
    const CliRun first = copy();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString kept = target.path() + QStringLiteral("/COPY 32.00/kept/");
    const QMap<QString, QString> files = manifestFiles(kCopyImage);
    // Another file of the very size of small.txt takes its name.
    {
        QFile other(kept + QStringLiteral("small.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(other.write("other\n"), 6);
    }
    ASSERT_EQ(QFileInfo(kept + QStringLiteral("small.txt")).size(), 6);  // "small\n", as recovered
    const QStringList before = QDir(kept).entryList(QDir::Files | QDir::Hidden);

    const CliRun again = copy();
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains(QStringLiteral("not written"))) << again.err.toStdString();
    // The other file stays; the recovered one is written beside it; every
    // file of the first run is taken as it is, none written twice.
    QFile other(kept + QStringLiteral("small.txt"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("other\n"));
    EXPECT_EQ(Sha256Of(kept + QStringLiteral("small (2).txt")), files.value(QStringLiteral("kept/small.txt")));
    QStringList expected = before + QStringList{QStringLiteral("small (2).txt")};
    expected.sort();
    QStringList after = QDir(kept).entryList(QDir::Files | QDir::Hidden);
    after.sort();
    EXPECT_EQ(after, expected);
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key() != QStringLiteral("kept/small.txt"))
            EXPECT_EQ(Sha256Of(target.path() + QStringLiteral("/COPY 32.00/") + it.key()), it.value())
                << it.key().toStdString();
}

TEST(CliOutput, ControlCharactersInNamesAreEscaped)
{
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(kCopyImage), QStringLiteral("scan"), QStringLiteral("0"),
                               QStringLiteral("--expand")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QString& escaped : {QStringLiteral("/controls/esc%1B[31mred.txt\t"), QStringLiteral("/controls/cr%0Dhere.txt\t"),
                                   QStringLiteral("/controls/del%7F.txt\t"), QStringLiteral("/controls/csi%C2%9B2J.txt\t")})
        EXPECT_TRUE(run.out.contains(escaped)) << escaped.toStdString();
    for (const QChar raw : {QChar(0x1B), QChar('\r'), QChar(0x7F), QChar(0x9B)}) {
        EXPECT_FALSE(run.out.contains(raw)) << int(raw.unicode());
        EXPECT_FALSE(run.err.contains(raw)) << int(raw.unicode());
    }
}

TEST(CliOutput, AFullOrClosedStandardOutputIsAFailure)
{
    for (const QStringList& command : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("scan"), QStringLiteral("0")},
                                       QStringList{QStringLiteral("--help")}}) {
        QProcess full;
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(cliPath(), QStringList{QStringLiteral("-d"), fixturePath(kCopyImage)} + command);
        ASSERT_TRUE(full.waitForFinished(120000));
        EXPECT_EQ(full.exitCode(), 1) << command.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(full.readAllStandardError()).contains(QStringLiteral("cannot write the output")))
            << command.join(' ').toStdString();

        // Closed: the shell starts it without a standard output at all.
        QStringList quoted;
        for (const QString& a : QStringList{cliPath(), QStringLiteral("-d"), fixturePath(kCopyImage)} + command)
            quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
        const int closed = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), quoted.join(' ') + QStringLiteral(" >&- 2>/dev/null")});
        EXPECT_EQ(closed, 1) << command.join(' ').toStdString();
    }
}

TEST(SizeCommand, PrintsTheEndText)
{
    const CliRun scan = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-512.img")), QStringLiteral("scan"),
                          QStringLiteral("0")});
    const QString top = scan.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 0, 0);
    const CliRun run = cli({QStringLiteral("-d"), fixturePath(QStringLiteral("output-512.img")), QStringLiteral("size"),
                         QStringLiteral("0"), QStringLiteral("--tick"), top + QStringLiteral("/frag/a.bin"),
                         QStringLiteral("--tick"), top + QStringLiteral("/frag/small.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 40 clusters of 512 bytes and 6 bytes, in two records.
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("计算完毕,选中的文件大小：20.01KB 文件个数:2"));
}

// The fixture as a loop device with its partition mounted read-only: a
// folder on that partition is the volume being recovered.
TEST(CopyCommand, RefusesAFolderOnTheVolumeBeingRecovered)
{
    QTemporaryDir work;
    // A copy of its own: while it is mounted, the image's rows have a letter,
    // which tests that run at the same time on the fixture must not see.
    const QString image = work.filePath(QStringLiteral("output-64k.img"));
    ASSERT_EQ(RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"),
                                             fixturePath(QStringLiteral("output-64k.img")), image}),
              0);
    const LoopDevice loop(image, {QStringLiteral("--partscan"), QStringLiteral("--read-only")});
    if (!loop.attached())
        GTEST_SKIP() << "no loop device here: " << loop.error().toStdString();
    const QString partition = loop.partition(1);
    if (partition.isEmpty())
        GTEST_SKIP() << "the partitions of " << loop.path().toStdString() << " never appeared";
    const QString mountPoint = work.path() + QStringLiteral("/mnt");
    const MountedVolume mounted(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro")}, partition,
                                mountPoint);
    if (!mounted.mounted())
        GTEST_SKIP() << "could not mount " << partition.toStdString() << ": " << mounted.error().toStdString();
    const CliRun run = cli({QStringLiteral("-d"), loop.path(), QStringLiteral("copy"), QStringLiteral("0"),
                            QStringLiteral("--to"), mountPoint});
    // A folder still to be made is judged by the folder it would be made in.
    const CliRun missingRun = cli({QStringLiteral("-d"), loop.path(), QStringLiteral("copy"), QStringLiteral("0"),
                                   QStringLiteral("--to"), mountPoint + QStringLiteral("/not/yet")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("请换个盘保存文件"))) << run.err.toStdString();
    EXPECT_EQ(missingRun.exitCode, 1);
    EXPECT_TRUE(missingRun.err.contains(QStringLiteral("请换个盘保存文件"))) << missingRun.err.toStdString();
}

} // namespace
} // namespace vexlo::test
