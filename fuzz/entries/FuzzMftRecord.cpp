// One MFT record through every reader of records. The record is placed in
// every slot of a 64-record $MFT (each copy numbered as its slot), so the
// readers that follow a reference (extension records, children, "$I" files)
// find a record there too, and in the clusters after the $MFT, so runs read
// its bytes rather than zeros.
#include "fuzz/entries/FakeVolume.h"
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "disk/DiskReader.h"
#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "output/DataLayout.h"
#include "platform/MemoryDrive.h"
#include "scan/MftRuns.h"
#include "tree/AttributeList.h"
#include "tree/DeletedSweep.h"
#include "tree/FileNameTimes.h"
#include "tree/TreeBuilder.h"


#include <cstring>

namespace vexlo::fuzz {

namespace {

constexpr int kRecordSize = kDefaultMftRecordSize;
constexpr int kSlots = 64;
constexpr int kDataSectors = 384;

// Every attribute the plain walk reaches (4-byte lengths, at most 64 steps).
template <typename Visit>
void forEachAttribute(const Record& record, Visit visit)
{
    const ByteView view = record.view();
    int64_t at = record.firstAttributeOffset();
    for (int steps = 0; steps < 64 && view.fits(at, 8); ++steps) {
        const uint32_t type = view.u32(at);
        if (type == AttributeType::End)
            return;
        visit(at, type);
        const int64_t length = view.u32(at + 4);
        if (length <= 0)
            return;
        at += length;
    }
}

} // namespace

void FuzzMftRecord(const uint8_t* data, size_t size)
{
    ensureApplication();
    QByteArray record(kRecordSize, '\0');
    std::memcpy(record.data(), data, std::min<size_t>(size, kRecordSize));
    const uint8_t options = size > kRecordSize ? data[kRecordSize] : 0;
    static const int kClusterSizes[] = {8, 1, 2, 128};
    const int spc = kClusterSizes[options & 3];
    const int64_t partitionStart = (options & 4) ? 2 * kSlots : 0;

    const uint32_t header = ByteView(reinterpret_cast<const uint8_t*>(record.constData()), kRecordSize).u32(44);
    const uint32_t N = header % kSlots;

    QByteArray image((2 * kSlots + kDataSectors) * 512, '\0');
    for (int slot = 0; slot < kSlots; ++slot) {
        QByteArray copy = record;
        if (uint32_t(slot) != header)
            putU32(copy, 44, uint32_t(slot));
        image.replace(slot * kRecordSize, kRecordSize, copy);
    }
    for (int at = 2 * kSlots * 512; at + kRecordSize <= image.size(); at += kRecordSize)
        image.replace(at, kRecordSize, record);

    DiskReader disk;
    disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
    MftReader mft(disk);
    mft.MftRunList = {{0, 2 * kSlots}};
    const int64_t sector = 2 * int64_t(N);

    // The MFT reader.
    Record read;
    const bool valid = mft.readRecord(N, read);
    mft.readRecord(header, read);
    mft.readRecordAt(sector, read);
    RecordFields fields;
    mft.ReadNameAndParent(N, fields);
    mft.ReadDataSize(N, fields);
    qint64 total = 0;
    mft.AddDataSizeToSelection(N, total);
    mft.ReadRecycledPath(N, fields.name);
    mft.recycledPath = MftReader::RecycledPath::WholePath;
    mft.ReadRecycledPath(N, fields.name);
    mft.recycledPath = MftReader::RecycledPath::LastPart;
    mft.FirstDataCluster(sector);
    mft.VolumeSectorsFromBitmap(0);

    {   // Both decodes, on readers of their own (they change the run lists).
        MftReader decode(disk);
        decode.DecodeDataRuns(partitionStart, sector, spc);
        decode.readMode = MftReader::ReadMode::Copy;
        decode.DecodeDataRuns(partitionStart, sector, spc);
        decode.sparseRuns = MftReader::SparseRuns::KeepAsHoles;
        decode.DecodeDataRuns(partitionStart, sector, spc);
        MftReader runs(disk);
        runs.MftRunList = mft.MftRunList;
        DecodeMftRuns(runs, partitionStart, sector, spc);
        MftRecordCount(runs.MftRunList, runs.recordSize);
    }

    // Each attribute through the reader of its kind.
    if (valid) {
        const ByteView view = read.view();
        forEachAttribute(read, [&](int64_t at, uint32_t type) {
            mft.attributeRuns(read, at, partitionStart, spc);
            int64_t dataSize = 0;
            switch (type) {
            case AttributeType::AttributeList:
                ReadAttributeList(mft, read, at, partitionStart, spc);
                break;
            case AttributeType::FileName: {
                takeFileName(view, at);
                ReadFileNameTimes(view, residentContentOffset(view, at));
                break;
            }
            case AttributeType::Data: {
                dataAttributeSize(view, at, dataSize);
                DataLayout layout;
                if (view.u8(at + 8) != 0 && GatherDataLayout(mft, read, at, partitionStart, spc, layout)) {
                    layout.clusterCount();
                    layout.lastOnDisk();
                }
                break;
            }
            default:
                break;
            }
        });
    }

    // The tree: a row, a listing, a listing under the opened row, the
    // extension-name reader, then the sweep over all 64 slots.
    QuietUi ui;
    SweepTables sweep;
    RecoveryTree tree;
    IndexReader index(mft);
    TreeBuilder builder(mft, index, ui, sweep, tree);
    VolumeCells volume;
    volume.caption = QStringLiteral("volume");
    const RowId parent = tree.appendVolume(volume);
    const VolumeLocation location{partitionStart, 0, spc};
    builder.AddEntryRow(parent, location, N);
    QString path;
    builder.ExpandRecord(parent, location, N, TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
    builder.ExpandRecord(parent, location, N, TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::OpenedRow, path, 0);
    builder.ReadExtensionName(parent, N, TreeBuilder::AppendRow::Yes, N);
    volume.caption = QStringLiteral("found");
    const RowId found = tree.appendVolume(volume);
    BuildRootFromMft(mft, tree, ui, found);
    SweepDeletedRecords(mft, ui, sweep, tree, location);
}

} // namespace vexlo::fuzz
