#pragma once
// Mount table lines for tests that inject the machine's mounts.
#include "platform/MountTable.h"
#include "platform/StorageIdentity.h"

#include <QString>

#include <sys/sysmacros.h>

namespace vexlo::test {

// What the mount table holds when `folder` is the mount of the `sectors`
// sectors at `startSector` of the image file `image`, as a loop device of
// the image would make it: that place of the file is its identity.
inline MountSource MountOfImagePart(const QString& folder, const QString& image, uint64_t startSector,
                                    uint64_t sectors, unsigned loopMinor)
{
    MountSource mount;
    mount.mountPoint = folder;
    mount.devicePath = QStringLiteral("/dev/loop%1").arg(loopMinor);
    mount.deviceId = makedev(7, loopMinor);
    if (const std::optional<StorageIdentity> file = IdentityOfPath(image)) {
        StorageIdentity identity = *file;
        identity.extent.offset = startSector * 512;
        identity.extent.length = sectors * 512;
        mount.identity = identity;
    }
    return mount;
}

} // namespace vexlo::test
