#include "platform/StorageIdentity.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vexlo {

namespace {

// More levels than any real stack of loop devices, partitions and mapped
// devices; a loop device set up over itself ends here too.
constexpr int kMaxDepth = 8;
// sysfs gives starts and sizes in 512-byte units, whatever the drive's sector.
constexpr uint64_t kSysfsUnit = 512;

std::optional<StorageIdentity> identityOfDevice(dev_t device, const QString& sysRoot, int depth);

QByteArray readSysfs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

std::optional<uint64_t> readNumber(const QString& path)
{
    bool ok = false;
    const uint64_t value = readSysfs(path).toULongLong(&ok);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

// The "major:minor" a sysfs block folder keeps in its file "dev".
std::optional<dev_t> deviceNumberOf(const QString& dir)
{
    const QList<QByteArray> numbers = readSysfs(joinPath(dir, QStringLiteral("dev"))).split(':');
    if (numbers.size() != 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    const unsigned major = numbers[0].toUInt(&okMajor);
    const unsigned minor = numbers[1].toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return std::nullopt;
    return makedev(major, minor);
}

uint64_t sysfsBytes(uint64_t units)
{
    return units > StorageExtent::kToEnd / kSysfsUnit ? StorageExtent::kToEnd : units * kSysfsUnit;
}

// `length` bytes from `offset` on inside `outer`, cut at its end.
StorageExtent window(const StorageExtent& outer, uint64_t offset, uint64_t length)
{
    StorageExtent inner = outer;
    inner.offset = offset > StorageExtent::kToEnd - outer.offset ? StorageExtent::kToEnd : outer.offset + offset;
    if (outer.length != StorageExtent::kToEnd)
        length = std::min(length, outer.end() > inner.offset ? outer.end() - inner.offset : 0);
    inner.length = length;
    return inner;
}

StorageIdentity wholeDevice(dev_t device, uint64_t bytes)
{
    StorageIdentity identity;
    identity.extent.base = {StorageBase::Kind::Device, uint64_t(device), 0};
    identity.extent.length = bytes;
    return identity;
}

// A regular file is its own base; its blocks lie somewhere in the file
// system that holds it.
StorageIdentity identityOfFile(const struct stat& st, const QString& sysRoot, int depth)
{
    StorageIdentity identity;
    identity.extent.base = {StorageBase::Kind::File, uint64_t(st.st_dev), uint64_t(st.st_ino)};
    identity.extent.length = st.st_size < 0 ? 0 : uint64_t(st.st_size);
    if (depth < kMaxDepth)
        if (const std::optional<StorageIdentity> host = identityOfDevice(st.st_dev, sysRoot, depth + 1))
            identity.within << host->extent << host->within;
    return identity;
}

std::optional<StorageIdentity> identityOfPath(const QString& path, const QString& sysRoot, int depth)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (S_ISREG(st.st_mode))
        return identityOfFile(st, sysRoot, depth);
    if (S_ISBLK(st.st_mode))
        return identityOfDevice(st.st_rdev, sysRoot, depth);
    return std::nullopt;
}

std::optional<StorageIdentity> identityOfDevice(dev_t device, const QString& sysRoot, int depth)
{
    const QString link = joinPath(sysRoot, QStringLiteral("dev/block/%1:%2").arg(major(device)).arg(minor(device)));
    const QString dir = QFileInfo(link).canonicalFilePath();
    if (dir.isEmpty())
        return std::nullopt;
    const std::optional<uint64_t> units = readNumber(joinPath(dir, QStringLiteral("size")));
    const uint64_t bytes = units ? sysfsBytes(*units) : StorageExtent::kToEnd;
    if (depth >= kMaxDepth)
        return wholeDevice(device, bytes);

    if (QFileInfo::exists(joinPath(dir, QStringLiteral("partition")))) {
        // A partition: its disk's bytes from its start on.
        const std::optional<uint64_t> start = readNumber(joinPath(dir, QStringLiteral("start")));
        const std::optional<dev_t> disk = deviceNumberOf(QFileInfo(dir).path());
        std::optional<StorageIdentity> identity;
        if (start && disk)
            identity = identityOfDevice(*disk, sysRoot, depth + 1);
        if (!identity)
            return wholeDevice(device, bytes);
        identity->extent = window(identity->extent, sysfsBytes(*start), bytes);
        return identity;
    }

    const QString loop = joinPath(dir, QStringLiteral("loop"));
    if (QFileInfo(loop).isDir()) {
        // A loop device: its file (or device) from its offset on, as large
        // as the loop device is (its size limit already counted). A file
        // deleted since, or outside this process's view ("(deleted)",
        // "(unreachable)"), is not found: the device is its own base then.
        const QString backing = QFile::decodeName(readSysfs(joinPath(loop, QStringLiteral("backing_file"))));
        const uint64_t offset = readNumber(joinPath(loop, QStringLiteral("offset"))).value_or(0);
        std::optional<StorageIdentity> identity = identityOfPath(backing, sysRoot, depth + 1);
        if (!identity)
            return wholeDevice(device, bytes);
        identity->extent = window(identity->extent, offset, bytes);
        return identity;
    }

    // A device made of others (device mapper, RAID): sysfs does not say
    // where in them its bytes lie, so it lies somewhere in each.
    StorageIdentity identity = wholeDevice(device, bytes);
    const QString slaves = joinPath(dir, QStringLiteral("slaves"));
    for (const QString& name : QDir(slaves).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const std::optional<dev_t> part = deviceNumberOf(QFileInfo(joinPath(slaves, name)).canonicalFilePath());
        if (!part)
            continue;
        if (const std::optional<StorageIdentity> below = identityOfDevice(*part, sysRoot, depth + 1))
            identity.within << below->extent << below->within;
    }
    return identity;
}

} // namespace

bool StorageIdentity::mayWriteInto(const StorageExtent& range) const
{
    if (extent.overlaps(range))
        return true;
    return std::any_of(within.begin(), within.end(), [&](const StorageExtent& e) { return e.overlaps(range); });
}

std::optional<StorageIdentity> IdentityOfPath(const QString& path, const QString& sysRoot)
{
    return identityOfPath(path, sysRoot, 0);
}

std::optional<StorageIdentity> IdentityOfDevice(dev_t device, const QString& sysRoot)
{
    return identityOfDevice(device, sysRoot, 0);
}

} // namespace vexlo
