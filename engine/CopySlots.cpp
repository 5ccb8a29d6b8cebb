// The copy of the ticked rows: one folder per ticked volume row, a folder per
// partly ticked directory, and every fully ticked directory and ticked file
// handed to the directory walk in copy mode, which streams it from the disk.
#include "engine/RecoverySession.h"

#include "output/SameDriveRule.h"
#include "tree/TreeRows.h"

#include <QCoreApplication>

namespace vexlo {

namespace {

const QString kCopyCaption = QStringLiteral(
    "保存数据---直接将数据保存到正在恢复的盘,会破坏数据,请将数据保存到其它盘.");
const QString kCopyDone = QStringLiteral("复制数据完毕，请检查恢复出来的数据");
const QString kRowNotRead = QStringLiteral("未能读出：记录已无法读取或已改作他用");

bool isTicked(const RecoveryTree& tree, RowId row)
{
    const Qt::CheckState state = tree.checkState(row);
    return state == Qt::PartiallyChecked || state == Qt::Checked;
}

// A volume row the copy starts from: a directory-like row that is ticked.
bool isTickedVolume(const RecoveryTree& tree, RowId row)
{
    return tree.isTristate(row) && isTicked(tree, row);
}

// The status at the end of a copy: how many files failed, and where they
// are listed when a list was written.
QString copyDoneText(int failed, const QString& failureLog)
{
    if (failed > 0 && !failureLog.isEmpty())
        return QStringLiteral("复制结束，有 %1 个文件或文件夹未能写出，清单和原因见目标文件夹中的 %2，请检查恢复出来的数据")
            .arg(failed)
            .arg(failureLog);
    if (failed > 0)
        return QStringLiteral("复制结束，有 %1 个文件或文件夹未能写出，请检查恢复出来的数据").arg(failed);
    return kCopyDone;
}

} // namespace

bool RecoverySession::hasTickedVolume() const
{
    for (int i = 0; i < tree_.topLevelCount(); ++i) {
        if (isTickedVolume(tree_, tree_.topLevel(i)))
            return true;
    }
    return false;
}

SourceVolume RecoverySession::sourceVolumeOf(const QVector<int64_t>& startSectors) const
{
    SourceVolume source;
    source.drivePath = drives_.devicePath(currentDisk);
    for (int64_t start : startSectors) {
        // A volume of the partition table ends where its partition ends;
        // one found elsewhere (a lost partition, a searched $MFT) may reach
        // to the drive's end.
        SourceVolume::Range range{start, std::nullopt};
        for (const PartitionEntry& entry : partitionList)
            if (entry.diskNumber == currentDisk && start >= entry.startSector
                && start - entry.startSector < entry.sectorCount)
                range.sectorCount = entry.sectorCount - (start - entry.startSector);
        source.volumes << range;
    }
    return source;
}

bool RecoverySession::isOnSourceVolume(const QString& folder)
{
    QVector<int64_t> starts;
    for (int i = 0; i < tree_.topLevelCount(); ++i) {
        const VolumeGeometry geometry = tree_.geometryOf(tree_.topLevel(i));
        if (geometry.isNtfs)
            starts << geometry.partitionStartSector;
    }
    mounts_.reload();
    // A folder the copy is to make is judged by where it would be made.
    return FolderIsOnSource(mounts_, NearestExistingFolder(folder), sourceVolumeOf(starts));
}

RecoverySession::CopyResult RecoverySession::ergodicAllItemCopy()
{
    if (const std::optional<CopyResult> refused = prepareCopy())
        return *refused;
    return copyInto(ui_.askExistingFolder(kCopyCaption));
}

RecoverySession::CopyResult RecoverySession::copyTickedTo(const QString& folder)
{
    if (const std::optional<CopyResult> refused = prepareCopy())
        return *refused;
    return copyInto(folder);
}

std::optional<RecoverySession::CopyResult> RecoverySession::prepareCopy()
{
    if (isBusy())
        return CopyResult::Busy;
    if (!hasTickedVolume())
        return CopyResult::NothingTicked;
    // The notice and the size (the progress range) come before the folder
    // is asked for.
    ui_.information(QStringLiteral("重要提示！！！"), SaveElsewhereNotice());
    SelectedFileSize();
    return std::nullopt;
}

RecoverySession::CopyResult RecoverySession::copyInto(const QString& chosen)
{
    // No folder: the dialog was cancelled.
    if (chosen.isEmpty())
        return CopyResult::Cancelled;
    if (isOnSourceVolume(chosen)) {
        ui_.information(QStringLiteral("请换个盘保存文件"), SaveElsewhereNotice());
        return CopyResult::Refused;
    }
    if (!contentWriter_.setCopyRoot(chosen)) {
        ui_.setStatusText(QStringLiteral("无法打开或创建目标文件夹：%1：%2").arg(chosen, contentWriter_.copyRootError()));
        return CopyResult::Refused;
    }
    runCopy(chosen + QLatin1Char('/'));
    return CopyResult::Copied;
}

void RecoverySession::runCopy(const QString& savePath)
{
    BusyGuard busy(*this);
    treeBuilder_.contentWriter = &contentWriter_;
    contentWriter_.clearFailures();
    bytesCopied = 0;
    const int totalMiB = static_cast<int>(qMin<qint64>(selectedSize / 1048576, INT_MAX));
    ui_.StartTotal(totalMiB);
    ui_.SetSavePath(savePath);
    ui_.showCopyProgress();
    ui_.setStatusText(QStringLiteral("开始复制"));

    int failed = 0;
    QString failureLog;
    {
        // Everything up to finishCopy, which sets the folders' times, reads
        // for the copy.
        const MftReader::ReadModeScope copyMode(mft_, MftReader::ReadMode::Copy);
        copyTickedVolumes(savePath);
        // The list goes beside the copy, before the folders are left (the
        // folders' times are set then, after everything in them).
        failed = contentWriter_.failedFiles;
        failureLog = failed > 0 && writeFailureLog ? contentWriter_.writeFailureLog() : QString();
        contentWriter_.finishCopy();
    }

    ui_.SetTotalValue(totalMiB);
    const QString done = copyDoneText(failed, failureLog);
    ui_.setStatusText(done);
    ui_.FinishCopy();
    if (failed > 0)
        ui_.setCopyCompleteText(done);
    ui_.showCopyProgress();
}

void RecoverySession::copyTickedVolumes(const QString& savePath)
{
    for (int i = 0; i < tree_.topLevelCount(); ++i) {
        if (i < mft_.ScannedVolumes.size())
            mft_.showVolume(mft_.ScannedVolumes.at(i));
        const RowId item = tree_.topLevel(i);
        if (!isTickedVolume(tree_, item))
            continue;
        // Only NTFS rows carry a record number and an $MFT to copy from.
        if (!tree_.geometryOf(item).isNtfs)
            continue;
        QString name = tree_.name(item);
        name.remove(QLatin1Char(':'));
        const QString folder = contentWriter_.makeFolder(savePath, name, std::nullopt);
        if (!folder.isEmpty())
            ergodicItemCopy(item, folder);
    }
}

void RecoverySession::ergodicItemCopy(RowId item, QString FileSavePath)
{
    // Rows are followed by id: events run between them, and a reset (which
    // the busy rule keeps out) would end the walk rather than mislead it.
    const uint64_t generation = tree_.generation();
    for (int i = 0; i < tree_.childCount(item); ++i) {
        ui_.processEvents();
        if (tree_.generation() != generation)
            return;
        const RowId child = tree_.childAt(item, i);
        const VolumeGeometry geometry = tree_.geometryOf(child);
        if (!geometry.isNtfs)
            continue;
        const std::optional<uint32_t> record = tree_.recordNumber(child);
        const uint32_t recordNumber = record.value_or(0);
        const Qt::CheckState state = tree_.checkState(child);
        QString path = FileSavePath;
        // Whatever a ticked row stands for is written, kept or named: a step
        // that does none of them could not read the row's record.
        const int64_t before = contentWriter_.outcomes();
        const auto nameIfNothingCame = [&] {
            if (contentWriter_.outcomes() == before)
                contentWriter_.failAt(FileSavePath, tree_.name(child), kRowNotRead);
        };
        if (tree_.isTristate(child)) {
            if (state == Qt::PartiallyChecked || (state == Qt::Checked && tree_.inCollection(child))) {
                const QString sub = contentWriter_.makeFolder(FileSavePath, tree_.name(child), record);
                if (!sub.isEmpty())
                    ergodicItemCopy(child, sub);
            } else if (state == Qt::Checked) {
                if (record)
                    treeBuilder_.ExpandRecord(item, TreeBuilder::locationOf(geometry), recordNumber,
                                              TreeBuilder::Walk::WholeSubtree, TreeBuilder::ListInto::NewRow, path, 0);
                nameIfNothingCame();
            }
        } else if (state == Qt::Checked) {
            // A hard link is written under the name its row was listed with.
            treeBuilder_.setLinkName(tree_.linkName(child));
            if (record)
                treeBuilder_.ExpandRecord(item, TreeBuilder::locationOf(geometry), recordNumber,
                                          TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
            else
                treeBuilder_.setLinkName(std::nullopt);
            nameIfNothingCame();
        }
    }
}

} // namespace vexlo
