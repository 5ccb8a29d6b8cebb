// The record button: saving the volume rows of the tree to a scan record and
// rebuilding the tree from one.
#include "engine/RecoverySession.h"

#include "ntfs/RecordSize.h"
#include "output/SameDriveRule.h"
#include "records/RecordFileWriter.h"
#include "records/ScanRecordFile.h"
#include "scan/MftRuns.h"
#include "tree/DeletedSweep.h"
#include "tree/TreeRows.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QFileInfo>

namespace vexlo {

namespace {

constexpr uint32_t kRootRecord = 5;
// The disks a record that loads nothing names in its notice.
constexpr int kMaxNamedDisks = 3;

const QString kOpenRecordText = QStringLiteral("打开记录");
const QString kSaveRecordText = QStringLiteral("保存记录");
const QString kLoadingText = QStringLiteral("正在加载数据");
const QString kRebuiltText = QStringLiteral("数据重建完毕，请勾选要恢复的数据");

// The rows the record keeps: the volume rows before the first of the two
// collections the sweep adds.
QVector<RowId> savedRows(const RecoveryTree& tree)
{
    QVector<RowId> rows;
    for (int r = 0; r < tree.topLevelCount(); ++r) {
        const RowId row = tree.topLevel(r);
        if (tree.inCollection(row))
            break;
        rows << row;
    }
    return rows;
}

// The line a volume row is saved as: its cells as the scan or the record
// file gave them.
RecordLine recordLineOf(const RecoveryTree& tree, RowId row)
{
    RecordLine line;
    line.caption = tree.name(row);
    if (const VolumeCells* v = tree.volume(row)) {
        line.fileSystem = v->fileSystem.value_or(QString());
        line.partitionStart = v->partitionStartSector.value_or(0);
        line.mftStart = v->mftStartSector.value_or(QString());
        line.sectorsPerCluster = v->sectorsPerCluster.value_or(QString());
        line.kind = v->scanKind.value_or(QString());
    }
    return line;
}

// A volume row as the record describes it: column 3 is the stored file
// system, whatever it is, so loading and saving again gives the same line.
RowId appendRecordRow(RecoveryTree& tree, const RecordLine& line)
{
    VolumeCells cells;
    cells.caption = line.caption;
    cells.fileSystem = line.fileSystem;
    cells.partitionStartSector = line.partitionStart;
    cells.mftStartSector = line.mftStart;
    cells.sectorsPerCluster = line.sectorsPerCluster;
    cells.scanKind = line.kind;
    return tree.appendVolume(cells);
}

// The $MFT runs of a loaded line in sectors. The record counts whole
// records only, so a volume whose runs split a record cannot be written
// exactly: when record 0 at the first run still decodes to runs that the
// writer would have written as the line holds them, those exact runs are
// taken; otherwise the line's runs as they stand.
RunList exactMftRuns(DiskReader& disk, const RecordLine& line, int recordSize)
{
    const RunList stored = MftRunsInSectors(line.runs, recordSize);
    if (stored.isEmpty())
        return stored;
    MftReader volume(disk);
    volume.recordSize = recordSize;
    DecodeMftRuns(volume, line.partitionStart, stored.first().startSector, line.sectorsPerCluster.toInt());
    if (volume.MftRunList != stored && MftRunsInRecords(volume.MftRunList, recordSize) == line.runs)
        return volume.MftRunList;
    return stored;
}

QString recordRefusalText(TargetRefusal refusal, const QString& fileName)
{
    switch (refusal) {
    case TargetRefusal::ReadDrive:
        return QStringLiteral("扫描记录不能保存到正在读取的磁盘或镜像：%1").arg(fileName);
    case TargetRefusal::Device:
        return QStringLiteral("扫描记录不能保存到设备文件：%1").arg(fileName);
    case TargetRefusal::Pipe:
        return QStringLiteral("扫描记录不能保存到管道或套接字：%1").arg(fileName);
    case TargetRefusal::Link:
        return QStringLiteral("扫描记录不能保存到符号链接：%1").arg(fileName);
    case TargetRefusal::Folder:
        return QStringLiteral("扫描记录不能保存到文件夹：%1").arg(fileName);
    case TargetRefusal::None:
        break;
    }
    return QString();
}

QString recordFailureText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("扫描记录保存失败：%1：%2").arg(fileName, reason);
}

// The notice of a record line whose drive cannot be opened.
void tellDriveMissing(UserInterface& ui, const DriveTable& drives, int32_t disk)
{
    const QString path = drives.devicePath(disk);
    ui.information(QStringLiteral("打开磁盘失败"),
                   path.isEmpty() ? QStringLiteral("记录中的磁盘%1不存在，跳过它的分区").arg(disk)
                                  : QStringLiteral("记录中的磁盘%1（%2）无法打开：%3，跳过它的分区")
                                        .arg(disk)
                                        .arg(path, drives.openError(disk)));
}

bool lineFitsDrive(const RecordLine& line, const RawDrive& drive)
{
    // A volume that starts beyond the drive belongs to another disk than
    // this one. Its $MFT runs may still reach past the end (a disk cut
    // short, a damaged run list): the scan that saved them read what was
    // there, and so does the load.
    const int64_t driveSectors = static_cast<int64_t>(drive.sizeBytes() / DiskReader::kSectorSize);
    return line.partitionStart < driveSectors;
}

} // namespace

void RecoverySession::on_ButtonRecord_clicked(const QString& buttonText)
{
    if (buttonText == kOpenRecordText)
        LoadScanRecord();
    else if (buttonText == kSaveRecordText)
        SaveScanRecord();
}

RecoverySession::RecordSave RecoverySession::SaveScanRecord()
{
    if (isBusy())
        return RecordSave::Busy;
    // Busy while the dialog runs its event loop too.
    BusyGuard busy(*this);
    return saveRecordAs(ui_.askSaveFile(RecordFormat::DialogCaption, RecordFormat::DialogFilter));
}

RecoverySession::RecordSave RecoverySession::saveRecordTo(const QString& file)
{
    if (isBusy())
        return RecordSave::Busy;
    BusyGuard busy(*this);
    return saveRecordAs(file);
}

RecoverySession::RecordSave RecoverySession::saveRecordAs(const QString& fileName)
{
    if (fileName.isEmpty())
        return RecordSave::Cancelled;
    const QVector<RowId> rows = savedRows(tree_);

    // Never onto anything being read: not a drive or image of the table,
    // not a device, pipe, link or folder, and not into a file system whose
    // bytes lie on the volume being recovered.
    RecordFileWriter writer;
    if (!writer.open(fileName, readDrivePaths())) {
        if (writer.refusal() != TargetRefusal::None) {
            ui_.setStatusText(recordRefusalText(writer.refusal(), fileName));
            return RecordSave::Refused;
        }
        ui_.information(QStringLiteral("打开文件失败！"), writer.errorString());
        ui_.setStatusText(recordFailureText(fileName, writer.errorString()));
        return RecordSave::WriteFailed;
    }
    QVector<int64_t> starts;
    for (RowId r : rows)
        starts << recordLineOf(tree_, r).partitionStart;
    mounts_.reload();
    if (FolderIsOnSource(mounts_, writer.folderPath(), sourceVolumeOf(starts))) {
        const QString text = QStringLiteral("扫描记录文件不能直接保存到要恢复的盘,请将数据保存到其它盘");
        ui_.information(QStringLiteral("请换个盘保存文件"), text);
        ui_.setStatusText(text);
        return RecordSave::Refused;
    }

    QString text;
    bool failed = false;
    for (RowId r : rows) {
        text += FormatRecordLine(savedLineOf(r));
        text += QLatin1Char('\n');
        // Rewritten after each row, each time whole: a save cut short leaves
        // the rows written so far.
        if (!writer.write(text)) {
            ui_.information(QStringLiteral("打开文件失败！"), writer.errorString());
            ui_.setStatusText(recordFailureText(fileName, writer.errorString()));
            failed = true;
        }
    }
    if (rows.isEmpty())
        return RecordSave::NothingToSave;
    return failed ? RecordSave::WriteFailed : RecordSave::Saved;
}

RecordLine RecoverySession::savedLineOf(RowId row) const
{
    RecordLine line = recordLineOf(tree_, row);
    line.disk = currentDisk;
    if (volumesFrom == VolumesFrom::PartitionScan) {
        line.runs = MftRunsInRecords(mft_.MftRunList, mft_.recordSize);
    } else {
        for (const ScannedVolume& volume : mft_.ScannedVolumes)
            if (volume.partitionStartSector == line.partitionStart)
                line.runs += MftRunsInRecords(volume.mft, volume.recordSize);
    }
    return line;
}

QStringList RecoverySession::readDrivePaths() const
{
    QStringList paths = drives_.paths();
    for (int n = 0; n < drives_.count(); ++n)
        paths << drives_.devicePath(n);
    return paths;
}

int RecoverySession::LoadScanRecord()
{
    if (isBusy())
        return 0;
    // Busy while the dialog runs its event loop too.
    BusyGuard busy(*this);
    return loadRecordAs(ui_.askOpenFile(RecordFormat::DialogCaption, RecordFormat::DialogFilter)).volumes;
}

int RecoverySession::loadRecordFrom(const QString& file)
{
    return loadRecord(file).volumes;
}

RecoverySession::RecordLoadResult RecoverySession::loadRecord(const QString& file)
{
    RecordLoadResult result;
    if (isBusy()) {
        result.outcome = RecordLoad::Busy;
        return result;
    }
    BusyGuard busy(*this);
    return loadRecordAs(file);
}

void RecoverySession::clearForRecord()
{
    mft_.MftRunList.clear();
    mft_.ScannedVolumes.clear();
    ResetRecovery();
    // A later volume never sees names of an earlier one.
    sweepTables_.clear();
    // The rows are listed as a scan lists them, and a size computed for the
    // old tree says nothing of the new one.
    mft_.readMode = MftReader::ReadMode::Listing;
    mft_.recycledPath = MftReader::RecycledPath::LastPart;
    treeBuilder_.rowsBuilt = 0;
    selectedSize = 0;
}

RecoverySession::RecordLoadResult RecoverySession::loadRecordAs(const QString& fileName)
{
    RecordLoadResult result;
    if (fileName.isEmpty()) {
        clearForRecord();
        return result;
    }
    // Everything is looked at before the tree is touched: a file that
    // cannot be loaded leaves the tree the user has.
    const RecordFileText read = ReadRecordFile(fileName);
    if (!read.problem.isEmpty()) {
        result.outcome = RecordLoad::Unreadable;
        result.problem = read.problem;
        const QString text = QStringLiteral("无法读取扫描记录 %1：%2，目录树没有改动").arg(fileName, read.problemText);
        ui_.setStatusText(QStringLiteral("   ") + text);
        ui_.information(QStringLiteral("打开记录失败"), text);
        return result;
    }
    int recordLines = 0;
    if (!recordHasLoadableLine(read.text, &recordLines, &result.wanted)) {
        QString text;
        if (recordLines == 0) {
            result.outcome = RecordLoad::NotARecord;
            text = QStringLiteral("%1 不是扫描记录文件，目录树没有改动").arg(fileName);
        } else {
            result.outcome = RecordLoad::DisksMissing;
            QStringList disks;
            for (const WantedVolume& v : result.wanted)
                disks << (v.driveOpened
                              ? QStringLiteral("磁盘%1（%2）上没有记录中的分区“%3”（起始扇区 %4），不是记录里的那块磁盘")
                                    .arg(v.disk).arg(drives_.devicePath(v.disk), v.caption).arg(v.partitionStart)
                              : QStringLiteral("记录中的分区“%1”（起始扇区 %2）在磁盘%3上，这块磁盘没有接上")
                                    .arg(v.caption).arg(v.partitionStart).arg(v.disk));
            text = disks.join(QStringLiteral("；"))
                + QStringLiteral("。请接上它，或用 -d 按保存时的顺序指定它或它的镜像；目录树没有改动");
        }
        ui_.setStatusText(QStringLiteral("   ") + text);
        ui_.information(QStringLiteral("打开记录失败"), text);
        return result;
    }
    clearForRecord();
    result.outcome = RecordLoad::Loaded;
    result.volumes = loadRecordLines(read.text);
    return result;
}

namespace {

// The lines of a record's text, at most kMaxLinesRead of them; `each` returns
// false to stop. Returns whether the text held more lines than are read.
template <typename Each>
bool forEachRecordLine(const QString& text, Each&& each)
{
    int linesRead = 0;
    for (int from = 0; from <= text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        const QString lineText = text.mid(from, end - from);
        from = end + 1;
        if (++linesRead > RecordFormat::kMaxLinesRead)
            return true;
        if (!each(lineText, linesRead))
            return false;
    }
    return false;
}

} // namespace

bool RecoverySession::recordHasLoadableLine(const QString& text, int* recordLines, QVector<WantedVolume>* wanted)
{
    // Each drive opened once, whatever the number of its lines.
    QHash<int32_t, RawDrivePtr> opened;
    bool loadable = false;
    forEachRecordLine(text, [&](const QString& lineText, int) {
        const std::optional<RecordLine> line = ParseRecordLine(lineText);
        if (!line)
            return true;
        ++*recordLines;
        if (!opened.contains(line->disk))
            opened.insert(line->disk, drives_.OpenPhysicalDrive(line->disk));
        const RawDrivePtr& drive = opened.value(line->disk);
        if (drive && lineFitsDrive(*line, *drive)) {
            loadable = true;
            return false;
        }
        bool named = false;
        for (const WantedVolume& v : *wanted)
            named = named || v.disk == line->disk;
        if (!named && wanted->size() < kMaxNamedDisks)
            *wanted << WantedVolume{line->disk, line->caption, line->partitionStart, drive != nullptr};
        return true;
    });
    return loadable;
}

int RecoverySession::loadRecordLines(const QString& text)
{
    int loaded = 0;
    // Each volume once: a line repeated (whatever its caption) would rebuild
    // the same tree again.
    QSet<QString> volumesTaken;
    QSet<int32_t> missingDisks;
    const bool cut = forEachRecordLine(text, [&](const QString& lineText, int linesRead) {
        if (volumesTaken.size() >= RecordFormat::kMaxVolumeLines && !lineText.trimmed().isEmpty()) {
            ui_.information(QStringLiteral("记录文件过大"),
                            QStringLiteral("只加载了记录的前%1行中的%2个分区").arg(linesRead - 1).arg(loaded));
            return false;
        }
        const std::optional<RecordLine> line = ParseRecordLine(lineText);
        if (!line)
            return true;
        RecordLine identity = *line;
        identity.caption.clear();
        const QString volumeKey = FormatRecordLine(identity);
        if (volumesTaken.contains(volumeKey))
            return true;
        RawDrivePtr drive = drives_.OpenPhysicalDrive(line->disk);
        if (!drive) {
            // A drive that is gone skips its own lines; the rest still load.
            if (!missingDisks.contains(line->disk)) {
                missingDisks.insert(line->disk);
                tellDriveMissing(ui_, drives_, line->disk);
            }
            return true;
        }
        volumesTaken.insert(volumeKey);
        if (!lineFitsDrive(*line, *drive))
            return true;
        rebuildVolume(*line, std::move(drive));
        ++loaded;
        return true;
    });
    if (cut)
        ui_.information(QStringLiteral("记录文件过大"),
                        QStringLiteral("只加载了记录的前%1行中的%2个分区").arg(RecordFormat::kMaxLinesRead).arg(loaded));
    return loaded;
}

void RecoverySession::rebuildVolume(const RecordLine& line, RawDrivePtr drive)
{
    currentDisk = line.disk;
    reader_.setDriveHandle(std::move(drive));
    ui_.showScanProgress();
    ui_.SetScanValue(0);

    const RowId row = appendRecordRow(tree_, line);
    const int64_t partitionStart = line.partitionStart;
    const int spc = line.sectorsPerCluster.toInt();

    // The record keeps no record size: the volume still says it.
    mft_.recordSize = VolumeRecordSize(reader_, partitionStart,
                                       line.runs.isEmpty() ? partitionStart : line.runs.first().startSector);
    // The record has no field for an older table's records after the
    // live one: a loaded volume sweeps its live table only.
    mft_.formerRecords = 0;
    mft_.MftRunList = exactMftRuns(reader_, line, mft_.recordSize);
    mft_.ScannedVolumes.append({partitionStart, spc, mft_.MftRunList, mft_.recordSize});

    // The letter of the loaded partition, as a scan of its row sets it.
    sourceDriveLetter.clear();
    for (const PartitionEntry& entry : partitionList)
        if (entry.diskNumber == currentDisk && entry.startSector == partitionStart)
            sourceDriveLetter = letterOf(entry);

    if (!mft_.MftRunList.isEmpty())
        listLoadedVolume(row, line.kind, {partitionStart, mft_.MftRunList.first().startSector, spc});
    // The progress window has no close button: every line closes it.
    ui_.closeScanProgress();
    ui_.setCurrentPage(1);
}

void RecoverySession::listLoadedVolume(RowId row, const QString& kind, const VolumeLocation& location)
{
    QString path;
    if (kind == ScanKind::Deleted) {
        ui_.setStatusText(kLoadingText);
        volumesFrom = VolumesFrom::PartitionScan;
        // As the scan: the sweep first, for the live files no index lists.
        SweepDeletedRecords(mft_, ui_, sweepTables_, tree_, location);
        treeBuilder_.ExpandRecord(row, location, kRootRecord, TreeBuilder::Walk::OneLevel,
                                  TreeBuilder::ListInto::NewRow, path, 0);
        ui_.setStatusText(kRebuiltText);
    } else if (kind == ScanKind::Formatted) {
        ui_.setStatusText(kLoadingText);
        volumesFrom = VolumesFrom::PartitionScan;
        BuildRootFromMft(mft_, tree_, ui_, row);
        ui_.setStatusText(kRebuiltText);
    } else if (kind == ScanKind::Repaired) {
        ui_.setStatusText(kLoadingText);
        volumesFrom = VolumesFrom::PartitionScan;
        treeBuilder_.ExpandRecord(row, location, kRootRecord, TreeBuilder::Walk::OneLevel,
                                  TreeBuilder::ListInto::NewRow, path, 0);
        ui_.setStatusText(kRebuiltText);
    } else if (kind == ScanKind::Found) {
        ui_.setStatusText(kLoadingText);
        volumesFrom = VolumesFrom::LostPartitionSearch;
        treeBuilder_.ExpandRecord(row, location, kRootRecord, TreeBuilder::Walk::OneLevel,
                                  TreeBuilder::ListInto::NewRow, path, 1);
        ui_.setStatusText(kRebuiltText);
    }
}

} // namespace vexlo
