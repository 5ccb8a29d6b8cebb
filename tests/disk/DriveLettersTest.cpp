#include "disk/DriveLetters.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using namespace vexlo;

namespace {

MountSource volume(const QString& mountPoint, unsigned minor, uint64_t start, uint64_t sectors,
                   std::optional<uint32_t> signature = std::nullopt)
{
    MountSource s;
    s.mountPoint = mountPoint;
    s.devicePath = QStringLiteral("/dev/sdx%1").arg(minor);
    s.deviceId = makedev(8, minor);
    s.diskPath = QStringLiteral("/dev/sdx");
    s.startSector = start;
    s.sectorCount = sectors;
    s.mbrDiskSignature = signature;
    return s;
}

// A key that exists with values but cannot be opened.
class LockedKey : public MountedDevicesKey {
public:
    int valueCount() const override { return 2; }
    bool open() const override { return false; }
    bool enumValue(int, RegistryValue*) const override { return false; }
};

// A key with values given by the test.
class ListedKey : public MountedDevicesKey {
public:
    QVector<RegistryValue> values;
    int valueCount() const override { return values.size(); }
    bool open() const override { return true; }
    bool enumValue(int i, RegistryValue* v) const override
    {
        if (i >= values.size())
            return false;
        *v = values[i];
        return true;
    }
};

} // namespace

TEST(DriveLetters, RegistryMatchesSignatureAndOffset)
{
    MountTable mounts;
    mounts.inject({volume("/", 1, 2048, 1000000, 0xAABBCCDD), volume("/data", 2, 1002048, 500000, 0xAABBCCDD)});

    QString assigned;
    EXPECT_EQ(LetterFromRegistry(mounts, 0xAABBCCDD, 1002048, assigned), QStringLiteral("(D:)"));
    EXPECT_EQ(LetterFromRegistry(mounts, 0xAABBCCDD, 2048, assigned), QStringLiteral("(C:)"));
    EXPECT_EQ(assigned, QStringLiteral("(D:)(C:)"));
    // Another disk, or another offset: no letter, nothing assigned.
    EXPECT_EQ(LetterFromRegistry(mounts, 0x11111111, 2048, assigned), QString());
    EXPECT_EQ(LetterFromRegistry(mounts, 0xAABBCCDD, 4096, assigned), QString());
    EXPECT_EQ(assigned, QStringLiteral("(D:)(C:)"));

    // A key that cannot be opened says so; an empty key is just empty.
    QString none;
    EXPECT_EQ(LetterFromRegistry(LockedKey(), 0xAABBCCDD, 2048, none), QStringLiteral("Cannot open regedit!"));
    EXPECT_EQ(LetterFromRegistry(MountTable(), 0xAABBCCDD, 2048, none), QString());
    EXPECT_TRUE(none.isEmpty());

    // Values that do not fit the 256-byte buffers, short data and other
    // names are skipped.
    ListedKey key;
    QByteArray data = mounts.mountedDevices()[1].data;
    key.values = {{QByteArray("\\DosDevices\\E:") + QByteArray(300, 'x'), data},
                  {QByteArray("\\DosDevices\\F:"), data.left(8)},
                  {QByteArray("\\??\\Volume{1234}"), data},
                  {QByteArray("\\DosDevices\\G:"), data + QByteArray(300, '\0')},
                  {QByteArray("\\DosDevices\\H:"), data}};
    EXPECT_EQ(LetterFromRegistry(key, 0xAABBCCDD, 1002048, none), QStringLiteral("(H:)"));
}

TEST(DriveLetters, NearestVolumeSize)
{
    MountTable mounts;
    mounts.inject({volume("/", 1, 2048, 1000000), volume("/a", 2, 0, 1050000), volume("/b", 3, 0, 2000000),
                   volume("/c", 4, 0, 2000000)});
    const QString none;
    const QString blanks = QStringLiteral("    ");
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1000000, none), QStringLiteral("(C:)"));
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1040000, none), QStringLiteral("(D:)"));
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1100000, none), QStringLiteral("(D:)"));
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1025000, none), blanks);  // a tie
    EXPECT_EQ(LetterFromVolumeSize(mounts, 2000000, none), blanks);  // E: and F: tie
    EXPECT_EQ(LetterFromVolumeSize(mounts, 3000000, none), blanks);  // nothing within 100000
    EXPECT_EQ(LetterFromVolumeSize(mounts, 2100000, none), blanks);  // 100000 away from a tie
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1150001, QStringLiteral("(Q:)")), blanks);  // 100001 away
    // Letters the registry handed out are skipped.
    EXPECT_EQ(LetterFromVolumeSize(mounts, 2000000, QStringLiteral("(E:)")), QStringLiteral("(F:)"));
    EXPECT_EQ(LetterFromVolumeSize(mounts, 1000000, QStringLiteral("(C:)")), QStringLiteral("(D:)"));
    EXPECT_EQ(LetterFromVolumeSize(MountTable(), 1000000, none), blanks);
}

TEST(DriveLetters, SizesAboveTwoTiBDoNotAlias)
{
    // 2^32 sectors apart: the same low 32 bits.
    MountTable mounts;
    mounts.inject({volume("/", 1, 2048, (uint64_t(1) << 32) + 500000)});
    EXPECT_EQ(LetterFromVolumeSize(mounts, 500000, QString()), QStringLiteral("    "));
    EXPECT_EQ(LetterFromVolumeSize(mounts, (int64_t(1) << 32) + 450000, QString()), QStringLiteral("(C:)"));
    // A difference of 2^31 is no tie with anything and no match.
    mounts.inject({volume("/", 1, 2048, uint64_t(1) << 31)});
    EXPECT_EQ(LetterFromVolumeSize(mounts, 0, QString()), QStringLiteral("    "));
}

TEST(DriveLetters, OnlyFixedRemovableAndRamDrivesCount)
{
    MountSource overlay;
    overlay.mountPoint = "/";  // C: without a block device: no type, no size
    MountTable mounts;
    mounts.inject({overlay, volume("/usb", 2, 0, 60000)});
    EXPECT_EQ(LetterFromVolumeSize(mounts, 50000, QString()), QStringLiteral("(D:)"));
    EXPECT_EQ(LetterFromVolumeSize(mounts, 0, QString()), QStringLiteral("(D:)"));
}
