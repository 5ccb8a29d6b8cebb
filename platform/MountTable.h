#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace vexlo {

// One line of the mount table, with the block device behind it resolved.
struct MountSource {
    QString mountPoint;         // "/", "/home", "/media/usb"
    QString devicePath;         // "/dev/sda2"; empty when no block device is behind it
    uint64_t deviceId = 0;      // makedev(major, minor); 0 for no block device
    QString diskPath;           // whole disk holding the device ("/dev/sda"); equals devicePath for a whole-disk file system
    uint64_t startSector = 0;   // first 512-byte sector of the device on diskPath
    uint64_t sectorCount = 0;   // size of the block device in 512-byte sectors
    bool removable = false;     // the disk's removable flag
    // Little-endian 32-bit value at offset 440 of the disk's master boot
    // record, when the disk has one (55 AA, and not a protective 0xEE entry).
    std::optional<uint32_t> mbrDiskSignature;
};

// A mounted volume with its drive letter.
struct LetteredVolume {
    QString letter;             // "C:"
    MountSource source;         // the first mount of the device (bind mounts share it)
};

// The answer to "which letter and which device holds this folder".
struct FolderVolume {
    QString realPath;           // the folder's real path
    QString mountPoint;         // longest mount prefix
    QString letter;             // "D:"; empty when that mount has no letter
    QString devicePath;         // block device of the mount; empty when none
    QString diskPath;           // whole disk of that device
    uint64_t startSector = 0;   // partition start on diskPath
    uint64_t sectorCount = 0;   // partition size in sectors
};

// Windows' drive types, as GetDriveTypeA returns them.
enum DriveType { DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3,
                 DRIVE_REMOTE = 4, DRIVE_CDROM = 5, DRIVE_RAMDISK = 6 };

// One value of the emulated HKLM\SYSTEM\MountedDevices key.
struct RegistryValue {
    QByteArray name;            // "\DosDevices\D:"
    QByteArray data;            // disk signature (LE32) + partition byte offset (LE64)
};

// The read-only key the drive-letter lookup enumerates. The emulation below
// implements it; tests may give one that fails to open.
class MountedDevicesKey {
public:
    virtual ~MountedDevicesKey() = default;
    // The number of values (what QSettings::allKeys() counted).
    virtual int valueCount() const = 0;
    // RegOpenKeyExA: false when the key cannot be opened.
    virtual bool open() const = 0;
    // RegEnumValueA: false when value i does not exist.
    virtual bool enumValue(int i, RegistryValue* value) const = 0;
};

// The drive letters of this machine. The file system mounted at / is C:;
// other mounted block devices get D:, E:, … in natural order of their device
// paths, one letter per device (bind mounts share it). The table is read
// from /proc/self/mountinfo and sysfs at each reload, or injected by tests.
class MountTable : public MountedDevicesKey {
public:
    // Reads the system's mount table now (unless sources were injected).
    void reload();
    // Uses these sources instead of the system's from now on (tests).
    void inject(const QVector<MountSource>& sources);
    // Parses mountinfo text and resolves its block devices through sysfs
    // (sysRoot is "/sys" normally). Exposed for tests.
    static QVector<MountSource> parseMountInfo(const QByteArray& text, const QString& sysRoot,
                                               const QString& devDir);

    const QVector<MountSource>& sources() const { return sources_; }
    const QVector<LetteredVolume>& volumes() const { return volumes_; }

    // GetLogicalDriveStringsA: "C:\", "D:\", … in letter order.
    QStringList GetLogicalDriveStrings() const;
    // GetDriveTypeA for a root string such as "D:\".
    DriveType GetDriveType(const QString& root) const;
    // The total size in bytes of the block device behind the root; false
    // when the root has no letter or no block device.
    bool GetDiskTotalBytes(const QString& root, uint64_t* totalBytes) const;

    // The emulated MountedDevices values: for each lettered partition of a
    // disk with a master boot record, "\DosDevices\X:" → signature + offset.
    QVector<RegistryValue> mountedDevices() const;
    int valueCount() const override { return registry_.size(); }
    bool open() const override { return true; }
    bool enumValue(int i, RegistryValue* value) const override;

    // Which letter and which device hold `folder`, through its real path and
    // the longest mount prefix. nullopt when the folder does not exist.
    std::optional<FolderVolume> volumeForFolder(const QString& folder) const;

private:
    void assignLetters();
    const LetteredVolume* volumeOfRoot(const QString& root) const;

    bool injected_ = false;
    QVector<MountSource> sources_;
    QVector<LetteredVolume> volumes_;
    QVector<RegistryValue> registry_;
};

} // namespace vexlo
