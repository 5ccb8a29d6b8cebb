#include "output/ContentWriter.h"

#include "disk/SizeText.h"
#include "output/CompactFile.h"
#include "output/DataLayout.h"
#include "output/Lznt1.h"
#include "output/PreviewText.h"
#include "output/SafeName.h"
#include "platform/OutputFile.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <sys/types.h>

namespace vexlo {

namespace {

constexpr int64_t kBlock = 4096;             // the unit of progress and of the block reads
constexpr int64_t kBlocksPerChunk = 256;     // reads and writes go 1 MiB at a time
constexpr int64_t kChunk = kBlock * kBlocksPerChunk;
constexpr int64_t kMiB = 1048576;
// extractFile divides by this (not by 1 MiB) for its file range.
constexpr int64_t kExtractMiB = 1048510;
// A compression unit larger than this is not one NTFS makes.
constexpr int64_t kMaxUnitBytes = 4 * kMiB;

int clampToInt(int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Reads `length` bytes at sector + offset, or zeros when the position
// cannot be formed. Returns how many bytes the drive had there: fewer than
// `length` means the drive ends (the rest of the buffer is zeros).
int64_t readAt(const DiskReader& disk, int64_t sector, int64_t offset, uint8_t* buffer, int64_t length)
{
    int64_t byte = 0;
    if (sector < 0 || __builtin_mul_overflow(sector, int64_t(512), &byte)
        || __builtin_add_overflow(byte, offset, &byte)) {
        std::memset(buffer, 0, static_cast<size_t>(length));
        return 0;
    }
    return static_cast<int64_t>(disk.read(byte, buffer, static_cast<size_t>(length)));
}

// The per-file progress counter: one step per 256 blocks of a run, events
// every 100 blocks (where the rules allow them).
class FileProgress {
public:
    FileProgress(UserInterface& ui, const int& copiedMiB, bool events)
        : ui_(ui), copiedMiB_(copiedMiB), events_(events) {}

    // Blocks [first, first + count) of the run being written are done.
    void blocks(int64_t first, int64_t count, bool events = true)
    {
        for (int64_t k = first; k < first + count; ++k) {
            if ((k + 1) % 256 == 0)
                tick(1);
            if (events && events_ && (k + 1) % 100 == 0)
                ui_.processEvents();
        }
    }

    // The same counts for a stretch of zeros that is not written block by
    // block (a hole, the rest of a run list that ends early): at most one
    // update however long it is, so a damaged size of terabytes costs no time.
    void skipped(int64_t first, int64_t count)
    {
        if (count <= 0)
            return;
        const int64_t ticks = (first + count) / 256 - first / 256;
        if (ticks > 0)
            tick(ticks);
        if (events_ && (first + count) / 100 > first / 100)
            ui_.processEvents();
    }

private:
    // The counters stop at the largest int: holes can make a file of
    // petabytes, and the progress bars take ints.
    void tick(int64_t ticks)
    {
        m_ = static_cast<int>(std::min<int64_t>(int64_t(m_) + ticks, INT_MAX));
        ui_.SetFileValue(m_);
        ui_.SetTotalValue(static_cast<int>(std::min<int64_t>(int64_t(copiedMiB_) + m_, INT_MAX)));
    }

    UserInterface& ui_;
    const int& copiedMiB_;
    bool events_;
    int m_ = 0;
};

// Zeros what lies at or after the initialized size.
void zeroPastInitialized(uint8_t* buffer, uint64_t position, int64_t length, uint64_t initialized)
{
    const uint64_t end = position + static_cast<uint64_t>(length);
    if (end <= initialized)
        return;
    const uint64_t from = std::max(position, initialized);
    std::memset(buffer + (from - position), 0, static_cast<size_t>(end - from));
}

const QString kDamagedRecord = QStringLiteral("记录已损坏");
const QString kDataLost = QStringLiteral("数据位置丢失");
const QString kDataIncomplete = QStringLiteral("数据不完整：有部分无法从磁盘读取");

QString writeFailure(const OutputFile& out)
{
    return QStringLiteral("写入失败：") + SystemReason(out.error() ? out.error() : EIO);
}

} // namespace

std::optional<KeptTimes> ContentWriter::keptTimesOf(const Record& record, uint32_t baseRecord)
{
    if (baseRecord == 0 || baseRecord == record.number)
        return TimesOfRecord(record);
    Record base;
    return mft_.readRecord(baseRecord, base) ? TimesOfRecord(base) : std::nullopt;
}

ContentWriter::ContentWriter(MftReader& mft, UserInterface& ui, qint64& bytesCopied, int& copiedMiB)
    : mft_(mft), ui_(ui), bytesCopied_(bytesCopied), copiedMiB_(copiedMiB)
{
    // Sparse runs are holes the writer fills with zeros; decoding goes on
    // after them (only file mode looks at this).
    mft_.keepSparseRuns = 1;
}

ContentWriter::~ContentWriter() = default;

bool ContentWriter::setCopyRoot(const QString& folder)
{
    folders_.finish();
    copyRoot_.clear();
    copyRootError_.clear();
    int error = 0;
    OutputFolder root = OutputFolder::openOrMake(folder, &error);
    if (!root.isOpen()) {
        copyRootError_ = SystemReason(error);
        return false;
    }
    copyRoot_ = RealFolderPath(folder);
    folders_.start(std::move(root), folder);
    return true;
}

void ContentWriter::clearFailures()
{
    failures.clear();
    failedFiles = 0;
}

void ContentWriter::fail(const QString& path, const QString& reason)
{
    if (mft_.copyMode == 0)
        return;
    ++failedFiles;
    if (failures.size() < kMaxListedFailures)
        failures.append({path, reason});
}

const QString ContentWriter::kFailureLogName = QStringLiteral("复制失败的文件.txt");

QString ContentWriter::writeFailureLog()
{
    QString reason;
    CopyFolders::Folder* root = folders_.enter(folders_.rootPath(), &reason);
    if (!root)
        return QString();
    QByteArray text;
    for (const Failure& failure : failures)
        text += (failure.path + QLatin1Char('\t') + failure.reason + QLatin1Char('\n')).toUtf8();
    if (failedFiles > failures.size())
        text += QStringLiteral("……另有 %1 个未列出\n").arg(failedFiles - failures.size()).toUtf8();
    OutputFile out;
    QString temp;
    if (!root->folder.createTemp(out, &temp, nullptr))
        return QString();
    const bool written = out.write(text.constData(), size_t(text.size())) && out.flush();
    if (!out.close() || !written) {
        root->folder.removeChild(temp);
        return QString();
    }
    for (int k = 1; k < 1000; ++k) {
        const QString name = NumberedName(kFailureLogName, k);
        int error = 0;
        if (root->folder.commit(temp, name, false, &error))
            return name;
        if (error != EEXIST)
            break;
    }
    root->folder.removeChild(temp);
    return QString();
}

QString ContentWriter::listedPath(const QString& folder, const QString& name) const
{
    return folders_.relative(folder) + name;
}

QString ContentWriter::previewFileFor(const QString& suffix) const
{
    if (previewFolder_.isEmpty())
        return QString();
    switch (PreviewKindOf(suffix)) {
    case PreviewKind::Picture:
        return joinPath(previewFolder_, QStringLiteral("temp"));
    case PreviewKind::Text:
        return joinPath(previewFolder_, QStringLiteral("temp3"));
    case PreviewKind::None:
        break;
    }
    return QString();
}

QString ContentWriter::previewTarget(const QString& suffix)
{
    previewWritten = false;
    const QString file = previewFileFor(suffix);
    if (!file.isEmpty())
        QFile::remove(file);  // a link in its place goes, not what it points to
    return file;
}

QString ContentWriter::makeFolder(const QString& parentPath, const QString& name,
                                  std::optional<uint32_t> folderRecord)
{
    if (mft_.copyMode == 0)
        return QString();
    std::optional<KeptTimes> times;
    Record record;
    if (folderRecord && mft_.readRecord(*folderRecord, record))
        times = TimesOfRecord(record);
    QString failure;
    const QString path = folders_.makeChild(parentPath, SafePathComponent(name), times, &failure);
    if (!failure.isEmpty())
        fail(folders_.relative(path), failure);
    return path;
}

const QString ContentWriter::kTooDeep = QStringLiteral("文件夹层级过深，未进入");

void ContentWriter::folderNotEntered(const QString& parentPath, const QString& name)
{
    fail(listedPath(parentPath, SafePathComponent(name)), kTooDeep);
}

bool ContentWriter::createCopyTarget(const QString& folder, const QString& name, uint64_t expectedSize,
                                     OutputFile& out, CopyTarget& target)
{
    const QString safe = SafePathComponent(name);
    target = CopyTarget();
    target.displayPath = listedPath(folder, safe);
    QString reason;
    target.folder = folders_.enter(folder, &reason);
    if (!target.folder) {
        fail(target.displayPath, reason);
        return false;
    }
    const QString finalName = folders_.claimFileName(*target.folder, safe);
    if (finalName.isEmpty()) {
        fail(target.displayPath, QStringLiteral("名称都已占用"));
        return false;
    }
    target.finalName = finalName;
    target.displayPath = listedPath(folder, finalName);
    // Something there from before is never replaced. A regular file of the
    // very size is this file, put in place whole by an earlier run that was
    // cut short: the re-run leaves it and goes on with what is missing.
    struct stat st;
    if (target.folder->folder.statChild(finalName, &st)) {
        target.keptFromEarlierRun = S_ISREG(st.st_mode) && uint64_t(st.st_size) == expectedSize;
        if (!target.keptFromEarlierRun)
            fail(target.displayPath, QStringLiteral("已存在，未覆盖"));
        return false;
    }
    if (beforeCreate)
        beforeCreate(folder, finalName);
    int error = 0;
    if (!target.folder->folder.createTemp(out, &target.tempName, &error)) {
        fail(target.displayPath, QStringLiteral("无法创建：") + SystemReason(error));
        return false;
    }
    return true;
}

void ContentWriter::discardCopyTarget(OutputFile& out, CopyTarget& target, const QString& reason)
{
    out.close();
    if (target.folder && !target.tempName.isEmpty())
        target.folder->folder.removeChild(target.tempName);
    fail(target.displayPath, reason);
}

bool ContentWriter::commitCopyTarget(OutputFile& out, CopyTarget& target, const std::optional<KeptTimes>& times)
{
    // The times go on last, after the content: writing would change them.
    const bool flushed = out.flush();
    if (flushed && times)
        out.setTimes(times->times);
    const int error = out.error();
    if (!out.close() || !flushed) {
        discardCopyTarget(out, target, QStringLiteral("写入失败：") + SystemReason(error ? error : out.error()));
        return false;
    }
    int renameError = 0;
    if (!target.folder->folder.commit(target.tempName, target.finalName, false, &renameError)) {
        discardCopyTarget(out, target,
                          renameError == EEXIST ? QStringLiteral("已存在，未覆盖")
                                                : QStringLiteral("无法改名到位：") + SystemReason(renameError));
        return false;
    }
    return true;
}

QString ContentWriter::fileTarget(const QString& folder, const QString& name)
{
    if (mft_.copyMode == 0)
        return QString();
    return joinPath(folder, SafePathComponent(name));
}

void ContentWriter::writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                                  int64_t partitionStartSector, int64_t, int sectorsPerCluster,
                                  const QString& fileName)
{
    if (mft_.copyMode == 0) {
        if (mft_.previewMode != 0)
            writeData(record, dataOffset, target, partitionStartSector, sectorsPerCluster, fileName, Rules::Write,
                      false, QString(), 0);
        return;
    }
    if (target.isEmpty())
        return;  // fileTarget refused it (and counted it)
    // The target is fileTarget's (folder and safe name) or, from a caller
    // that joined the raw name itself, folder + fileName: either way the
    // name is split off and made safe on its own (which keeps a safe name).
    QString folder;
    QString name;
    const QString prefix = target.left(target.size() - fileName.size());
    if (!fileName.isEmpty() && target.endsWith(fileName) && prefix.endsWith(QLatin1Char('/'))) {
        folder = prefix;
        name = fileName;
    } else {
        const int slash = target.lastIndexOf(QLatin1Char('/'));
        folder = target.left(slash + 1);
        name = target.mid(slash + 1);
    }
    writeData(record, dataOffset, name, partitionStartSector, sectorsPerCluster, fileName, Rules::Write, true,
              folder, 0);
}

void ContentWriter::extractFileData(const Record& record, int64_t dataOffset, uint32_t ownRecord,
                                    int64_t partitionStartSector, int sectorsPerCluster, const QString& targetDir,
                                    const QString& fileName)
{
    if (mft_.copyMode == 0)
        return;
    writeData(record, dataOffset, fileName, partitionStartSector, sectorsPerCluster, fileName, Rules::Extract, true,
              targetDir, ownRecord);
}

bool ContentWriter::openTarget(const QString& target, bool targetIsFolderAndName, const QString& folder,
                               uint64_t size, OutputFile& out, CopyTarget& copyTarget)
{
    if (targetIsFolderAndName)
        return createCopyTarget(folder, target, size, out, copyTarget);
    return !target.isEmpty() && out.createNew(target);
}

bool ContentWriter::endWrite(OutputFile& out, CopyTarget& copyTarget, const QString& previewPath, bool ok,
                             const QString& reason, const std::optional<KeptTimes>& times)
{
    if (copyTarget.folder) {
        if (!ok) {
            discardCopyTarget(out, copyTarget, reason);
            return false;
        }
        return commitCopyTarget(out, copyTarget, times);
    }
    if (!out.close() || !ok) {
        QFile::remove(previewPath);
        return false;
    }
    return true;
}

void ContentWriter::writeData(const Record& record, int64_t dataOffset, const QString& target,
                              int64_t partitionStartSector, int sectorsPerCluster, const QString& fileName,
                              Rules rules, bool targetIsFolderAndName, const QString& folder, uint32_t baseRecord)
{
    const bool copy = mft_.copyMode != 0;
    const bool preview = !copy && mft_.previewMode != 0;
    if (!copy && !preview)
        return;
    if (preview)
        previewWritten = false;
    const QString outputPath = targetIsFolderAndName ? joinPath(folder, SafePathComponent(target)) : target;
    const QString listed = listedPath(folder, SafePathComponent(target));
    const ByteView view = record.view();
    if (!view.fits(dataOffset + 8, 1)) {
        fail(listed, kDamagedRecord);
        return;
    }
    const std::optional<KeptTimes> times = copy ? keptTimesOf(record, baseRecord) : std::nullopt;
    CopyTarget copyTarget;

    // A Windows compact file: its unnamed $DATA is a sparse shell of the
    // real size, its bytes come from its compressed stream.
    CompactFile compact;
    const bool isCompact = FindCompactFile(mft_, record, dataOffset, baseRecord, partitionStartSector,
                                           sectorsPerCluster, compact);

    // ---- Resident data: the content as it stands in the (fixed-up) record.
    if (!isCompact && view.u8(dataOffset + 8) == 0) {
        const int64_t start = dataOffset + view.u16(dataOffset + 20);
        const int64_t length = view.u16(dataOffset + 16);
        if (start == dataOffset || start + length > view.size() - 1 || !view.fits(start, length)) {
            fail(listed, kDamagedRecord);
            return;
        }
        if (copy && rules == Rules::Write) {
            bytesCopied_ += length;
            ui_.SetFileSize(BytesToSizeText(static_cast<uint64_t>(length)));
            ui_.processEvents();
        }
        OutputFile out;
        if (!openTarget(target, targetIsFolderAndName, folder, uint64_t(length), out, copyTarget))
            return;
        const bool written = out.write(record.bytes + start, static_cast<size_t>(length));
        if (!endWrite(out, copyTarget, outputPath, written, writeFailure(out), times))
            return;
        if (preview)
            previewWritten = true;
        return;
    }

    // ---- Non-resident data: by its runs.
    DataLayout layout;
    if (isCompact) {
        layout.realSize = compact.size;
        layout.initializedSize = compact.size;
    } else if (sectorsPerCluster <= 0
               || !GatherDataLayout(mft_, record, dataOffset, partitionStartSector, sectorsPerCluster, layout,
                                    baseRecord)) {
        fail(listed, QStringLiteral("数据位置无法解码"));
        return;
    }
    mft_.FileRunList.clear();
    for (const DataPiece& piece : layout.pieces)
        mft_.FileRunList.append({piece.startSector, piece.clusters});

    const uint64_t size = layout.realSize;
    if (copy) {
        if (rules == Rules::Write)
            ui_.setStatusText(fileName);
        ui_.SetFileSize(BytesToSizeText(size));
        ui_.SetFileName(fileName);
        if (rules == Rules::Extract) {
            ui_.StartFile(clampToInt(static_cast<int64_t>(size / kExtractMiB)));
        } else if (size > static_cast<uint64_t>(kMiB)) {
            ui_.StartFile(clampToInt(static_cast<int64_t>(size / kMiB)));
            copiedMiB_ = clampToInt(bytesCopied_ / kMiB);
            ui_.SetTotalValue(copiedMiB_);
        }
        if (rules == Rules::Write)
            ui_.processEvents();
    }
    auto afterFile = [&] {
        if (size <= static_cast<uint64_t>(kMiB)) {
            copiedMiB_ = clampToInt(bytesCopied_ / kMiB);
            ui_.SetTotalValue(copiedMiB_);
        }
        if (rules == Rules::Write)
            bytesCopied_ += static_cast<qint64>(std::min<uint64_t>(size, std::numeric_limits<qint64>::max() / 2));
    };

    if (!isCompact && layout.pieces.empty() && size > 0) {
        // Nothing to decode. extractFile still leaves an empty file behind;
        // the empty file an earlier run left is still not the file.
        if (rules == Rules::Extract) {
            OutputFile out;
            const bool made = openTarget(target, targetIsFolderAndName, folder, 0, out, copyTarget)
                && endWrite(out, copyTarget, outputPath, true, QString(), times);
            if (made || copyTarget.keptFromEarlierRun)
                fail(copyTarget.displayPath, kDataLost);
            afterFile();
            return;
        }
        fail(listed, kDataLost);
        return;
    }

    OutputFile out;
    if (!openTarget(target, targetIsFolderAndName, folder, size, out, copyTarget)) {
        // A copy an earlier run left of a file with a missing extent has the
        // same zeros where that extent belongs.
        if (copyTarget.keptFromEarlierRun && layout.incomplete)
            fail(copyTarget.displayPath, kDataIncomplete);
        afterFile();
        return;
    }

    buffer_.resize(static_cast<size_t>(kChunk));
    uint8_t* const buffer = buffer_.data();
    const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * 512;
    FileProgress progress(ui_, copiedMiB_, rules == Rules::Write);
    uint64_t position = 0;
    bool ok = true;
    auto put = [&](uint8_t* data, int64_t length) {
        zeroPastInitialized(data, position, length, layout.initializedSize);
        if (!out.write(data, static_cast<size_t>(length)))
            ok = false;
        position += static_cast<uint64_t>(length);
    };
    // Zeros that need no reading (holes, a run list that ends early) are
    // left as a hole in the copy: the same bytes, in one step however long,
    // since a damaged record can claim a size of terabytes.
    auto zeros = [&](uint64_t length) {
        if (!out.skip(length))
            ok = false;
        position += length;
    };
    // Set when a read finds the end of the drive: nothing of the file lies
    // beyond it, so the copy ends there, incomplete.
    bool driveEnded = false;

    const int64_t unitClusters = layout.compressionShift < 31 ? int64_t(1) << layout.compressionShift : 0;
    const bool compressed = layout.compressed() && unitClusters > 0 && unitClusters <= kMaxUnitBytes / clusterBytes;
    QString damage;  // why a compact file's stream could not be decoded
    if (isCompact) {
        const std::unique_ptr<WofDecoder> decoder = DecodeCompactFile(mft_, compact);
        while (ok && position < size) {
            const int64_t n = static_cast<int64_t>(std::min<uint64_t>(kChunk, size - position));
            const int64_t firstBlock = static_cast<int64_t>(position / kBlock);
            if (!decoder->next(buffer, static_cast<size_t>(n))) {
                damage = decoder->error();
                break;
            }
            put(buffer, n);
            progress.blocks(firstBlock, (n + kBlock - 1) / kBlock);
        }
    } else if (compressed) {
        // Unit by unit: all clusters on the disk → stored as they are; none →
        // zeros; some (then holes) → LZNT1 data of the whole unit.
        const int64_t unitBytes = unitClusters * clusterBytes;
        std::vector<uint8_t> stored(static_cast<size_t>(unitBytes));
        std::vector<uint8_t> plain(static_cast<size_t>(unitBytes));
        size_t piece = 0;
        int64_t usedInPiece = 0;
        while (ok && position < size) {
            const int64_t firstUnitBlock = static_cast<int64_t>(position / kBlock);
            // Past the last piece the rest is zeros, left in one step.
            if (piece >= layout.pieces.size()) {
                const uint64_t rest = size - position;
                zeros(rest);
                progress.skipped(firstUnitBlock, static_cast<int64_t>((rest + kBlock - 1) / kBlock));
                break;
            }
            // Whole units of a hole are zeros: skipped together.
            if (layout.pieces[piece].isHole()) {
                const DataPiece& p = layout.pieces[piece];
                const int64_t units = (p.clusters - usedInPiece) / unitClusters;
                if (units > 0) {
                    const uint64_t bytes = std::min<uint64_t>(size - position,
                        static_cast<uint64_t>(std::min<int64_t>(units, INT64_MAX / unitBytes)) * unitBytes);
                    const int64_t unitsTaken = static_cast<int64_t>((bytes + unitBytes - 1) / unitBytes);
                    zeros(bytes);
                    progress.skipped(firstUnitBlock, static_cast<int64_t>((bytes + kBlock - 1) / kBlock));
                    usedInPiece += unitsTaken * unitClusters;
                    if (usedInPiece >= p.clusters) {
                        ++piece;
                        usedInPiece = 0;
                    }
                    continue;
                }
            }
            int64_t allocated = 0;
            int64_t need = unitClusters;
            while (need > 0 && piece < layout.pieces.size()) {
                const DataPiece& p = layout.pieces[piece];
                const int64_t take = std::min(need, p.clusters - usedInPiece);
                if (!p.isHole()
                    && readAt(mft_.disk(), p.startSector, usedInPiece * clusterBytes,
                              stored.data() + allocated * clusterBytes, take * clusterBytes)
                           < take * clusterBytes)
                    driveEnded = true;
                if (!p.isHole())
                    allocated += take;
                need -= take;
                usedInPiece += take;
                if (usedInPiece >= p.clusters) {
                    ++piece;
                    usedInPiece = 0;
                }
            }
            if (driveEnded)
                break;  // the unit is not all on the drive
            const uint8_t* unit = stored.data();
            if (allocated == 0) {
                std::memset(plain.data(), 0, plain.size());
                unit = plain.data();
            } else if (allocated < unitClusters) {
                DecompressLznt1(stored.data(), static_cast<size_t>(allocated * clusterBytes), plain.data(),
                                plain.size());
                unit = plain.data();
            }
            const int64_t length = static_cast<int64_t>(std::min<uint64_t>(unitBytes, size - position));
            const int64_t firstBlock = firstUnitBlock;
            // A unit is at most 4 MiB; the chunk buffer may be smaller.
            for (int64_t done = 0; ok && done < length;) {
                const int64_t n = std::min(kChunk, length - done);
                std::memcpy(buffer, unit + done, static_cast<size_t>(n));
                put(buffer, n);
                done += n;
            }
            progress.blocks(firstBlock, (length + kBlock - 1) / kBlock);
        }
    } else {
        int64_t lastRunBlocks = 0;
        for (const DataPiece& p : layout.pieces) {
            if (!ok || position >= size || driveEnded)
                break;
            // Only the part of the run that the file still needs is touched.
            const uint64_t left = size - position;
            const int64_t neededClusters = static_cast<int64_t>(std::min<uint64_t>(
                static_cast<uint64_t>(p.clusters), (left + clusterBytes - 1) / clusterBytes));
            const int64_t runBytes = neededClusters * clusterBytes;
            if (p.isHole()) {
                const int64_t n = static_cast<int64_t>(std::min<uint64_t>(runBytes, size - position));
                zeros(static_cast<uint64_t>(n));
                progress.skipped(0, (n + kBlock - 1) / kBlock);
                lastRunBlocks = (n + kBlock - 1) / kBlock;
                continue;
            }
            for (int64_t offset = 0; ok && offset < runBytes && position < size; offset += kChunk) {
                const int64_t n = static_cast<int64_t>(
                    std::min<uint64_t>(std::min(kChunk, runBytes - offset), size - position));
                const int64_t got = readAt(mft_.disk(), p.startSector, offset, buffer, n);
                if (got < n) {
                    // The run goes on past the end of the drive.
                    put(buffer, got);
                    driveEnded = true;
                    break;
                }
                put(buffer, n);
                progress.blocks(offset / kBlock, (n + kBlock - 1) / kBlock);
                lastRunBlocks = offset / kBlock + (n + kBlock - 1) / kBlock;
            }
        }
        // A run list cut short: the rest is read from the sectors that follow
        // the last run. A file with a missing extent gets zeros instead.
        const DataPiece* last = layout.lastOnDisk();
        int64_t pastSector = 0;
        const bool readPast = last && !layout.incomplete
                              && !__builtin_mul_overflow(last->clusters, int64_t(sectorsPerCluster), &pastSector)
                              && !__builtin_add_overflow(pastSector, last->startSector, &pastSector);
        for (int64_t offset = 0; ok && position < size && !driveEnded; offset += kChunk) {
            if (!readPast) {
                // Nothing to read the rest from: zeros, in one step.
                const uint64_t rest = size - position;
                zeros(rest);
                if (rules == Rules::Extract)
                    progress.skipped(lastRunBlocks + offset / kBlock, static_cast<int64_t>((rest + kBlock - 1) / kBlock));
                break;
            }
            const int64_t n = static_cast<int64_t>(std::min<uint64_t>(kChunk, size - position));
            const int64_t got = readAt(mft_.disk(), pastSector, offset, buffer, n);
            if (got < n) {
                put(buffer, got);
                driveEnded = true;
                break;
            }
            put(buffer, n);
            // extractFile counts these blocks on from the last run's; the
            // writer neither ticks nor processes events for them.
            if (rules == Rules::Extract)
                progress.blocks(lastRunBlocks + offset / kBlock, (n + kBlock - 1) / kBlock, false);
        }
    }
    if (driveEnded)
        layout.incomplete = true;

    if (!damage.isEmpty()) {
        // What was decoded before the damage would pass for the file: none
        // of it is kept.
        endWrite(out, copyTarget, outputPath, false, damage, times);
    } else if (!endWrite(out, copyTarget, outputPath, ok, writeFailure(out), times)) {
        // endWrite named it
    } else if (layout.incomplete) {
        fail(copyTarget.displayPath, kDataIncomplete);
    } else if (preview) {
        previewWritten = true;
    }
    afterFile();
}

} // namespace vexlo
