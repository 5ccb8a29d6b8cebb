/*
 * Takes a record and the offset of its data attribute, and turns them into a finished local file
 * or a named failure. Both entry points, writeFileData and extractFileData, meet in writeData,
 * which checks the record, picks the kept times and branches to writeResident or writeNonResident.
 * Each branch opens its output through openTarget and closes it through endWrite; a copy goes on
 * to createCopyTarget and commitCopyTarget, a preview is a plain file at a fixed path. The mode is
 * read from the shared MftReader, so it must be set before a call. setCopyRoot has to succeed
 * before files are copied, and previewTarget has to run before a preview is written.
 */
#include "output/ContentWriter.h"

#include "disk/SizeText.h"
#include "output/CompactFile.h"
#include "output/DataLayout.h"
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

constexpr int64_t kMiB = 1048576;
// extractFile divides by this (not by 1 MiB) for its file range.
constexpr int64_t kExtractMiB = 1048510;

// Only the upper end is capped, which is enough for the sizes and byte counts passed in here. A
// value of 3,000,000,000 becomes 2,147,483,647 instead of turning negative.
int clampToInt(int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

const QString kDamagedRecord = QStringLiteral("记录已损坏");
const QString kDataLost = QStringLiteral("数据位置丢失");
const QString kDataIncomplete = QStringLiteral("数据不完整：有部分未能读出");

QString CompressedDamageReason(uint64_t offset)
{
    return QStringLiteral("数据不完整：压缩数据已损坏，自文件偏移 %1 起的压缩单元无法完整解压").arg(offset);
}

// EIO stands in when the file holds no error code, so the message still names a system reason.
// Callers evaluate this before endWrite flushes and closes, so it covers errors of the writing
// itself; commitCopyTarget words the later ones.
QString writeFailure(const OutputFile& out)
{
    return QStringLiteral("写入失败：") + SystemReason(out.error() ? out.error() : EIO);
}

} // namespace

// A base of 0 means the caller knows of no separate base record. If the base cannot be read, the
// file is still copied, just without kept times.
std::optional<KeptTimes> ContentWriter::keptTimesOf(const Record& record, uint32_t baseRecord)
{
    if (baseRecord == 0 || baseRecord == record.number)
        return TimesOfRecord(record);
    Record base;
    return mft_.readRecord(baseRecord, base) ? TimesOfRecord(base) : std::nullopt;
}

// The reader, the window and both counters are held by reference and must outlive the writer. The
// sparse-run mode is set on the shared reader, so it holds for its other users too.
ContentWriter::ContentWriter(MftReader& mft, UserInterface& ui, qint64& bytesCopied, int& copiedMiB)
    : mft_(mft), ui_(ui), bytesCopied_(bytesCopied), copiedMiB_(copiedMiB)
{
    // Sparse runs are holes the writer fills with zeros; decoding goes on
    // after them (only file mode looks at this).
    mft_.sparseRuns = MftReader::SparseRuns::KeepAsHoles;
}

ContentWriter::~ContentWriter() = default;

bool ContentWriter::setCopyRoot(const QString& folder)
{
    // An earlier copy is ended first, while its folders are still known, so they get their times
    // before the new root replaces them.
    folders_.finish();
    copyRoot_.clear();
    copyRootError_.clear();
    int error = 0;
    OutputFolder root = OutputFolder::openOrMake(folder, &error);
    if (!root.isOpen()) {
        copyRootError_ = SystemReason(error);
        return false;
    }
    // Two forms of the path are kept: the resolved one for callers of copyRoot(), and the one
    // passed in for folders_, because the walk builds its paths from that.
    copyRoot_ = RealFolderPath(folder);
    folders_.start(std::move(root), folder);
    return true;
}

// outcomes_ is reset together with failedFiles because outcomes() is their sum; resetting one
// alone would leave a count from the earlier copy in it.
void ContentWriter::clearFailures()
{
    failures.clear();
    failedFiles = 0;
    keptFiles = 0;
    outcomes_ = 0;
}

void ContentWriter::fail(const QString& path, const QString& reason)
{
    // A preview runs through the same code as a copy, and its failures must not show up in the
    // copy's list or count.
    if (!mft_.copying())
        return;
    ++failedFiles;
    if (failures.size() < kMaxListedFailures)
        failures.append({path, reason});
}

const QString ContentWriter::kFailureLogName = QStringLiteral("复制失败的文件.txt");

// The log is written under a temporary name and then committed, like a copied file, so a
// half-written log never stands under the final name. Each failure here returns an empty string
// and adds nothing to the failure count.
QString ContentWriter::writeFailureLog()
{
    QString reason;
    CopyFolders::Folder* root = folders_.enter(folders_.rootPath(), &reason);
    if (!root)
        return QString();
    QByteArray text;
    for (const Failure& failure : failures)
        text += (failure.path + QLatin1Char('\t') + failure.reason + QLatin1Char('\n')).toUtf8();
    // The list stops at kMaxListedFailures while the count goes on. With 100,003 failures the log
    // has 100,000 lines and a last one that speaks of 3 more.
    if (failedFiles > failures.size())
        text += QStringLiteral("……另有 %1 个未列出\n").arg(failedFiles - failures.size()).toUtf8();
    OutputFile out;
    QString temp;
    if (!root->folder.createTemp(out, &temp, nullptr))
        return QString();
    const bool written = out.write(text.constData(), size_t(text.size())) && out.flush();
    // Closing comes first in the test so that it happens even after a failed write, and before the
    // temporary is removed. A close that fails also counts as a lost log.
    if (!out.close() || !written) {
        root->folder.removeChild(temp);
        return QString();
    }
    // A stick whose file system refuses the name gets it in a form it takes.
    const QStringList forms = TargetNameForms(kFailureLogName);
    int form = 0;
    // Tries numbers 1 to 999 of the current form. A taken name moves to the next number, a refused
    // one to the next form, and any other error ends the search.
    for (int k = 1; k < 1000; ++k) {
        const QString name = NumberedName(forms.at(form), k);
        int error = 0;
        if (root->folder.commit(temp, name, false, &error))
            return name;
        if (CopyFolders::MayBeRefusedName(error) && form + 1 < forms.size()) {
            ++form;
            // The loop's own step makes this 1 again, so the next form also starts at its first
            // number.
            k = 0;
            continue;
        }
        if (error != EEXIST)
            break;
    }
    root->folder.removeChild(temp);
    return QString();
}

// No separator is added, so the folder part has to bring its own trailing slash, as the walk's
// paths do.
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

// Must run before the preview's writeFileData. It records the kind by which writeNonResident cuts
// a text or turns down a picture, and it is the place where previewTooLarge is reset.
QString ContentWriter::previewTarget(const QString& suffix)
{
    previewWritten = false;
    previewTooLarge = false;
    previewKind_ = PreviewKindOf(suffix);
    const QString file = previewFileFor(suffix);
    if (!file.isEmpty())
        QFile::remove(file);  // a link in its place goes, not what it points to
    return file;
}

QString ContentWriter::makeFolder(const QString& parentPath, const QString& name,
                                  std::optional<uint32_t> folderRecord)
{
    if (!mft_.copying())
        return QString();
    std::optional<KeptTimes> times;
    Record record;
    // A folder record that cannot be read costs only the times; the folder is made all the same.
    if (folderRecord && mft_.readRecord(*folderRecord, record))
        times = TimesOfRecord(record);
    QString failure;
    const QString path = folders_.makeChild(parentPath, SafePathComponent(name), times, &failure);
    // Success is judged by the empty reason, not by the path, which is returned in both cases.
    if (!failure.isEmpty())
        fail(folders_.relative(path), failure);
    else
        ++outcomes_;
    return path;
}

const QString ContentWriter::kTooDeep = QStringLiteral("文件夹层级过深，未进入");

void ContentWriter::folderNotEntered(const QString& parentPath, const QString& name)
{
    fail(listedPath(parentPath, SafePathComponent(name)), kTooDeep);
}

void ContentWriter::notRead(const QString& parentPath, const QString& name, const QString& reason)
{
    failAt(parentPath, name, reason);
}

void ContentWriter::failAt(const QString& folder, const QString& name, const QString& reason)
{
    fail(listedPath(folder, SafePathComponent(name)), reason);
}

// On success the caller holds an open temporary file and a claimed final name, and has to end with
// commitCopyTarget or discardCopyTarget. On refusal the failure is already counted and must not be
// counted again.
bool ContentWriter::createCopyTarget(const QString& folder, const QString& name, OutputFile& out,
                                     CopyTarget& target)
{
    const QString safe = SafePathComponent(name);
    // Clears what an earlier file left. target.folder matters most: endWrite takes a set folder as
    // the sign of a copy and a null one as a preview.
    target = CopyTarget();
    target.folderPath = folder;
    target.safeName = safe;
    target.displayPath = listedPath(folder, safe);
    QString reason;
    target.folder = folders_.enter(folder, &reason);
    if (!target.folder) {
        fail(target.displayPath, reason);
        return false;
    }
    // The claimed name can differ from the safe one when that is already taken, so the displayed
    // path is built again from it below.
    const QString finalName = folders_.claimFileName(*target.folder, safe);
    if (finalName.isEmpty()) {
        fail(target.displayPath, QStringLiteral("名称都已占用"));
        return false;
    }
    target.finalName = finalName;
    target.displayPath = listedPath(folder, finalName);
    // Whatever stands at the name is judged when the file is complete: only
    // its bytes tell whether it is this file.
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
    // commitCopyTarget can arrive here with the file already closed, so close() has to bear a
    // second call. The temporary is removed while the lock is still held.
    out.close();
    if (target.folder && !target.tempName.isEmpty())
        target.folder->folder.removeChild(target.tempName);
    out.unlock();
    fail(target.displayPath, reason);
}

bool ContentWriter::commitCopyTarget(OutputFile& out, CopyTarget& target, const std::optional<KeptTimes>& times)
{
    // The times go on last, after the content: writing would change them.
    const bool flushed = out.flush();
    // The result is not checked: times that cannot be set do not make the file a failure.
    if (flushed && times)
        out.setTimes(times->times);
    // Taken before the close, so that the reason for a failed flush comes first; the error found
    // after closing is used only when there was none.
    const int error = out.error();
    // Closed before the rename, so that a close losing data keeps the file
    // out of place; its lock stays until the file has its name.
    if (!out.close() || !flushed) {
        discardCopyTarget(out, target, QStringLiteral("写入失败：") + SystemReason(error ? error : out.error()));
        return false;
    }
    CopyFolders::Folder& level = *target.folder;
    // Each turn tries one name. It ends with the file in place, with an identical file kept, or
    // with a failure that discards the temporary; otherwise a new name is claimed and tried.
    for (;;) {
        int renameError = 0;
        if (level.folder.commit(target.tempName, target.finalName, false, &renameError)) {
            // Noted so that a later file meeting this name can tell it from one left by an earlier
            // run.
            CopyFolders::notePlaced(level, target.finalName);
            out.unlock();
            ++outcomes_;
            return true;
        }
        if (renameError == EEXIST) {
            // The same bytes are this file, which an earlier run cut short
            // put in place whole: the re-run leaves it and goes on. Not so
            // a file this copy wrote for another name that a case-blind
            // file system finds here.
            if (!CopyFolders::placedUnderAnotherName(level, target.finalName)
                && level.folder.sameContent(target.finalName, target.tempName)) {
                // The kept times were set on the temporary alone, so the file already in place
                // stays exactly as it was.
                level.folder.removeChild(target.tempName);
                out.unlock();
                target.keptFromEarlierRun = true;
                CopyFolders::notePlaced(level, target.finalName);
                ++outcomes_;
                ++keptFiles;
                return true;
            }
        } else if (CopyFolders::MayBeRefusedName(renameError)
                   && target.form + 1 < TargetNameForms(target.safeName).size()) {
            // Forms only move forward. After a name that was merely taken the form stays, and just
            // the number changes.
            ++target.form;
        } else {
            discardCopyTarget(out, target, QStringLiteral("无法改名到位：") + SystemReason(renameError));
            return false;
        }
        // Built from the safe name, not from the last final name, or numbers would pile up as in
        // "name (2) (2)". The claim must give a name not tried before, otherwise the loop would
        // meet the same one again.
        const QString next = folders_.claimFileName(level, TargetNameForms(target.safeName).at(target.form));
        if (next.isEmpty()) {
            discardCopyTarget(out, target, QStringLiteral("名称都已占用"));
            return false;
        }
        target.finalName = next;
        target.displayPath = listedPath(target.folderPath, next);
    }
}

// The empty path returned outside a copy is what writeFileData takes as nothing to write.
QString ContentWriter::fileTarget(const QString& folder, const QString& name)
{
    if (!mft_.copying())
        return QString();
    return joinPath(folder, SafePathComponent(name));
}

void ContentWriter::writeFileData(const Record& record, int64_t dataOffset, const QString& target,
                                  int64_t partitionStartSector, int64_t, int sectorsPerCluster,
                                  const QString& fileName)
{
    if (!mft_.copying()) {
        if (mft_.previewing())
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
    // With target "/out/x/y" and raw name "x/y" the prefix is "/out/", so the slash inside the
    // name is made safe as part of one name instead of adding a folder level.
    const QString prefix = target.left(target.size() - fileName.size());
    if (!fileName.isEmpty() && target.endsWith(fileName) && prefix.endsWith(QLatin1Char('/'))) {
        folder = prefix;
        name = fileName;
    } else {
        // Reached when the name in the path is no longer the raw one. Without any slash the index
        // is -1, which gives an empty folder and the whole target as the name.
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
    if (!mft_.copying())
        return;
    // Folder and raw name arrive apart, so nothing has to be split. ownRecord lets the times come
    // from the base record when the data lies in another one.
    writeData(record, dataOffset, fileName, partitionStartSector, sectorsPerCluster, fileName, Rules::Extract, true,
              targetDir, ownRecord);
}

bool ContentWriter::openTarget(const QString& target, bool targetIsFolderAndName, const QString& folder,
                               OutputFile& out, CopyTarget& copyTarget)
{
    // Only this way fills copyTarget. A preview leaves its folder null, and an empty preview path
    // is simply refused without a counted failure.
    if (targetIsFolderAndName)
        return createCopyTarget(folder, target, out, copyTarget);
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
    // Closed whether or not the writing went well, and before the removal. A preview that fails in
    // either step leaves no file behind.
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
    const bool copy = mft_.copying();
    const bool preview = mft_.previewing();
    if (!copy && !preview)
        return;
    if (preview)
        previewWritten = false;
    Destination to;
    to.target = target;
    to.targetIsFolderAndName = targetIsFolderAndName;
    to.folder = folder;
    // For a copy this is only the wished-for path, since the final name may be numbered; endWrite
    // uses it just to remove a failed preview.
    to.outputPath = targetIsFolderAndName ? joinPath(folder, SafePathComponent(target)) : target;
    to.listed = listedPath(folder, SafePathComponent(target));
    to.rules = rules;
    to.copy = copy;
    const ByteView view = record.view();
    // The byte at offset 8 of the attribute header tells resident (0) from non-resident data, so
    // it must lie inside the record before anything is decided by it.
    if (!view.fits(dataOffset + 8, 1)) {
        fail(to.listed, kDamagedRecord);
        return;
    }
    to.times = copy ? keptTimesOf(record, baseRecord) : std::nullopt;

    // A Windows compact file: its unnamed $DATA is a sparse shell of the
    // real size, its bytes come from its compressed stream.
    CompactFile compact;
    // Asked before the resident flag is looked at, because a compact file's bytes do not come from
    // this attribute, whichever way it is stored.
    const bool isCompact = FindCompactFile(mft_, record, dataOffset, baseRecord, partitionStartSector,
                                           sectorsPerCluster, compact);
    if (!isCompact && view.u8(dataOffset + 8) == 0)
        writeResident(record, dataOffset, to);
    else
        writeNonResident(record, dataOffset, to, fileName, isCompact ? &compact : nullptr, baseRecord,
                         partitionStartSector, sectorsPerCluster);
}

void ContentWriter::writeResident(const Record& record, int64_t dataOffset, const Destination& to)
{
    const ByteView view = record.view();
    // The header holds the content's offset at 20 and its length at 16. With the attribute at 256,
    // offset 24 and length 700, the content runs from 280 up to 980. An offset of 0 would point at
    // the header itself and is refused, as is content reaching the last byte of the record.
    const int64_t start = dataOffset + view.u16(dataOffset + 20);
    const int64_t length = view.u16(dataOffset + 16);
    if (start == dataOffset || start + length > view.size() - 1 || !view.fits(start, length)) {
        fail(to.listed, kDamagedRecord);
        return;
    }
    // Counted before the target is opened, so the total moves on by this length even if the file
    // is then refused.
    if (to.copy && to.rules == Rules::Write) {
        bytesCopied_ += length;
        ui_.SetFileSize(BytesToSizeText(static_cast<uint64_t>(length)));
        ui_.processEvents();
    }
    OutputFile out;
    CopyTarget copyTarget;
    if (!openTarget(to.target, to.targetIsFolderAndName, to.folder, out, copyTarget))
        return;
    const bool written = out.write(record.bytes + start, static_cast<size_t>(length));
    if (!endWrite(out, copyTarget, to.outputPath, written, writeFailure(out), to.times))
        return;
    if (!to.copy)
        previewWritten = true;
}

void ContentWriter::announceFile(uint64_t size, const QString& fileName, Rules rules)
{
    if (rules == Rules::Write)
        ui_.setStatusText(fileName);
    ui_.SetFileSize(BytesToSizeText(size));
    ui_.SetFileName(fileName);
    if (rules == Rules::Extract) {
        // The divisor sets the number of steps: a file of 1,048,510 bytes gives 1 here, where kMiB
        // would give 0.
        ui_.StartFile(clampToInt(static_cast<int64_t>(size / kExtractMiB)));
    } else if (size > static_cast<uint64_t>(kMiB)) {
        // Files above 1 MiB get a bar of their own, and the total is brought in line with the byte
        // count before they start. With 5,767,168 bytes copied it shows 5.
        ui_.StartFile(clampToInt(static_cast<int64_t>(size / kMiB)));
        copiedMiB_ = clampToInt(bytesCopied_ / kMiB);
        ui_.SetTotalValue(copiedMiB_);
    }
    if (rules == Rules::Write)
        ui_.processEvents();
}

void ContentWriter::afterFile(uint64_t size, Rules rules)
{
    // The counterpart of the size test in announceFile: small files update the total here. It is
    // taken before their own bytes are added, so those show at the next update.
    if (size <= static_cast<uint64_t>(kMiB)) {
        copiedMiB_ = clampToInt(bytesCopied_ / kMiB);
        ui_.SetTotalValue(copiedMiB_);
    }
    // The size comes from the disk and can be any 64-bit value. Capping it at half the range keeps
    // the cast positive and leaves room for the count it is added to.
    if (rules == Rules::Write)
        bytesCopied_ += static_cast<qint64>(std::min<uint64_t>(size, std::numeric_limits<qint64>::max() / 2));
}

void ContentWriter::writeNonResident(const Record& record, int64_t dataOffset, const Destination& to,
                                     const QString& fileName, const CompactFile* compact, uint32_t baseRecord,
                                     int64_t partitionStartSector, int sectorsPerCluster)
{
    DataLayout layout;
    if (compact) {
        // Both sizes are equal so that no part of the decoded stream is taken for the zeros past
        // the initialized size. The layout has no pieces in this case.
        layout.realSize = compact->size;
        layout.initializedSize = compact->size;
    } else if (sectorsPerCluster <= 0
               || !GatherDataLayout(mft_, record, dataOffset, partitionStartSector, sectorsPerCluster, layout,
                                    baseRecord)) {
        fail(to.listed, QStringLiteral("数据位置无法解码"));
        return;
    }
    // The reader's list describes one file at a time; without clearing, the runs of the file
    // before would stay in front.
    mft_.FileRunList.clear();
    for (const DataPiece& piece : layout.pieces)
        mft_.FileRunList.append({piece.startSector, piece.clusters});

    uint64_t size = layout.realSize;
    if (to.copy) {
        // A copy keeps the full size; the limits in the next two branches apply to previews alone.
        // A picture of exactly the limit is still written, and a larger one returns before any
        // file is created.
        announceFile(size, fileName, to.rules);
    } else if (previewKind_ == PreviewKind::Picture && size > uint64_t(kPreviewPictureBytes)) {
        previewTooLarge = true;
        return;
    } else if (previewKind_ == PreviewKind::Text) {
        // The window shows no more than this of a text.
        size = std::min<uint64_t>(size, uint64_t(kPreviewTextLimit));
    }

    CopyTarget copyTarget;
    // A size of 0 is left out because an empty file without runs is complete and is written
    // normally. Compact files are left out because their pieces are always empty.
    if (!compact && layout.pieces.empty() && size > 0) {
        // Nothing to decode. extractFile still leaves an empty file behind
        // (or keeps the one an earlier run left); it is still not the file.
        if (to.rules == Rules::Extract) {
            OutputFile out;
            const bool made = openTarget(to.target, to.targetIsFolderAndName, to.folder, out, copyTarget)
                && endWrite(out, copyTarget, to.outputPath, true, QString(), to.times);
            // Only when the empty file was made: otherwise openTarget or endWrite has already
            // named the failure, and it would be counted twice.
            if (made)
                fail(copyTarget.displayPath, kDataLost);
            afterFile(size, to.rules);
            return;
        }
        fail(to.listed, kDataLost);
        return;
    }

    OutputFile out;
    if (!openTarget(to.target, to.targetIsFolderAndName, to.folder, out, copyTarget)) {
        afterFile(size, to.rules);
        return;
    }

    FileProgress progress(ui_, copiedMiB_, to.rules == Rules::Write);
    // The body gets the size after any preview cut, and the initialized size apart from it, so it
    // can tell real bytes from the zeros that follow.
    FileBody body(out, size, layout.initializedSize, progress, buffer_);
    QString damage;  // why a compact file's stream could not be decoded
    bool driveEnded = false;  // a read found the end of the drive: the copy ends there, incomplete
    std::optional<uint64_t> damagedUnit;  // where the first compression unit that would not decode starts
    // The three sources report trouble differently: the compact stream gives a reason as text,
    // while the other two tell whether the drive ended. Compressed units also report the first
    // damaged one.
    if (compact)
        damage = WriteCompactFile(mft_, *compact, body);
    else if (const int64_t unitClusters = CompressionUnitClusters(layout, sectorsPerCluster); unitClusters > 0)
        driveEnded = WriteCompressedUnits(mft_.disk(), layout, sectorsPerCluster, unitClusters, body, &damagedUnit);
    else
        driveEnded = WriteRuns(mft_.disk(), layout, sectorsPerCluster, to.rules, body);
    if (driveEnded)
        layout.incomplete = true;

    // The order of the branches gives each file at most one reason. A file that is both incomplete
    // and damaged in a unit is named as incomplete, and previewWritten is set only when none of
    // the cases applies.
    if (!damage.isEmpty()) {
        // What was decoded before the damage would pass for the file: none
        // of it is kept.
        endWrite(out, copyTarget, to.outputPath, false, damage, to.times);
    } else if (!endWrite(out, copyTarget, to.outputPath, body.ok(), writeFailure(out), to.times)) {
        // endWrite named it
    } else if (layout.incomplete) {
        // Written now or kept from an earlier run: the zeros where the
        // unreadable part belongs are there either way.
        fail(copyTarget.displayPath, kDataIncomplete);
    } else if (damagedUnit) {
        // The rest of the file is right: it is kept, and named, since the
        // bytes of the damaged unit past where it stopped decoding are zeros.
        fail(copyTarget.displayPath, CompressedDamageReason(*damagedUnit));
    } else if (!to.copy) {
        previewWritten = true;
    }
    // Runs after failures as well, so the total moves on by the size that was announced and not by
    // what was really written.
    afterFile(size, to.rules);
}

} // namespace vexlo
