#include "platform/MountTable.h"

#include "platform/FileDrive.h"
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

const int kLetterCount = 'Z' - 'C' + 1;

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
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

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// The master boot record signature of a disk, when the disk has a classic
// partition table (55 AA, and not the protective entry of a GUID disk).
std::optional<uint32_t> mbrSignatureOf(const QString& diskPath)
{
    const RawDrivePtr disk = FileDrive::open(diskPath);
    if (!disk)
        return std::nullopt;
    uint8_t sector[512];
    if (disk->readAt(0, sector, sizeof sector) != sizeof sector)
        return std::nullopt;
    if (sector[510] != 0x55 || sector[511] != 0xAA || sector[450] == 0xEE)
        return std::nullopt;
    return uint32_t(sector[440]) | uint32_t(sector[441]) << 8 | uint32_t(sector[442]) << 16
        | uint32_t(sector[443]) << 24;
}

// Fills the block-device fields of `source` from sysfs.
void resolveBlockDevice(MountSource& source, unsigned major, unsigned minor, const QString& sysRoot,
                        const QString& devDir, QHash<QString, std::optional<uint32_t>>& signatures)
{
    const QString link = joinPath(sysRoot, QStringLiteral("dev/block/%1:%2").arg(major).arg(minor));
    const QString dir = QFileInfo(link).canonicalFilePath();
    if (dir.isEmpty())
        return;  // not a block device (tmpfs, proc, overlay, …)
    const QString name = QFileInfo(dir).fileName();
    source.deviceId = makedev(major, minor);
    source.devicePath = joinPath(devDir, name);
    source.sectorCount = readSmallFile(joinPath(dir, QStringLiteral("size"))).toULongLong();
    if (QFileInfo::exists(joinPath(dir, QStringLiteral("partition")))) {
        const QString diskDir = QFileInfo(dir).dir().canonicalPath();
        source.diskPath = joinPath(devDir, QFileInfo(diskDir).fileName());
        source.startSector = readSmallFile(joinPath(dir, QStringLiteral("start"))).toULongLong();
        source.removable = readSmallFile(joinPath(diskDir, QStringLiteral("removable"))) == "1";
        if (!signatures.contains(source.diskPath))
            signatures.insert(source.diskPath, mbrSignatureOf(source.diskPath));
        source.mbrDiskSignature = signatures.value(source.diskPath);
    } else {
        source.diskPath = source.devicePath;
        source.removable = readSmallFile(joinPath(dir, QStringLiteral("removable"))) == "1";
    }
}

bool isUnder(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

QString letterRoot(const QString& letter)
{
    return letter + QLatin1Char('\\');
}

void appendLittleEndian(QByteArray& data, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

QVector<MountSource> MountTable::parseMountInfo(const QByteArray& text, const QString& sysRoot,
                                                const QString& devDir)
{
    QVector<MountSource> sources;
    QHash<QString, std::optional<uint32_t>> signatures;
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
        if (major != 0)
            resolveBlockDevice(source, major, minor, sysRoot, devDir, signatures);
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
    registry_.clear();

    // The file system at / is C:; a later mount over / hides an earlier one.
    const MountSource* root = nullptr;
    for (const MountSource& source : sources_)
        if (source.mountPoint == QLatin1String("/"))
            root = &source;
    if (root)
        volumes_ << LetteredVolume{QStringLiteral("C:"), *root};

    // One letter per other block device, in natural order of device paths.
    QVector<const MountSource*> devices;
    for (const MountSource& source : sources_) {
        if (source.deviceId == 0 || (root && source.deviceId == root->deviceId))
            continue;
        const bool seen = std::any_of(devices.begin(), devices.end(),
                                      [&](const MountSource* d) { return d->deviceId == source.deviceId; });
        if (!seen)
            devices << &source;
    }
    std::sort(devices.begin(), devices.end(), [](const MountSource* a, const MountSource* b) {
        return naturalNameLess(a->devicePath, b->devicePath);
    });
    for (int i = 0; i < devices.size() && i < kLetterCount - 1; ++i)
        volumes_ << LetteredVolume{QString(QChar('D' + i)) + QLatin1Char(':'), *devices[i]};

    registry_ = mountedDevices();
}

QStringList MountTable::GetLogicalDriveStrings() const
{
    QStringList roots;
    for (const LetteredVolume& volume : volumes_)
        roots << letterRoot(volume.letter);
    roots.sort();
    return roots;
}

const LetteredVolume* MountTable::volumeOfRoot(const QString& root) const
{
    for (const LetteredVolume& volume : volumes_)
        if (root.compare(letterRoot(volume.letter), Qt::CaseInsensitive) == 0
            || root.compare(volume.letter, Qt::CaseInsensitive) == 0)
            return &volume;
    return nullptr;
}

DriveType MountTable::GetDriveType(const QString& root) const
{
    const LetteredVolume* volume = volumeOfRoot(root);
    if (!volume)
        return DRIVE_NO_ROOT_DIR;
    if (volume->source.deviceId == 0)
        return DRIVE_UNKNOWN;  // no block device behind it (overlay, tmpfs)
    const QString name = QFileInfo(volume->source.devicePath).fileName();
    if (name.startsWith(QLatin1String("zram")) || name.startsWith(QLatin1String("ram")))
        return DRIVE_RAMDISK;
    return volume->source.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

bool MountTable::GetDiskTotalBytes(const QString& root, uint64_t* totalBytes) const
{
    const LetteredVolume* volume = volumeOfRoot(root);
    if (!volume || volume->source.deviceId == 0)
        return false;
    *totalBytes = volume->source.sectorCount * 512;
    return true;
}

QVector<RegistryValue> MountTable::mountedDevices() const
{
    QVector<RegistryValue> values;
    for (const LetteredVolume& volume : volumes_) {
        const MountSource& s = volume.source;
        if (s.deviceId == 0 || s.devicePath == s.diskPath || !s.mbrDiskSignature)
            continue;
        RegistryValue value;
        value.name = QByteArrayLiteral("\\DosDevices\\") + volume.letter.toLatin1();
        appendLittleEndian(value.data, *s.mbrDiskSignature, 4);
        appendLittleEndian(value.data, s.startSector * 512, 8);
        values << value;
    }
    return values;
}

bool MountTable::enumValue(int i, RegistryValue* value) const
{
    if (i < 0 || i >= registry_.size())
        return false;
    *value = registry_.at(i);
    return true;
}

std::optional<FolderVolume> MountTable::volumeForFolder(const QString& folder) const
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    const MountSource* best = nullptr;
    for (const MountSource& source : sources_)
        if (isUnder(real, source.mountPoint) && (!best || source.mountPoint.size() >= best->mountPoint.size()))
            best = &source;  // equal length: the later mount hides the earlier

    FolderVolume result;
    result.realPath = real;
    if (!best)
        return result;
    result.mountPoint = best->mountPoint;
    result.devicePath = best->devicePath;
    result.diskPath = best->diskPath;
    result.startSector = best->startSector;
    result.sectorCount = best->sectorCount;
    for (const LetteredVolume& volume : volumes_) {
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
