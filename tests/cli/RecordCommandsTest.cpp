// vexlo-cli on physical-disk rows (the lost-partition search), scan --save
// and load.

#include "support/Fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vexlo::test::cliPath;
using vexlo::test::fixturePath;

namespace {

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

CliResult vexloCli(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEXLO_MOUNTINFO", "/dev/null");  // no letters from this machine
    env.insert("LC_ALL", "C");
    process.setProcessEnvironment(env);
    process.start(cliPath(), args);
    EXPECT_TRUE(process.waitForFinished(120000));
    CliResult run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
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
    const CliResult run = vexloCli({"-d", fixturePath(kWide), "scan", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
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
    const CliResult scanned = vexloCli({"-d", fixturePath(kWide), "scan", "3", "--save", record});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    ASSERT_TRUE(QFile::exists(record));

    const CliResult loaded = vexloCli({"-d", fixturePath(kWide), "load", record});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
    EXPECT_EQ(loaded.out, scanned.out);
    EXPECT_FALSE(loaded.err.contains("正在寻找丢失的分区"));  // no search

    const CliResult expanded = vexloCli({"-d", fixturePath(kWide), "load", record, "--expand"});
    ASSERT_EQ(expanded.exitCode, 0);
    EXPECT_TRUE(paths(expanded.out).contains("恢复的分区2/W1B-dir/inner.txt"));
}

TEST(RecordCommands, RecordsThatLoadNothingExitOneWithAMessage)
{
    QTemporaryDir dir;
    const CliResult missing = vexloCli({"-d", fixturePath(kWide), "load", dir.filePath("missing.dscn")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing.dscn")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());

    const QString junk = dir.filePath("junk.dscn");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not|a|record\n-1\n");
    }
    const CliResult invalid = vexloCli({"-d", fixturePath(kWide), "load", junk});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.err.contains("no line of the record could be loaded")) << invalid.err.toStdString();

    const CliResult noFile = vexloCli({"-d", fixturePath(kWide), "load"});
    EXPECT_EQ(noFile.exitCode, 2);

    const CliResult unwritable = vexloCli({"-d", fixturePath(kWide), "scan", "3", "--save", dir.filePath("no/such/dir.dscn")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains("打开文件失败！"));
}

} // namespace
