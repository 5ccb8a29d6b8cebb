// "刷新磁盘": the refresh of the disk list, a RecoverySession operation.
#include "engine/RecoverySession.h"

#include "disk/DiskListing.h"

namespace vexlo {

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

    if (listing.drivesOpened == 0)
        ui_.setStatusText(QStringLiteral("   没有能打开的磁盘：读取磁盘需要管理员权限，请用 root 身份（sudo）运行，"
                                         "或用 -d 指定可读的磁盘或镜像文件"));
    else
        ui_.setStatusText(QStringLiteral("   刷新磁盘成功~!"));
}

} // namespace vexlo
