#include "platform/OutputTarget.h"

#include "platform/StorageIdentity.h"


#include <sys/stat.h>

namespace vexlo {

namespace {

// Whether `target` is the file whose bytes drive `drivePath` reads: the
// image itself (under any name or hard link), or the file behind a loop
// device, a partition of one or a loop device over another.
bool isDriveFile(const struct stat& target, const QString& drivePath)
{
    const std::optional<StorageIdentity> drive = IdentityOfPath(drivePath);
    const StorageBase file{StorageBase::Kind::File, uint64_t(target.st_dev), uint64_t(target.st_ino)};
    return drive && drive->extent.base == file;
}

} // namespace

TargetRefusal JudgeOutputTarget(const OutputFolder& folder, const QString& name, const QStringList& drivePaths)
{
    struct stat st;
    if (!folder.statChild(name, &st))
        return TargetRefusal::None;
    if (S_ISLNK(st.st_mode))
        return TargetRefusal::Link;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return TargetRefusal::Device;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return TargetRefusal::Pipe;
    if (S_ISDIR(st.st_mode))
        return TargetRefusal::Folder;
    for (const QString& drive : drivePaths)
        if (isDriveFile(st, drive))
            return TargetRefusal::ReadDrive;
    return TargetRefusal::None;
}

} // namespace vexlo
