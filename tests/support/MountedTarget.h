#pragma once
// A fresh file system made by its own tools on a loop device and mounted
// for a test: the targets a copy meets on sticks and cards. Needs root,
// /dev/fuse and the tools; ready() says whether it could be made, why()
// why not.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::test {

struct TargetKind {
    const char* name;
    QStringList mkfs;          // the program and its options; the device goes last
    QStringList mount;         // the program and its options; device and folder go last
};

// The file systems of sticks and cards: FAT and exFAT (through FUSE), NTFS
// as desktops mount it, and NTFS mounted case-blind.
inline const TargetKind kStickKinds[] = {
    {"fat", {QStringLiteral("mkfs.vfat")}, {QStringLiteral("fusefat"), QStringLiteral("-o"), QStringLiteral("rw+")}},
    {"exfat", {QStringLiteral("mkfs.exfat")}, {QStringLiteral("mount.exfat-fuse")}},
    {"ntfs_windows_names", {QStringLiteral("mkntfs"), QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-Q")},
     {QStringLiteral("ntfs-3g"), QStringLiteral("-o"), QStringLiteral("windows_names")}},
    {"ntfs_ignore_case", {QStringLiteral("mkntfs"), QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-Q")},
     {QStringLiteral("lowntfs-3g"), QStringLiteral("-o"), QStringLiteral("ignore_case")}},
};

inline void PrintTo(const TargetKind& kind, std::ostream* os)
{
    *os << kind.name;
}

inline int runTool(const QString& program, const QStringList& args, QString* out = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A fresh file system of `kind` on a loop device of a sparse file, mounted
// at mountPoint() until the object goes. 128 MiB: a mount of about the size
// of the source partition would be given its emulated drive letter, and the
// copy refused as one onto the source.
class MountedTarget {
public:
    explicit MountedTarget(const TargetKind& kind)
    {
        if (::geteuid() != 0) {
            why_ = "loop devices and mounts need root";
            return;
        }
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            why_ = "/dev/fuse is missing";
            return;
        }
        for (const QString& tool : {kind.mkfs.first(), kind.mount.first(), QStringLiteral("losetup")})
            if (QStandardPaths::findExecutable(tool).isEmpty()
                && QStandardPaths::findExecutable(tool, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty()) {
                why_ = tool.toStdString() + " is not installed (scripts/install-deps.sh)";
                return;
            }
        const QString image = dir_.path() + QStringLiteral("/target.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(128 * 1024 * 1024)) {
            why_ = "cannot make the image file";
            return;
        }
        file.close();
        if (runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &device_) != 0
            || device_.isEmpty()) {
            device_.clear();
            why_ = "no loop device here";
            return;
        }
        if (runTool(kind.mkfs.first(), kind.mkfs.mid(1) << device_) != 0) {
            why_ = kind.mkfs.first().toStdString() + " failed on " + device_.toStdString();
            return;
        }
        mountPoint_ = dir_.path() + QStringLiteral("/mnt");
        QDir().mkpath(mountPoint_);
        if (runTool(kind.mount.first(), kind.mount.mid(1) << device_ << mountPoint_) != 0 || !isMountPoint()) {
            why_ = kind.mount.first().toStdString() + " could not mount " + device_.toStdString();
            return;
        }
        mounted_ = true;
    }

    ~MountedTarget()
    {
        if (mounted_) {
            for (int i = 0; i < 50 && runTool(QStringLiteral("umount"), {mountPoint_}) != 0; ++i)
                QThread::msleep(100);
            // A FUSE daemon of a plain fuse mount may still hold the device a moment.
            for (int i = 0; i < 50 && isMountPoint(); ++i)
                QThread::msleep(100);
        }
        if (!device_.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }

    bool ready() const { return mounted_; }
    const std::string& why() const { return why_; }
    const QString& mountPoint() const { return mountPoint_; }

private:
    bool isMountPoint() const
    {
        struct stat inside, parent;
        return ::stat(mountPoint_.toLocal8Bit().constData(), &inside) == 0
            && ::stat(dir_.path().toLocal8Bit().constData(), &parent) == 0 && inside.st_dev != parent.st_dev;
    }

    QTemporaryDir dir_;
    QString device_;
    QString mountPoint_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace vexlo::test
