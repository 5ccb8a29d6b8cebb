/*
 * Turns the configured paths, or the whole disks found in sysfs, into a numbered list of drives
 * and opens them by number. setPaths and setSystemRoots only store their input; refresh() builds
 * the list from it, so a change shows at the next refresh. The lists built there share one index:
 * the path, forced sector size, last error text and last errno of drive n all sit at n. Opening a
 * drive is const, yet it records its outcome in the mutable error lists, which the openError
 * methods read back.
 */
#include "platform/DriveTable.h"

#include "platform/FileDrive.h"
#include "platform/NaturalOrder.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vexlo {

namespace {

bool isWholeDiskName(const QString& name)
{
    // Anchored at both ends, so partitions are left out: sda matches but sda1 does not, nvme0n1
    // matches but nvme0n1p2 does not.
    static const QRegularExpression disk(QStringLiteral(
        "^(sd[a-z]+|vd[a-z]+|hd[a-z]+|xvd[a-z]+|nvme\\d+n\\d+|mmcblk\\d+|loop\\d+)$"));
    return disk.match(name).hasMatch();
}

} // namespace

void DriveTable::setPaths(const QStringList& paths)
{
    paths_.clear();
    forcedSectorSizes_.clear();
    for (const QString& given : paths) {
        QString path = given;
        int forced = 0;
        for (int size : {512, 4096}) {
            const QString suffix = QLatin1Char(':') + QString::number(size);
            // "disk.img:4096" becomes "disk.img" with 4096 forced, while a bare ":512" stays a
            // path because nothing would be left of it.
            if (path.endsWith(suffix) && path.size() > suffix.size() && !QFileInfo::exists(path)) {
                path.chop(suffix.size());
                forced = size;
            }
        }
        paths_ << path;
        forcedSectorSizes_ << forced;
    }
}

void DriveTable::setSystemRoots(const QString& sysBlock, const QString& devDir)
{
    sysBlock_ = sysBlock;
    devDir_ = devDir;
}

QStringList DriveTable::wholeDisks(const QString& sysBlock, const QString& devDir)
{
    QStringList names;
    const QStringList entries = QDir(sysBlock).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (!isWholeDiskName(name))
            continue;
        // A loop device counts only while a file is attached to it.
        if (name.startsWith(QLatin1String("loop"))
            && !QFileInfo::exists(joinPath(joinPath(joinPath(sysBlock, name), QStringLiteral("loop")), QStringLiteral("backing_file"))))
            continue;
        names << name;
    }
    // Sorted before the folder is put in front: naturalNameLess knows drive letters only in a bare
    // name, which is what places sdb before sdaa.
    std::sort(names.begin(), names.end(), naturalNameLess);
    QStringList paths;
    for (const QString& name : names)
        paths << joinPath(devDir, name);
    return paths;
}

void DriveTable::refresh()
{
    devices_ = paths_.isEmpty() ? wholeDisks(sysBlock_, devDir_) : paths_;
    // QVector<int>(n) is filled with zeros, so disks that were found have no forced sector size.
    deviceSectorSizes_ = paths_.isEmpty() ? QVector<int>(devices_.size()) : forcedSectorSizes_;
    if (devices_.size() > kMaxDrives) {
        devices_ = devices_.mid(0, kMaxDrives);
        deviceSectorSizes_ = deviceSectorSizes_.mid(0, kMaxDrives);
    }
    // Fresh lists drop the errors of the previous table, whose numbers may have meant other
    // drives.
    openErrors_ = QVector<QString>(devices_.size());
    openErrorNumbers_ = QVector<int>(devices_.size());
}

QString DriveTable::devicePath(int n) const
{
    return n >= 0 && n < devices_.size() ? devices_.at(n) : QString();
}

RawDrivePtr DriveTable::OpenPhysicalDrive(int n) const
{
    if (n < 0 || n >= devices_.size())
        return nullptr;
    QString error;
    int errorNumber = 0;
    RawDrivePtr drive = FileDrive::open(devices_.at(n), &error, &errorNumber);
    // Stored after a success too, when they are empty and 0, so an earlier failure of this drive
    // does not linger.
    openErrors_[n] = error;
    openErrorNumbers_[n] = errorNumber;
    if (drive && deviceSectorSizes_.value(n) != 0)
        drive->setKnownSectorSize(deviceSectorSizes_.value(n));
    return drive;
}

QString DriveTable::openError(int n) const
{
    return n >= 0 && n < openErrors_.size() ? openErrors_.at(n) : QString();
}

int DriveTable::openErrorNumber(int n) const
{
    return n >= 0 && n < openErrorNumbers_.size() ? openErrorNumbers_.at(n) : 0;
}

QString DriveTable::openFailureText(int n) const
{
    const int number = openErrorNumber(n);
    return number != 0 ? OpenFailureText(number) : openError(n);
}

QString OpenFailureText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("文件或设备不存在");
    case EACCES:
    case EPERM:
        return NeedsAdministrator(errorNumber) ? QStringLiteral("没有读取权限，请用 root 身份（sudo）运行")
                                               : QStringLiteral("没有读取权限");
    case EISDIR:
        return QStringLiteral("这是文件夹，不是磁盘或镜像文件");
    case ENOTBLK:
        return QStringLiteral("不是磁盘或镜像文件");
    case ENOMEDIUM:
        return QStringLiteral("设备里没有介质");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool NeedsAdministrator(int errorNumber)
{
    return (errorNumber == EACCES || errorNumber == EPERM) && ::geteuid() != 0;
}

uint64_t DriveTable::DiskSectorsFromGeometry(int n) const
{
    // Goes through OpenPhysicalDrive, so it also replaces the error recorded for drive n. A
    // cylinder is 255 * 63 * 512 = 8225280 bytes; a smaller image gives 0 sectors even though it
    // opened.
    const RawDrivePtr drive = OpenPhysicalDrive(n);
    return drive ? sectorsFromGeometry(drive->sizeBytes()) : 0;
}

} // namespace vexlo
