#pragma once

#include "ntfs/RunList.h"
#include "platform/UserInterface.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vexlo {

// The scan record (.dscn): one text line per saved volume row,
//   disk|caption|file system|start*|MFT start|sectors per cluster|kind!run*,count|run*,count|...
// with the two starts marked * stored scrambled. UTF-8, lines ended by LF
// (CR LF is read as well), one more LF at the end of the file.
namespace RecordFormat {

// The scrambling of the partition start and of each run's start sector:
// stored = value × factor + addend (unsigned 64-bit). The factors are small,
// so every start a disk can have comes back exactly; records written with
// other constants do not load. Writer and reader share these.
constexpr uint64_t kPartitionStartFactor = 3;
constexpr uint64_t kPartitionStartAddend = 20230504;
constexpr uint64_t kRunStartFactor = 5;
constexpr uint64_t kRunStartAddend = 19491001;

constexpr int kHeaderFields = 7;
// A line is outside input: longer ones are not read (a $MFT of 30000 runs
// still fits), and a file larger than the limit is not read at all.
constexpr int kMaxLineLength = 1 << 20;
constexpr qint64 kMaxFileBytes = qint64(64) << 20;
// Lines looked at, and volume rows loaded, from one record: a partition
// table holds at most 128 volumes, so a record with more is not one the
// program wrote, and rebuilding each of thousands of copies of a volume
// would take the memory of thousands of trees.
constexpr int kMaxLinesRead = 65536;
constexpr int kMaxVolumeLines = 256;
// A run list must reach record 5 (the root) to be of any use.
constexpr int64_t kMinimumRecords = 6;
// Sectors per cluster accepted from a record: NTFS uses at most 4096.
constexpr int kMaxSectorsPerCluster = 65536;

uint64_t scramblePartitionStart(int64_t start);
uint64_t scrambleRunStart(int64_t start);
// The stored value back; nullopt when it is not one the writer could have
// stored (below the addend, not a multiple of the factor, beyond int64).
std::optional<int64_t> unscramblePartitionStart(uint64_t stored);
std::optional<int64_t> unscrambleRunStart(uint64_t stored);

// The dialogs' caption and filter, for saving and loading alike.
inline const QString DialogCaption = QStringLiteral("Open Config");
inline const QString DialogFilter = QStringLiteral("Config Files (*.dscn)");

} // namespace RecordFormat

// One line of a record, as the writer takes it from a volume row and the
// reader gives it back. Fields 5 and 6 are the row's texts, kept as they are.
struct RecordLine {
    int32_t disk = 0;
    QString caption;
    QString fileSystem;
    int64_t partitionStart = 0;
    QString mftStart;             // column 5
    QString sectorsPerCluster;    // column 7
    QString kind;                 // column 8
    RunList runs;
};

// The record counts $MFT runs in records, the tree keeps them in sectors.
// Written, each record counts in the run it begins in: a run that begins
// inside a record (the rest of one that began in the run before, with
// clusters smaller than a record) is written from its first whole record
// on. A volume whose runs hold whole records comes out exactly; of a record
// split between two runs, the written list places only the part in the
// first run (the loader decodes the exact runs again when the volume is
// still there, see RecordSlots).
RunList MftRunsInRecords(const RunList& sectorRuns, int recordSize);
RunList MftRunsInSectors(const RunList& recordRuns, int recordSize);

// The line without its line feed, built in one pass: nothing in a caption is
// read as a placeholder. "|" and "!" in the caption (a volume label can hold
// them), and line breaks, become "_", so the line reads back.
QString FormatRecordLine(const RecordLine& line);

// A line read back (a CR before the line's end is dropped). nullopt for a
// line that is not a record line: not exactly one "!", not seven fields, a
// number that does not parse or is out of range (disk below 0, sectors per
// cluster outside 1..65536, a run count outside 0..2^31-1, a start the
// writer could not have stored), runs that hold fewer than 6 records, or a
// line longer than kMaxLineLength. Pieces of the run list that are not
// "start,count" pairs (the empty one after the last "|") are skipped.
std::optional<RecordLine> ParseRecordLine(QString line);

// Writes text and one more "\n" as UTF-8, replacing the file (through
// RecordFileWriter: a temporary file renamed over it). When that fails, says
// so in an information box ("打开文件失败！" and the reason) and returns false.
bool WriteTextFile(UserInterface& ui, const QString& fileName, const QString& text);

// A record file's text, or why it cannot be read.
struct RecordFileText {
    QString text;
    QString problem;      // empty when the text was read
    QString problemText;  // the same in the window's words
};

// The whole file as UTF-8 text (a leading byte-order mark dropped). Only a
// regular file is read: it is opened without waiting (a FIFO or a device
// would block or never end) and checked before anything is read; a file
// larger than kMaxFileBytes is refused too.
RecordFileText ReadRecordFile(const QString& fileName);
// Why ReadRecordFile would refuse the file (the same checks, nothing read);
// empty when it would read it.
QString RecordFileProblem(const QString& fileName);

// The text of ReadRecordFile; "-1" when it cannot be read.
QString ReadTextFile(const QString& fileName);

} // namespace vexlo
