#include "output/SameDriveRule.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vexlo {

namespace {

// Two names of the same disk: the same block device, or the same file.
bool sameDrive(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode))
        return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

QString NearestExistingFolder(const QString& folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(path).exists()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

QString SaveElsewhereNotice()
{
    return QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘");
}

bool FolderIsOnSource(const MountTable& mounts, const QString& folder, const SourceVolume& source)
{
    const std::optional<FolderVolume> volume = mounts.volumeForFolder(folder);
    if (!volume)
        return true;
    const QString letter = volume->letter.left(1).toUpper();
    if (!letter.isEmpty() && source.driveLetter.indexOf(letter) >= 0)
        return true;
    if (!sameDrive(volume->diskPath, source.drivePath))
        return false;
    for (int64_t start : source.startSectors) {
        if (start < 0)
            continue;
        const uint64_t s = static_cast<uint64_t>(start);
        if (s >= volume->startSector && s - volume->startSector < volume->sectorCount)
            return true;
    }
    return false;
}

} // namespace vexlo
