// The first 16 KiB of a disk through the partition-table walk, the volume
// labels and the disk listing: once as a drive of exactly those bytes (in
// memory, and as an image file for the listing), once as a large drive that
// repeats them, so the partitions, extended boot records and label areas the
// table points to anywhere read the same bytes again.
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "disk/DiskListing.h"
#include "disk/SizeText.h"
#include "disk/VolumeLabel.h"
#include "platform/MemoryDrive.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace vexlo::fuzz {

namespace {

constexpr int kHead = 16384;

// A 2 TiB drive whose every 16 KiB repeat the head.
class RepeatingDrive : public RawDrive {
public:
    explicit RepeatingDrive(QByteArray head) : head_(std::move(head)) {}
    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        std::memset(buffer, 0, length);
        if (byteOffset < 0 || static_cast<uint64_t>(byteOffset) >= sizeBytes())
            return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeBytes() - uint64_t(byteOffset)));
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(head_[int((uint64_t(byteOffset) + i) % kHead)]);
        return n;
    }
    uint64_t sizeBytes() const override { return uint64_t(1) << 41; }

private:
    QByteArray head_;
};

void walkAndLabel(const RawDrivePtr& drive)
{
    DiskReader reader;
    reader.setDriveHandle(drive);
    uint32_t signature = 0;
    QVector<FoundPartition> found;
    WalkPartitionTable(reader, &signature, [&](const FoundPartition& p) {
        if (found.size() < 256)
            found << p;
    });
    for (const FoundPartition& p : found) {
        const QString label = ReadVolumeLabel(reader, p.startSector);
        PartitionRowText(0, QString(), label, p.sectorCount);
        SectorsToSizeText(uint64_t(p.sectorCount));
    }
    ReadVolumeLabel(reader, 0);
}

} // namespace

void FuzzDiskHead(const uint8_t* data, size_t size)
{
    ensureApplication();
    QByteArray head = inputBytes(data, size, kHead);
    walkAndLabel(std::make_shared<MemoryDrive>(head));
    head.append(QByteArray(kHead - head.size(), '\0'));
    walkAndLabel(std::make_shared<RepeatingDrive>(head));

    // The refresh's walk over an image file of the head, with no mounts.
    const QString image = scratchFolder(QStringLiteral("head")) + QStringLiteral("/head.img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return;
    file.close();
    DriveTable drives;
    drives.setPaths({image});
    drives.refresh();
    MountTable mounts;
    mounts.inject({});
    const DiskListing listing = ListDisks(drives, mounts);
    for (const DiskEntry& disk : listing.diskList)
        DiskRowText(disk.diskNumber, uint64_t(disk.sectorCount) * 512);
}

} // namespace vexlo::fuzz
