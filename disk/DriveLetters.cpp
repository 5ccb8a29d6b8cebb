#include "disk/DriveLetters.h"

namespace vexlo {

namespace {
const int kRegistryBuffer = 256;
const int64_t kFarAway = 10000000;
const int64_t kTolerance = 100000;
const QString kNoLetter = QStringLiteral("    ");

uint64_t valueAt(const QByteArray& data, int offset, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(uint8_t(data[offset + i])) << (8 * i);
    return v;
}
} // namespace

QString LetterFromRegistry(const MountedDevicesKey& key, uint32_t diskSignature, int64_t startSector,
                           QString& assignedLetters)
{
    const int n = key.valueCount();
    if (n <= 0)
        return {};
    const uint64_t offset = uint64_t(startSector) * 512;
    for (int i = 0; i < n; ++i) {
        if (!key.open())
            return QStringLiteral("Cannot open regedit!");
        RegistryValue value;
        if (!key.enumValue(i, &value))
            continue;
        // RegEnumValueA fails on a name or data that does not fit its buffer.
        if (value.name.size() >= kRegistryBuffer || value.data.size() > kRegistryBuffer)
            continue;
        const QString name = QString::fromLatin1(value.name);
        if (!name.contains(QLatin1String("DosDevices")) || value.data.size() < 12)
            continue;
        if (valueAt(value.data, 0, 4) == diskSignature && valueAt(value.data, 4, 8) == offset) {
            const QString letter = QLatin1Char('(') + name.mid(12) + QLatin1Char(')');
            assignedLetters += letter;
            return letter;
        }
    }
    return {};
}

QString LetterFromVolumeSize(const MountTable& mounts, int64_t sectorCount, const QString& assignedLetters)
{
    const QStringList roots = mounts.GetLogicalDriveStrings();
    if (roots.isEmpty())
        return kNoLetter;
    uint64_t best = kFarAway;
    bool tie = false;
    QString result;
    for (const QString& root : roots) {
        const DriveType type = mounts.GetDriveType(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_RAMDISK)
            continue;
        const QString letter = root.left(2);
        if (assignedLetters.contains(letter))
            continue;
        uint64_t totalBytes = 0;
        if (!mounts.GetDiskTotalBytes(root, &totalBytes))
            continue;
        // Both sizes in 64 bits: partitions above 2 TiB must not alias.
        const uint64_t volumeSectors = totalBytes / 512;
        const uint64_t count = sectorCount < 0 ? 0 : uint64_t(sectorCount);
        const uint64_t d = count > volumeSectors ? count - volumeSectors : volumeSectors - count;
        if (d == best) {
            tie = true;
        } else if (d < best) {
            result = QLatin1Char('(') + letter + QLatin1Char(')');
            best = d;
            tie = false;
        }
    }
    if (tie || best > uint64_t(kTolerance))
        return kNoLetter;
    return result;
}

} // namespace vexlo
