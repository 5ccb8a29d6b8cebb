/*
 * Turns volume rows into lines of a scan record and back, and moves the text to and from disk. For
 * saving, MftRunsInRecords counts the runs in records, FormatRecordLine builds a line and
 * WriteTextFile replaces the file. Loading goes the other way: ReadRecordFile gives the whole
 * text, ParseRecordLine takes one line of it and MftRunsInSectors restores sector counts. None of
 * these steps calls the next, so joining them is up to the caller.
 */
#include "records/ScanRecordFile.h"

#include "records/RecordFileWriter.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

namespace RecordFormat {

namespace {

uint64_t scramble(int64_t value, uint64_t factor, uint64_t addend)
{
    return static_cast<uint64_t>(value) * factor + addend;
}

// Partition start 2048 is stored as 2048 × 3 + 20230504 = 20236648; taking off the addend leaves
// 6144, which divides by 3 to 2048. A stored 20236649 leaves 6145, no multiple of 3, and is
// refused.
std::optional<int64_t> unscramble(uint64_t stored, uint64_t factor, uint64_t addend)
{
    // Compared before subtracting, because the unsigned difference would wrap to a huge number for
    // a stored value below the addend.
    if (stored < addend || (stored - addend) % factor != 0)
        return std::nullopt;
    const uint64_t value = (stored - addend) / factor;
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return static_cast<int64_t>(value);
}

} // namespace

uint64_t scramblePartitionStart(int64_t start)
{
    return scramble(start, kPartitionStartFactor, kPartitionStartAddend);
}

uint64_t scrambleRunStart(int64_t start)
{
    return scramble(start, kRunStartFactor, kRunStartAddend);
}

std::optional<int64_t> unscramblePartitionStart(uint64_t stored)
{
    return unscramble(stored, kPartitionStartFactor, kPartitionStartAddend);
}

std::optional<int64_t> unscrambleRunStart(uint64_t stored)
{
    return unscramble(stored, kRunStartFactor, kRunStartAddend);
}

} // namespace RecordFormat

using namespace RecordFormat;

namespace {

const QChar kFieldSeparator = QLatin1Char('|');
const QChar kHeaderEnd = QLatin1Char('!');
const QChar kRunSeparator = QLatin1Char(',');

// Characters that would cut the line or its fields.
QString safeCaption(QString caption)
{
    for (QChar& c : caption)
        if (c == kFieldSeparator || c == kHeaderEnd || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char('_');
    return caption;
}

// Plain decimal digits only (an optional leading minus where allowed):
// QString::toLongLong would take blanks and a "+" as well.
bool isDecimal(const QString& text, bool allowMinus)
{
    if (text.isEmpty())
        return false;
    int i = 0;
    if (allowMinus && text.at(0) == QLatin1Char('-'))
        i = 1;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

std::optional<int64_t> parseSigned(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // Both tests are needed: ok catches a number too large for 64 bits, which isDecimal would
    // pass, and isDecimal catches the loose forms toLongLong takes.
    if (!ok || !isDecimal(text, true))
        return std::nullopt;
    return value;
}

std::optional<uint64_t> parseUnsigned(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || !isDecimal(text, false))
        return std::nullopt;
    return value;
}

} // namespace

// With 1024-byte records (2 sectors), runs {100, 3} and {200, 5} become {100, 2} and {201, 2}:
// record 1 begins in the last sector of the first run, so the second run's first sector is passed
// over. The total is 4 records for 8 sectors.
RunList MftRunsInRecords(const RunList& sectorRuns, int recordSize)
{
    RunList out;
    const int64_t perRecord = std::max(1, recordSize / 512);
    int64_t before = 0;  // sectors of the runs already passed
    for (const Run& run : sectorRuns) {
        if (run.count <= 0)
            continue;
        const int64_t firstRecord = (before + perRecord - 1) / perRecord;
        const int64_t end = before + run.count;
        const int64_t records = (end + perRecord - 1) / perRecord - firstRecord;
        // A run lying wholly inside a record begun earlier gives 0 and is left out, yet its
        // sectors still count in before.
        if (records > 0)
            out.append({run.startSector + (firstRecord * perRecord - before), records});
        before = end;
    }
    return out;
}

RunList MftRunsInSectors(const RunList& recordRuns, int recordSize)
{
    RunList out;
    const int64_t perRecord = std::max(1, recordSize / 512);
    // Only the count is scaled; the start is a sector number in both forms.
    for (const Run& run : recordRuns)
        out.append({run.startSector, run.count * perRecord});
    return out;
}

QString FormatRecordLine(const RecordLine& line)
{
    QString text;
    text.reserve(96 + line.caption.size() + 32 * line.runs.size());
    text += QString::number(line.disk);
    text += kFieldSeparator;
    text += safeCaption(line.caption);
    text += kFieldSeparator;
    text += line.fileSystem;
    text += kFieldSeparator;
    text += QString::number(scramblePartitionStart(line.partitionStart));
    text += kFieldSeparator;
    text += line.mftStart;
    text += kFieldSeparator;
    text += line.sectorsPerCluster;
    text += kFieldSeparator;
    text += line.kind;
    text += kHeaderEnd;
    // Each run ends with "|", so a split leaves an empty last piece, which ParseRecordLine skips.
    // Start 1000 with 6 records is written as "19496001,6|".
    for (const Run& run : line.runs) {
        text += QString::number(scrambleRunStart(run.startSector));
        text += kRunSeparator;
        text += QString::number(run.count);
        text += kFieldSeparator;
    }
    return text;
}

std::optional<RecordLine> ParseRecordLine(QString text)
{
    if (text.size() > kMaxLineLength)
        return std::nullopt;
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    const QStringList parts = text.split(kHeaderEnd);
    if (parts.size() != 2)
        return std::nullopt;
    const QStringList fields = parts.at(0).split(kFieldSeparator);
    if (fields.size() != kHeaderFields)
        return std::nullopt;

    RecordLine line;
    const std::optional<int64_t> disk = parseSigned(fields.at(0));
    if (!disk || *disk < 0 || *disk > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    line.disk = static_cast<int32_t>(*disk);
    line.caption = fields.at(1);
    line.fileSystem = fields.at(2);

    const std::optional<uint64_t> storedStart = parseUnsigned(fields.at(3));
    const std::optional<int64_t> start = storedStart ? unscramblePartitionStart(*storedStart) : std::nullopt;
    if (!start)
        return std::nullopt;
    line.partitionStart = *start;

    const std::optional<int64_t> mftStart = parseSigned(fields.at(4));
    if (!mftStart)
        return std::nullopt;
    // Written anew from the number, so "007" comes back as "7".
    line.mftStart = QString::number(*mftStart);

    const std::optional<int64_t> spc = parseSigned(fields.at(5));
    if (!spc || *spc < 1 || *spc > kMaxSectorsPerCluster)
        return std::nullopt;
    line.sectorsPerCluster = QString::number(*spc);
    line.kind = fields.at(6);

    int64_t records = 0;
    const QStringList pieces = parts.at(1).split(kFieldSeparator);
    for (const QString& piece : pieces) {
        const QStringList pair = piece.split(kRunSeparator);
        if (pair.size() != 2)
            continue;
        const std::optional<uint64_t> storedRun = parseUnsigned(pair.at(0));
        const std::optional<int64_t> runStart = storedRun ? unscrambleRunStart(*storedRun) : std::nullopt;
        const std::optional<int64_t> count = parseSigned(pair.at(1));
        // A pair with a bad number refuses the whole line, while a piece that is not a pair is
        // merely skipped: dropping one run would shift the place of every record after it.
        if (!runStart || !count || *count < 0 || *count > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        line.runs.append({*runStart, *count});
        records += *count;  // at most 2^31 a run, and a line holds fewer than 2^20 runs
    }
    // A line without any runs passes; the minimum applies only once a run is listed.
    if (!line.runs.isEmpty() && records < kMinimumRecords)
        return std::nullopt;
    return line;
}

bool WriteTextFile(UserInterface& ui, const QString& fileName, const QString& text)
{
    RecordFileWriter writer;
    // write runs only after a good open. A refused name sets no errno, which selects the fixed
    // text instead of errorString().
    if (!writer.open(fileName, {}) || !writer.write(text)) {
        ui.information(QStringLiteral("打开文件失败！"), writer.error() ? writer.errorString()
                                                                        : QStringLiteral("不是普通文件"));
        return false;
    }
    return true;
}

namespace {

// The record file open for reading after the checks of RecordFileProblem,
// its size in *size; -1 with the reason in *problem (and in the window's
// words in *problemText, when asked for).
int openRecordFile(const QString& fileName, QString* problem, int64_t* size, QString* problemText = nullptr)
{
    QString text;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the fstat check below then refuses both.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        *problem = QString::fromLocal8Bit(std::strerror(failure));
        if (problemText)
            *problemText = failure == ENOENT ? QStringLiteral("文件不存在")
                : failure == EACCES || failure == EPERM ? QStringLiteral("没有读取权限")
                                                          : *problem;
        return -1;
    }
    // fstat asks about the open descriptor, so the file checked is the file later read, even if
    // the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("not a regular file");
        text = QStringLiteral("不是普通文件");
    } else if (st.st_size > kMaxFileBytes) {
        *problem = QStringLiteral("larger than %1 MiB, not a scan record").arg(kMaxFileBytes >> 20);
        text = QStringLiteral("大于 %1 MB，不是扫描记录").arg(kMaxFileBytes >> 20);
    }
    if (problemText)
        *problemText = text;
    // An empty *problem means the checks passed, so the caller must hand in an empty string. A
    // descriptor returned below is the caller's to close.
    if (!problem->isEmpty()) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

} // namespace

QString RecordFileProblem(const QString& fileName)
{
    QString problem;
    int64_t size = 0;
    const int fd = openRecordFile(fileName, &problem, &size);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

RecordFileText ReadRecordFile(const QString& fileName)
{
    RecordFileText result;
    int64_t size = 0;
    const int fd = openRecordFile(fileName, &result.problem, &size, &result.problemText);
    if (fd < 0)
        return result;
    // The limit in openRecordFile keeps size at 67108864 or less, so the cast to int loses
    // nothing.
    QByteArray bytes(int(size), Qt::Uninitialized);
    int64_t got = 0;
    // read may return less than asked, so it is repeated until the size seen by fstat is filled. A
    // file that shrank meanwhile ends the loop with n at 0, and truncate drops the unfilled bytes.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(int(got));
    result.text = QString::fromUtf8(bytes);
    // Left in, the mark would join the first line's disk field, which parseSigned would refuse.
    if (result.text.startsWith(QChar(0xFEFF)))
        result.text.remove(0, 1);
    return result;
}

QString ReadTextFile(const QString& fileName)
{
    const RecordFileText read = ReadRecordFile(fileName);
    // Decided by problem, not by the text, so an empty file gives an empty text and not "-1".
    return read.problem.isEmpty() ? read.text : QStringLiteral("-1");
}

} // namespace vexlo
