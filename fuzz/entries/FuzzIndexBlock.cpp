// One INDX block as the block of two directories of a small volume: the root
// (whose $INDEX_ROOT holds two more entries) and a folder. Every record up to
// 512 exists, so the children an entry names can be read and listed.
#include "fuzz/entries/FakeVolume.h"
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "engine/RecoverySession.h"
#include "ntfs/IndexReader.h"
#include "platform/MemoryDrive.h"
#include "tree/TreeBuilder.h"
#include "tree/TreeRows.h"


#include <cstring>

namespace vexlo::fuzz {

namespace {
constexpr uint32_t kRoot = 5;
constexpr int kRecords = 512;
} // namespace

void FuzzIndexBlock(const uint8_t* data, size_t size)
{
    ensureApplication();
    static const SmallVolume volume(kRecords, true);
    QByteArray block(IndexBlock::kSize, '\0');
    std::memcpy(block.data(), data, std::min<size_t>(size, IndexBlock::kSize));
    SmallVolume fuzzed = volume;
    fuzzed.putAt(fuzzed.rootBlockSector(), block);
    fuzzed.putAt(fuzzed.folderBlockSector(), block);
    const int spc = SmallVolume::kSectorsPerCluster;
    const int64_t mftSector = SmallVolume::kMftSector;

    QuietUi ui;
    RecoverySession session(ui);
    session.reader().setDriveHandle(std::make_shared<MemoryDrive>(fuzzed.image));
    MftReader& mft = session.mft();
    mft.MftRunList = {{mftSector, 2 * kRecords}};
    IndexReader& index = session.index();

    // The block itself, and the name of its first entry to look up.
    IndexBlock read;
    QString firstName;
    if (index.readIndexBlock(fuzzed.rootBlockSector(), read))
        firstName = indexEntryName(read.view(), read.firstEntryOffset());

    // The lookups and both enumerations of each directory.
    QVector<uint32_t> seen;
    const IndexEntryVisitor visit = [&](uint32_t record, const VolumeLocation&, int) { seen.append(record); };
    const VolumeLocation location{0, mftSector, spc};
    for (uint32_t directory : {kRoot, SmallVolume::kFolder}) {
        index.FindInDirectory(firstName, directory, location);
        index.FindInDirectory(QStringLiteral("$IAB12CD.txt"), directory, location);
        index.ForEachRootIndexEntry(directory, location, 0, visit);
        index.ForEachAllocationIndexEntry(directory, location, 0, visit);
    }
    index.forEachIndexBlock({{fuzzed.rootBlockSector(), 1}, {fuzzed.folderBlockSector(), 3}}, spc,
                            [](const IndexBlock&) { return true; });

    // The listings: the root under its volume row, the folder opened in
    // place, the folder's index entered from another record, and the size
    // of the whole volume.
    RecoveryTree& tree = session.tree();
    TreeBuilder& builder = session.treeBuilder();
    VolumeCells cells;
    cells.caption = QStringLiteral("Z:");
    cells.fileSystem = TreeText::FileSystemNtfs;
    cells.partitionStartSector = 0;
    cells.mftStartSector = QString::number(mftSector);
    cells.sectorsPerCluster = QString::number(spc);
    cells.scanKind = ScanKind::Deleted;
    const RowId volumeRow = tree.appendVolume(cells);
    QString path;
    builder.ExpandRecord(volumeRow, location, kRoot, TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
    EntryCells folder;
    folder.name = QStringLiteral("docs");
    folder.recordNumber = SmallVolume::kFolder;
    folder.listing = Listing::NotListed;
    const RowId folderRow = tree.appendDirectory(volumeRow, folder);
    session.on_treeView_doubleClicked(folderRow);
    builder.enterIndexAllocation(volumeRow, location, SmallVolume::kFolder, TreeBuilder::Walk::OneLevel,
                                 TreeBuilder::ListInto::NewRow, path, QStringLiteral("docs"), SmallVolume::kFolder, 0);
    builder.enterIndexRoot(volumeRow, location, SmallVolume::kFolder, TreeBuilder::Walk::OneLevel,
                           TreeBuilder::ListInto::NewRow, path, QStringLiteral("docs"), SmallVolume::kFolder, 0);
    session.AddRecordSize(kRoot, location, 1);
}

} // namespace vexlo::fuzz
