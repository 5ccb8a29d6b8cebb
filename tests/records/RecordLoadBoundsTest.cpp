// Loading a record stays bounded whatever the file holds: only regular
// files are read (a FIFO does not block), each volume is rebuilt once
// however often its line repeats, the number of volumes is capped, and a
// line whose disk is gone is skipped with a message naming the disk.
#include "engine/RecoverySession.h"
#include "records/ScanRecordFile.h"
#include "support/Fixtures.h"
#include "support/RecordingUi.h"
#include "support/TreeItem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vexlo::test {
namespace {

// A line of the lost-wide.img record: partition start 12485527, its $MFT of
// 76 records (a 12 GiB sparse disk, nothing read until a line loads).
QString lineOf(int disk, const QString& caption, const QString& kind, int64_t start = 12485527, int records = 76)
{
    return QStringLiteral("%1|%2|NTFS|%3|32|8|%4!%5,%6|\n")
        .arg(disk)
        .arg(caption)
        .arg(RecordFormat::scramblePartitionStart(start))
        .arg(kind)
        .arg(RecordFormat::scrambleRunStart(12485559))
        .arg(records);
}

struct Loaded {
    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    int rows = 0;

    explicit Loaded(const QString& file)
    {
        session.drives().setPaths({fixturePath(QStringLiteral("lost-wide.img"))});
        session.on_ReloadButton_released();
        ui.openFileAnswer = file;
        rows = session.LoadScanRecord();
    }
    QStringList messages() const { return ui.log.filter(QStringLiteral("info: ")); }
};

QString writeRecord(const QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath(QStringLiteral("r.dscn"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

TEST(RecordLoadBounds, ARepeatedLineIsLoadedOnce)
{
    QTemporaryDir dir;
    QString text;
    // Ten thousand copies, captions aside the same volume.
    for (int i = 0; i < 10000; ++i)
        text += lineOf(0, QStringLiteral("副本%1").arg(i % 7), QStringLiteral("寻"));
    text += lineOf(0, QStringLiteral("另一个"), QStringLiteral("寻"), 12485527, 77);
    Loaded loaded(writeRecord(dir, text));
    EXPECT_EQ(loaded.rows, 2);
    EXPECT_EQ(loaded.model.rowCount(), 2);
    EXPECT_EQ(loaded.session.mft().ScannedVolumes.size(), 2);
    EXPECT_TRUE(loaded.messages().isEmpty()) << loaded.messages().join('\n').toStdString();
}

TEST(RecordLoadBounds, ALineOfAMissingDiskIsSkippedWithItsNumberAndTheRestLoads)
{
    QTemporaryDir dir;
    const QString text = lineOf(3, QStringLiteral("没了"), QStringLiteral("寻"))
        + lineOf(0, QStringLiteral("在"), QStringLiteral("寻"))
        + lineOf(3, QStringLiteral("也没了"), QStringLiteral("寻"), 12485527, 80)
        + lineOf(0, QStringLiteral("也在"), QStringLiteral("X"), 12485527, 90);
    Loaded loaded(writeRecord(dir, text));
    EXPECT_EQ(loaded.rows, 2);
    ASSERT_EQ(loaded.model.rowCount(), 2);
    EXPECT_EQ(loaded.model.item(0)->text(), QStringLiteral("在"));
    EXPECT_EQ(loaded.model.item(1)->text(), QStringLiteral("也在"));
    // One message for the disk, however many of its lines there are.
    ASSERT_EQ(loaded.messages().size(), 1) << loaded.messages().join('\n').toStdString();
    EXPECT_TRUE(loaded.messages().first().contains(QStringLiteral("磁盘3"))) << loaded.messages().first().toStdString();
}

TEST(RecordLoadBounds, TheVolumesOfOneRecordAreCapped)
{
    QTemporaryDir dir;
    QString text;
    // Distinct volumes (kind "X": a bare row each), more than any table holds.
    for (int i = 0; i < RecordFormat::kMaxVolumeLines + 50; ++i)
        text += lineOf(0, QStringLiteral("v%1").arg(i), QStringLiteral("X"), 12485527, 100 + i);
    Loaded loaded(writeRecord(dir, text));
    EXPECT_EQ(loaded.rows, RecordFormat::kMaxVolumeLines);
    EXPECT_EQ(loaded.model.rowCount(), RecordFormat::kMaxVolumeLines);
    ASSERT_EQ(loaded.messages().size(), 1);
    EXPECT_TRUE(loaded.messages().first().contains(QString::number(RecordFormat::kMaxVolumeLines)));
}

TEST(RecordLoadBounds, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.dscn"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    // No writer ever opens the FIFO: a blocking open would never return.
    const RecordFileText read = ReadRecordFile(fifo);
    EXPECT_EQ(read.problem, QStringLiteral("not a regular file"));
    EXPECT_EQ(ReadTextFile(fifo), QStringLiteral("-1"));
    Loaded loaded(fifo);
    EXPECT_EQ(loaded.rows, 0);
    EXPECT_EQ(ReadRecordFile(dir.path()).problem, QStringLiteral("not a regular file"));
    EXPECT_FALSE(ReadRecordFile(dir.filePath(QStringLiteral("missing"))).problem.isEmpty());

    const QString good = writeRecord(dir, lineOf(0, QStringLiteral("好"), QStringLiteral("X")));
    EXPECT_TRUE(ReadRecordFile(good).problem.isEmpty());
    EXPECT_TRUE(ReadRecordFile(good).text.startsWith(QStringLiteral("0|好|")));

    // The check alone says the same, without reading anything.
    EXPECT_EQ(RecordFileProblem(fifo), QStringLiteral("not a regular file"));
    EXPECT_EQ(RecordFileProblem(dir.path()), QStringLiteral("not a regular file"));
    EXPECT_FALSE(RecordFileProblem(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(RecordFileProblem(good).isEmpty());
}

} // namespace
} // namespace vexlo::test
