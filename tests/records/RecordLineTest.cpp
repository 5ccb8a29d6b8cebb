// The record line and the record file's text I/O, without a disk.

#include "records/ScanRecordFile.h"
#include "support/RecordingUi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace vexlo::test {
namespace {

using namespace RecordFormat;

// The line that the format tests change and compare against. Its first run begins 32 sectors past
// the partition start (12485527 + 32 = 12485559), so both numbers are plausible for one volume.
RecordLine sampleLine()
{
    RecordLine line;
    line.disk = 2;
    line.caption = QStringLiteral("恢复的分区1");
    line.fileSystem = QStringLiteral("NTFS");
    line.partitionStart = 12485527;
    line.mftStart = QStringLiteral("32");
    line.sectorsPerCluster = QStringLiteral("8");
    line.kind = QStringLiteral("寻");
    line.runs = {{12485559, 76}, {13000000, 1024}};
    return line;
}

TEST(RecordLine, ScramblingComesBackExactly)
{
    // The starts run from sector 0, which is a valid start and must not be taken for a failure, up
    // to 2^61 - 1.
    for (int64_t start : {int64_t(0), int64_t(1), int64_t(2048), int64_t(0x9FFFFF), int64_t(1) << 40,
                          (int64_t(1) << 61) - 1}) {
        EXPECT_EQ(unscramblePartitionStart(scramblePartitionStart(start)), start) << start;
        EXPECT_EQ(unscrambleRunStart(scrambleRunStart(start)), start) << start;
    }
    // Values the writer cannot have stored.
    EXPECT_FALSE(unscramblePartitionStart(0));
    // This value is not below the addend and is refused all the same, so the reader has to check
    // more than a lower bound.
    EXPECT_FALSE(unscramblePartitionStart(kPartitionStartAddend + 1));
    // The largest uint64_t must be refused too, not wrapped round into some start that looks
    // usable.
    EXPECT_FALSE(unscrambleRunStart(std::numeric_limits<uint64_t>::max()));
}

TEST(RecordLine, WritesTheFieldsInOrderAndReadsThemBack)
{
    const RecordLine line = sampleLine();
    const QString text = FormatRecordLine(line);
    // Seven fields parted by '|', then the mark '!', then each run as "start,count|", so the text
    // ends in '|'. Partition start and run starts go through different scrambling functions, while
    // the counts 76 and 1024 are written plainly.
    EXPECT_EQ(text, QStringLiteral("2|恢复的分区1|NTFS|%1|32|8|寻!%2,76|%3,1024|")
                        .arg(scramblePartitionStart(12485527))
                        .arg(scrambleRunStart(12485559))
                        .arg(scrambleRunStart(13000000)));
    const std::optional<RecordLine> back = ParseRecordLine(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->disk, 2);
    EXPECT_EQ(back->caption, line.caption);
    EXPECT_EQ(back->fileSystem, line.fileSystem);
    EXPECT_EQ(back->partitionStart, line.partitionStart);
    EXPECT_EQ(back->mftStart, line.mftStart);
    EXPECT_EQ(back->sectorsPerCluster, line.sectorsPerCluster);
    EXPECT_EQ(back->kind, line.kind);
    EXPECT_EQ(back->runs, line.runs);
    EXPECT_EQ(FormatRecordLine(*back), text);
    // CR LF line ends read the same.
    EXPECT_TRUE(ParseRecordLine(text + QLatin1Char('\r')));
    // The CR stands after the last '|', where it could pass for one more piece of the run list.
    // Comparing the runs shows that it adds none.
    EXPECT_EQ(ParseRecordLine(text + QLatin1Char('\r'))->runs, line.runs);
}

TEST(RecordLine, ACaptionCannotBreakItsLine)
{
    RecordLine line = sampleLine();
    // Both separators and a line feed, each of which would end a field or the line too early, and
    // two place markers that a chain of arg() calls could fill by mistake.
    line.caption = QStringLiteral("a|b!c\nd %1 %2");
    const QString text = FormatRecordLine(line);
    EXPECT_TRUE(text.startsWith(QStringLiteral("2|a_b_c_d %1 %2|NTFS|")));  // one pass: %1 stays
    const std::optional<RecordLine> back = ParseRecordLine(text);
    ASSERT_TRUE(back);
    // The replacement is one-way: reading gives the underscores back, not the characters the
    // caption had.
    EXPECT_EQ(back->caption, QStringLiteral("a_b_c_d %1 %2"));
    EXPECT_EQ(back->runs, line.runs);
}

TEST(RecordLine, ALineWithoutRunsEndsInTheMark)
{
    RecordLine line = sampleLine();
    line.runs.clear();
    const QString text = FormatRecordLine(line);
    // The mark is written even with no runs after it. The reader needs it, since a line without a
    // mark is refused below.
    EXPECT_TRUE(text.endsWith(QLatin1Char('!')));
    const std::optional<RecordLine> back = ParseRecordLine(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->runs.isEmpty());
}

TEST(RecordLine, MalformedLinesAreNotRecordLines)
{
    // Valid scrambled numbers, so that a case below fails for the reason it names and not for a
    // bad number elsewhere in the line.
    const QString start = QString::number(scramblePartitionStart(2048));
    const QString run = QString::number(scrambleRunStart(2080));
    const QString head = QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|32|8|寻!");
    // If this line did not parse, the refusals below would prove nothing, because a fault in the
    // shared head would explain them all.
    ASSERT_TRUE(ParseRecordLine(head + run + QStringLiteral(",76|")));  // the reference line

    // Many cases stop right after the '!'. That is allowed in itself, as a line without runs
    // parses, so the fault named in `what` is what gets the line refused.
    const struct {
        const char* what;
        QString line;
    } cases[] = {
        {"empty", QString()},
        {"what ReadTextFile gives for an unreadable file", QStringLiteral("-1")},
        {"no mark", QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|32|8|寻")},
        {"two marks", head + QStringLiteral("!") + run + QStringLiteral(",76|")},
        {"six fields", QStringLiteral("0|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"eight fields", QStringLiteral("0|L|x|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"disk not a number", QStringLiteral("x|L|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"negative disk", QStringLiteral("-3|L|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"disk beyond int32", QStringLiteral("4294967296|L|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"padded number", QStringLiteral(" 0|L|NTFS|") + start + QStringLiteral("|32|8|寻!")},
        {"start not a number", QStringLiteral("0|L|NTFS|abc|32|8|寻!")},
        {"start not scrambled", QStringLiteral("0|L|NTFS|2048|32|8|寻!")},
        {"start below the addend", QStringLiteral("0|L|NTFS|0|32|8|寻!")},
        {"MFT start not a number", QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|3x|8|寻!")},
        {"no sectors per cluster", QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|32|0|寻!")},
        {"negative sectors per cluster", QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|32|-8|寻!")},
        {"absurd sectors per cluster", QStringLiteral("0|L|NTFS|") + start + QStringLiteral("|32|100000|寻!")},
        {"negative run count", head + run + QStringLiteral(",-5|")},
        {"absurd run count", head + run + QStringLiteral(",99999999999|")},
        {"run start not scrambled", head + QStringLiteral("2081,76|")},
        {"run start not a number", head + QStringLiteral("x,76|")},
        {"runs below record 5", head + run + QStringLiteral(",3|") + run + QStringLiteral(",2|")},
        {"an over-long line", head + run + QStringLiteral(",76|") + QString(kMaxLineLength, QLatin1Char('9'))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParseRecordLine(c.line)) << c.what;

    // Pieces that are not pairs are left out, the rest is read.
    const std::optional<RecordLine> loose = ParseRecordLine(head + QStringLiteral("|junk|") + run + QStringLiteral(",76|1,2,3|"));
    ASSERT_TRUE(loose);
    // The text after the mark splits into an empty piece, "junk", "start,76" and "1,2,3". Just the
    // third is a pair, and it gives the run {2080, 76}.
    EXPECT_EQ(loose->runs, (RunList{{2080, 76}}));
    // A run of 0 records is what 512-byte clusters can give: it is kept.
    EXPECT_TRUE(ParseRecordLine(head + run + QStringLiteral(",0|") + run + QStringLiteral(",6|")));
}

TEST(RecordFile, WritesUtf8WithOneMoreLineFeedAndReadsItBack)
{
    QTemporaryDir dir;
    RecordingUi ui;
    const QString file = dir.filePath(QStringLiteral("a.dscn"));
    ASSERT_TRUE(WriteTextFile(ui, file, QStringLiteral("0|恢复的分区1|NTFS|1|2|3|寻!\n")));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The text brought its own line feed and the writer adds another, which makes two. The file is
    // read raw here so that ReadTextFile cannot hide a mistake of the writer.
    EXPECT_EQ(raw.readAll(), QByteArray("0|恢复的分区1|NTFS|1|2|3|寻!\n\n"));
    EXPECT_EQ(ReadTextFile(file), QStringLiteral("0|恢复的分区1|NTFS|1|2|3|寻!\n\n"));
    // Writing again replaces the contents.
    ASSERT_TRUE(WriteTextFile(ui, file, QStringLiteral("x")));
    EXPECT_EQ(ReadTextFile(file), QStringLiteral("x\n"));
    // Successful writes say nothing to the user.
    EXPECT_TRUE(ui.log.isEmpty());
}

TEST(RecordFile, FailuresAreSaidAndUnreadableFilesGiveMinusOne)
{
    QTemporaryDir dir;
    RecordingUi ui;
    // The missing folders are not created on the way; the write fails instead.
    EXPECT_FALSE(WriteTextFile(ui, dir.filePath(QStringLiteral("no/such/folder/a.dscn")), QStringLiteral("x")));
    ASSERT_EQ(ui.log.size(), 1);
    EXPECT_TRUE(ui.log.first().startsWith(QStringLiteral("info: 打开文件失败！ | ")));

    // The answer is the text "-1", which ParseRecordLine refuses, so an unreadable file cannot
    // pass for a record.
    EXPECT_EQ(ReadTextFile(dir.filePath(QStringLiteral("missing.dscn"))), QStringLiteral("-1"));

    // A byte-order mark from an editor is dropped.
    const QString bom = dir.filePath(QStringLiteral("bom.dscn"));
    {
        QFile f(bom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split in two because a hex escape takes every hex digit that follows:
        // joined, the '0' would become part of \xBF.
        f.write("\xEF\xBB\xBF" "0|a\r\n");
    }
    // The mark goes but the CR LF stays: line ends are left to ParseRecordLine.
    EXPECT_EQ(ReadTextFile(bom), QStringLiteral("0|a\r\n"));

    // A file too large to be a record is not read at all.
    const QString huge = dir.filePath(QStringLiteral("huge.dscn"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit is enough.
        ASSERT_TRUE(f.resize(kMaxFileBytes + 1));  // sparse
    }
    EXPECT_EQ(ReadTextFile(huge), QStringLiteral("-1"));
}

TEST(RecordLine, MftRunsBetweenSectorsAndRecords)
{
    // The record counts records; the tree keeps sectors. Whole-record runs
    // go both ways unchanged; a record split between two runs is counted in
    // the run it begins in, and the next run is written from its first whole
    // record on, so every other record keeps its number and place.
    struct Case { const char* what; RunList sectors; RunList records; };
    // A record of 1024 bytes is 2 sectors. 511 sectors hold 255 records and a half, counted as
    // 256; the next run gives its first sector to that half, so it begins at 4001 and its other
    // 100 sectors are 50 records. In the third case the run at 200 holds just the second half of
    // the record begun at 100, so it disappears.
    const Case cases[] = {
        {"whole records", {{1000, 128}, {5000, 200}}, {{1000, 64}, {5000, 100}}},
        {"511 sectors, then 101", {{100, 511}, {4000, 101}}, {{100, 256}, {4001, 50}}},
        {"a run inside one record", {{100, 1}, {200, 1}, {300, 4}}, {{100, 1}, {300, 2}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MftRunsInRecords(c.sectors, 1024), c.records) << c.what;
    }
    // Back to sectors is tried with whole records alone, because a count cannot tell of a split:
    // 256 records would give 512 sectors where the run had 511.
    EXPECT_EQ(MftRunsInSectors({{1000, 64}, {5000, 100}}, 1024), (RunList{{1000, 128}, {5000, 200}}));
}

} // namespace
} // namespace vexlo::test

