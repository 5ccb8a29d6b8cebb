#pragma once
// Loop devices and mounts for one test, undone when the test ends. Both need
// root; a test that cannot have them skips with the reason they give.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace vexlo::test {

// Runs a tool; its exit code (-1 when it did not run or end), with its
// error output in `error`.
inline int RunTool(const QString& program, const QStringList& args, QString* output = nullptr,
                   QString* error = nullptr)
{
    QProcess process;
    process.start(program, args);
    const bool ended = process.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    if (error) {
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        *error = program + QStringLiteral(": ") + (said.isEmpty() ? process.errorString() : said);
    }
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// `losetup --find --show OPTIONS FILE`, detached again when it goes.
class LoopDevice {
public:
    explicit LoopDevice(const QString& file, const QStringList& options = {})
    {
        QString device;
        if (RunTool(QStringLiteral("losetup"), QStringList{QStringLiteral("--find"), QStringLiteral("--show")} + options
                        + QStringList{file},
                    &device, &error_) == 0)
            path_ = device;
    }
    ~LoopDevice()
    {
        if (!path_.isEmpty())
            RunTool(QStringLiteral("losetup"), {QStringLiteral("--detach"), path_});
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }

    // The device of partition `n` of a device attached with --partscan, once
    // it is there. Some kernels leave the scan undone: partx then adds the
    // partitions. Empty when they never appear.
    QString partition(int n) const
    {
        const QString device = path_ + QStringLiteral("p") + QString::number(n);
        for (int i = 0; i < 40; ++i) {
            if (QFile::exists(device))
                return device;
            if (i == 10)
                RunTool(QStringLiteral("partx"), {QStringLiteral("--add"), path_});
            QThread::msleep(100);
        }
        return QString();
    }

private:
    QString path_;
    QString error_;
};

// A file system mounted by `program ARGS... DEVICE MOUNTPOINT` (mount or
// ntfs-3g), unmounted when it goes.
class MountedVolume {
public:
    MountedVolume(const QString& program, const QStringList& args, const QString& device, const QString& mountPoint)
        : mountPoint_(mountPoint)
    {
        QDir().mkpath(mountPoint);
        mounted_ = RunTool(program, args + QStringList{device, mountPoint}, nullptr, &error_) == 0;
    }
    ~MountedVolume()
    {
        if (!mounted_)
            return;
        // A FUSE daemon may still hold it for a moment after the last use.
        for (int i = 0; i < 50; ++i) {
            if (RunTool(QStringLiteral("umount"), {mountPoint_}) == 0)
                return;
            QThread::msleep(100);
        }
        RunTool(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint_});
    }
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    bool mounted() const { return mounted_; }
    const QString& error() const { return error_; }
    const QString& mountPoint() const { return mountPoint_; }

private:
    QString mountPoint_;
    QString error_;
    bool mounted_ = false;
};

} // namespace vexlo::test
