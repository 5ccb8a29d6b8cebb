#include "platform/OutputTarget.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vexlo {

namespace {

constexpr unsigned kLoopMajor = 7;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a loop device reads, from sysfs; empty for other devices.
QString loopBackingFile(const struct stat& device)
{
    if (!S_ISBLK(device.st_mode) || major(device.st_rdev) != kLoopMajor)
        return QString();
    QFile file(QStringLiteral("/sys/dev/block/%1:%2/loop/backing_file")
                   .arg(major(device.st_rdev))
                   .arg(minor(device.st_rdev)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QFile::decodeName(file.readLine().trimmed());
}

bool isDriveFile(const struct stat& target, const QString& drivePath)
{
    struct stat drive;
    if (::stat(QFile::encodeName(drivePath).constData(), &drive) != 0)
        return false;
    if (sameFile(drive, target))
        return true;
    const QString backing = loopBackingFile(drive);
    struct stat file;
    return !backing.isEmpty() && ::stat(QFile::encodeName(backing).constData(), &file) == 0 && sameFile(file, target);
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
