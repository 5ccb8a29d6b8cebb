/*
 * Reads the mount table, gives drive letters to the block devices in it and finds the mount that
 * holds a folder. reload() and inject() both fill sources_ and then call assignLetters, which
 * rebuilds volumes_ from it, so the two lists must change together. A deviceId of 0 marks a mount
 * without a known block device. Such mounts stay in sources_, because volumeForFolder has to see
 * them to find the true holder of a folder.
 */
#include "platform/MountTable.h"

#include "platform/NaturalOrder.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <sys/sysmacros.h>

namespace vexlo {

namespace {

// C to Z, 24 letters. C: is kept for the file system at /, which leaves 23 for the other devices.
const int kLetterCount = 'Z' - 'C' + 1;

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Works on bytes, before the local encoding is decoded. "\040" becomes the one byte 32, a
        // blank; a backslash without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char c : digits)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out.append(static_cast<char>(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

// Fills the block-device fields of `source`: its /dev path through sysfs
// and where its bytes lie.
void resolveBlockDevice(MountSource& source, unsigned major, unsigned minor, const QString& sysRoot,
                        const QString& devDir)
{
    const QString link = joinPath(sysRoot, QStringLiteral("dev/block/%1:%2").arg(major).arg(minor));
    // Follows the sysfs link to the device's own folder, whose last part is the kernel's name for
    // it: a folder ending in sda/sda2 gives /dev/sda2. The result is empty when the link does not
    // exist, and the source then keeps deviceId 0.
    const QString dir = QFileInfo(link).canonicalFilePath();
    if (dir.isEmpty())
        return;  // not a block device (tmpfs, proc, overlay, plain FUSE, …)
    source.deviceId = makedev(major, minor);
    source.devicePath = joinPath(devDir, QFileInfo(dir).fileName());
    source.identity = IdentityOfDevice(makedev(major, minor), sysRoot);
}

bool isUnder(const QString& path, const QString& mountPoint)
{
    // The root needs its own case, since appending a slash to it would give "//". For the others
    // the slash keeps /home2 from counting as under /home.
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

QString letterRoot(const QString& letter)
{
    return letter + QLatin1Char('\\');
}

} // namespace

QVector<MountSource> MountTable::parseMountInfo(const QByteArray& text, const QString& sysRoot,
                                                const QString& devDir)
{
    QVector<MountSource> sources;
    // Bind mounts repeat a device: it is resolved once.
    QHash<uint64_t, MountSource> resolved;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional…] - type source super
        if (fields.size() < 7)
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2)
            continue;
        bool okMajor = false, okMinor = false;
        const unsigned major = numbers[0].toUInt(&okMajor);
        const unsigned minor = numbers[1].toUInt(&okMinor);
        if (!okMajor || !okMinor)
            continue;
        MountSource source;
        source.mountPoint = unescapeMountField(fields[4]);
        if (!source.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        // Major 0 is what Linux gives file systems without a device of their own, such as tmpfs.
        // The mount is still listed below; without it, a folder on a tmpfs would be traced to the
        // disk mounted beneath.
        if (major != 0) {
            const uint64_t number = makedev(major, minor);
            if (!resolved.contains(number)) {
                MountSource device;
                resolveBlockDevice(device, major, minor, sysRoot, devDir);
                // A device that could not be resolved is stored as well, so sysfs is asked once
                // per number either way.
                resolved.insert(number, device);
            }
            const MountSource device = resolved.value(number);
            source.deviceId = device.deviceId;
            source.devicePath = device.devicePath;
            source.identity = device.identity;
        }
        sources << source;
    }
    return sources;
}

void MountTable::reload()
{
    if (injected_)
        return;
    // VEXLO_MOUNTINFO replaces the system's table (tests and scripts that
    // must not see this machine's mounts; /dev/null gives no letters).
    const QString path = qEnvironmentVariableIsSet("VEXLO_MOUNTINFO")
        ? qEnvironmentVariable("VEXLO_MOUNTINFO")
        : QStringLiteral("/proc/self/mountinfo");
    QFile file(path);
    QByteArray text;
    // When the file cannot be opened, the text stays empty, and the old mounts and letters give
    // way to empty lists.
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    sources_ = parseMountInfo(text, QStringLiteral("/sys"), QStringLiteral("/dev"));
    assignLetters();
}

void MountTable::inject(const QVector<MountSource>& sources)
{
    injected_ = true;
    sources_ = sources;
    assignLetters();
}

void MountTable::assignLetters()
{
    volumes_.clear();

    // The file system at / is C:; a later mount over / hides an earlier one.
    const MountSource* root = nullptr;
    for (const MountSource& source : sources_)
        if (source.mountPoint == QLatin1String("/"))
            root = &source;
    // The root gets C: even when its deviceId is 0.
    if (root)
        volumes_ << LetteredVolume{QStringLiteral("C:"), *root};

    // One letter per other block device, in natural order of device paths.
    QVector<const MountSource*> devices;
    for (const MountSource& source : sources_) {
        // Further mounts of the root's device are passed over here, as they share C:.
        if (source.deviceId == 0 || (root && source.deviceId == root->deviceId))
            continue;
        // The first mount in table order stands for its device. A linear search is enough for the
        // few devices a machine mounts.
        const bool seen = std::any_of(devices.begin(), devices.end(),
                                      [&](const MountSource* d) { return d->deviceId == source.deviceId; });
        if (!seen)
            devices << &source;
    }
    std::sort(devices.begin(), devices.end(), [](const MountSource* a, const MountSource* b) {
        return naturalNameLess(a->devicePath, b->devicePath);
    });
    // i = 0 gives D: and i = 22 gives Z:. Devices after that get no letter, and volumeForFolder
    // returns an empty one for them. D: is the first letter here even when no root was found.
    for (int i = 0; i < devices.size() && i < kLetterCount - 1; ++i)
        volumes_ << LetteredVolume{QString(QChar('D' + i)) + QLatin1Char(':'), *devices[i]};
}

QStringList MountTable::GetLogicalDriveStrings() const
{
    QStringList roots;
    for (const LetteredVolume& volume : volumes_)
        roots << letterRoot(volume.letter);
    roots.sort();
    return roots;
}

std::optional<FolderVolume> MountTable::volumeForFolder(const QString& folder) const
{
    // Symbolic links are resolved first, because the prefix test compares against mount points as
    // text.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    const MountSource* best = nullptr;
    // For /media/usb/a both "/" and "/media/usb" match, and the longer one wins.
    for (const MountSource& source : sources_)
        if (isUnder(real, source.mountPoint) && (!best || source.mountPoint.size() >= best->mountPoint.size()))
            best = &source;  // equal length: the later mount hides the earlier

    FolderVolume result;
    result.realPath = real;
    // Without a matching mount the folder still counts as existing: only realPath is filled in.
    if (!best)
        return result;
    result.mountPoint = best->mountPoint;
    result.devicePath = best->devicePath;
    result.identity = best->identity;
    for (const LetteredVolume& volume : volumes_) {
        // A deviceId of 0 is shared by unrelated mounts, so it cannot be compared like a real one.
        // Only the mount at / then gets a letter, the C: that assignLetters gave it; a tmpfs at
        // /tmp gets none.
        const bool same = best->deviceId != 0 ? volume.source.deviceId == best->deviceId
                                              : volume.source.deviceId == 0 && best->mountPoint == QLatin1String("/")
                                                    && volume.letter == QLatin1String("C:");
        if (same) {
            result.letter = volume.letter;
            break;
        }
    }
    return result;
}

} // namespace vexlo
