// "刷新磁盘": the refresh of the disk list, a RecoverySession operation.
#include "engine/RecoverySession.h"

#include "disk/DiskListing.h"
#include "disk/SizeText.h"

namespace vexlo {

namespace {

// The drives named in one status text; more are counted.
constexpr int kNamedUnopened = 3;

// The row of a physical drive whose table reaches past its end (an image
// cut short), or that is smaller than the one cylinder the geometry counts:
// the size it really has, so the row does not hide what is missing.
QString cutShortRowText(int diskNumber, const RawDrivePtr& drive)
{
    DiskReader reader;
    reader.setDriveHandle(drive);
    const uint64_t sizeBytes = drive->sizeBytes();
    const int64_t claimed = ClaimedDriveSectors(reader);
    if (claimed > reader.driveSectors() && claimed <= INT64_MAX / DiskReader::kSectorSize)
        return DiskRowText(diskNumber, sizeBytes) + QStringLiteral("（镜像不完整，分区表写到 ")
            + BytesToSizeText(uint64_t(claimed) * DiskReader::kSectorSize) + QStringLiteral("）");
    if (sectorsFromGeometry(sizeBytes) == 0 && sizeBytes > 0)
        return DiskRowText(diskNumber, sizeBytes);
    return QString();
}

} // namespace

QString RecoverySession::drivesNotOpenedText() const
{
    QStringList named;
    int unopened = 0;
    for (int n = 0; n < drives_.count() && n < DriveTable::kMaxDrives; ++n) {
        if (drives_.openErrorNumber(n) == 0 && drives_.openError(n).isEmpty())
            continue;
        if (++unopened <= kNamedUnopened)
            named << QStringLiteral("无法打开 ") + drives_.devicePath(n) + QStringLiteral("：")
                    + drives_.openFailureText(n);
    }
    QString text = named.join(QStringLiteral("；"));
    if (unopened > kNamedUnopened)
        text += QStringLiteral("；另有 %1 个磁盘无法打开").arg(unopened - kNamedUnopened);
    return text;
}

void RecoverySession::on_ReloadButton_released()
{
    // A refresh in the middle of a scan, listing or copy would replace the
    // lists the running operation reads.
    if (isBusy())
        return;
    BusyGuard busy(*this);

    drives_.refresh();
    mounts_.reload();
    // The walk opens and closes handles of its own: the drive of the last
    // scan (reader_) stays open for the copy, the preview and the sizes.
    DiskListing listing = ListDisks(drives_, mounts_);
    partitionList = std::move(listing.partitionList);
    diskList = std::move(listing.diskList);
    assignedLetters = std::move(listing.assignedLetters);
    diskRows = std::move(listing.diskRows);
    for (int i = 0; i < diskList.size(); ++i) {
        const int row = partitionList.size() + i;
        const RawDrivePtr drive = drives_.OpenPhysicalDrive(diskList.at(i).diskNumber);
        const QString text = drive ? cutShortRowText(diskList.at(i).diskNumber, drive) : QString();
        if (!text.isEmpty() && row < diskRows.size())
            diskRows[row] = text;
    }

    // Each drive that could not be opened is named with its reason: a
    // missing image, a folder, a file without rights. Rights are the remedy
    // only where running as root would have opened them.
    const QString notOpened = drivesNotOpenedText();
    bool rightsOnly = drives_.count() > 0;
    for (int n = 0; n < drives_.count() && n < DriveTable::kMaxDrives; ++n)
        rightsOnly = rightsOnly && NeedsAdministrator(drives_.openErrorNumber(n));
    if (listing.drivesOpened == 0 && drives_.count() == 0)
        ui_.setStatusText(QStringLiteral("   没有找到磁盘，请用 -d 指定磁盘或镜像文件"));
    else if (listing.drivesOpened == 0 && rightsOnly)
        ui_.setStatusText(QStringLiteral("   没有能打开的磁盘：读取磁盘需要管理员权限，请用 root 身份（sudo）运行，"
                                         "或用 -d 指定可读的磁盘或镜像文件"));
    else if (listing.drivesOpened == 0)
        ui_.setStatusText(QStringLiteral("   ") + notOpened);
    else if (!notOpened.isEmpty())
        ui_.setStatusText(QStringLiteral("   刷新磁盘成功~!  ") + notOpened);
    else
        ui_.setStatusText(QStringLiteral("   刷新磁盘成功~!"));
}

} // namespace vexlo
