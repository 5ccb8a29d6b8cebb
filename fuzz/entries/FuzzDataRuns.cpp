// A data-run list as the $DATA of a record: decoded on its own, in both modes
// of the MFT reader, as an $MFT, as a file's layout, and written out by the
// content writer into a scratch folder (copy and preview).
//
// Input: one byte of options (cluster size, partition start, compression),
// six bytes of real size, then the run bytes.
#include "fuzz/entries/FakeVolume.h"
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "output/ContentWriter.h"
#include "output/DataLayout.h"
#include "platform/MemoryDrive.h"
#include "scan/MftRuns.h"

#include <algorithm>

namespace vexlo::fuzz {

namespace {
constexpr int kRecords = 16;
constexpr int kDriveSectors = 2048;
constexpr int kHeader = 7;
} // namespace

void FuzzDataRuns(const uint8_t* data, size_t size)
{
    ensureApplication();
    if (size < kHeader)
        return;
    const uint8_t options = data[0];
    static const int kClusterSizes[] = {8, 1, 2, 128};
    const int spc = kClusterSizes[options & 3];
    const int64_t partitionStart = (options & 4) ? 64 : 0;
    uint64_t realSize = 0;
    for (int i = 6; i >= 1; --i)
        realSize = realSize << 8 | data[i];
    const QByteArray runs = inputBytes(data + kHeader, size - kHeader, 900);

    // The runs on their own.
    const ByteView view(reinterpret_cast<const uint8_t*>(runs.constData()), static_cast<size_t>(runs.size()));
    DataRunDecoder decoder(view, 0);
    DataRun run;
    while (decoder.next(run)) {
        int64_t sector = 0, sectors = 0;
        RunMath::clusterToSector(partitionStart, spc, run.cluster, sector);
        if (RunMath::runSectors(run.length, spc, sectors))
            indexRecordsInRun(sectors);
    }

    // The runs as the $DATA of record 0 of a small $MFT; the drive's other
    // sectors hold their own numbers, so every read brings bytes.
    RecordBytes record(0, 1);
    record.standardInformation();
    record.fileName(5, QStringLiteral("runs.bin"));
    const int room = 1024 - 8 - record.next - 64 - 8;
    const int dataOffset = record.nonResident(0x80, runs.left(room), realSize);
    if (dataOffset < 0)
        return;
    // Compressed (unit of 16 clusters) or sparse, as the options say.
    if (options & 8) {
        putU16(record.bytes, dataOffset + 12, 0x0001);
        record.bytes[dataOffset + 34] = 4;
    }
    if (options & 16)
        putU16(record.bytes, dataOffset + 12, uint16_t(0x8000 | (options & 8 ? 1 : 0)));
    if (options & 32)
        putU64(record.bytes, dataOffset + 56, realSize / 2);
    record.end();
    QByteArray image(kDriveSectors * 512, '\0');
    for (int s = 2 * kRecords; s < kDriveSectors; ++s)
        std::fill(image.begin() + s * 512, image.begin() + (s + 1) * 512, char(s * 31 + 7));
    image.replace(0, 1024, record.stored());

    DiskReader disk;
    disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
    MftReader mft(disk);
    mft.MftRunList = {{0, 2 * kRecords}};
    Record read;
    if (!mft.readRecord(0, read))
        return;

    {   // Both modes of the decode, sparse runs ending the list or kept as holes.
        MftReader decode(disk);
        decode.DecodeDataRuns(partitionStart, 0, spc);
        decode.readMode = MftReader::ReadMode::Preview;
        decode.DecodeDataRuns(partitionStart, 0, spc);
        decode.sparseRuns = MftReader::SparseRuns::KeepAsHoles;
        decode.DecodeDataRuns(partitionStart, 0, spc);
        decode.FirstDataCluster(0);
        MftReader mftRuns(disk);
        DecodeMftRuns(mftRuns, partitionStart, 0, spc);
        MftRecordCount(mftRuns.MftRunList, mftRuns.recordSize);
    }
    const RunList attributeRuns = mft.attributeRuns(read, dataOffset, partitionStart, spc);
    IndexReader index(mft);
    index.forEachIndexBlock(attributeRuns, spc, [](const IndexBlock&) { return true; });
    DataLayout layout;
    GatherDataLayout(mft, read, dataOffset, partitionStart, spc, layout);

    // The writer: a copy into a scratch folder, then a preview.
    QuietUi ui;
    qint64 bytesCopied = 0;
    int copiedMiB = 0;
    ContentWriter writer(mft, ui, bytesCopied, copiedMiB);
    const QString folder = scratchFolder(QStringLiteral("runs"));
    if (!writer.setCopyRoot(folder))
        return;
    mft.readMode = MftReader::ReadMode::Copy;
    const QString target = writer.fileTarget(folder + QLatin1Char('/'), QStringLiteral("runs.bin"));
    writer.writeFileData(read, dataOffset, target, partitionStart, read.sector, spc, QStringLiteral("runs.bin"));
    writer.extractFileData(read, dataOffset, 0, partitionStart, spc, folder + QLatin1Char('/'),
                           QStringLiteral("extracted.bin"));
    mft.readMode = MftReader::ReadMode::Listing;
    mft.readMode = MftReader::ReadMode::Preview;
    writer.setPreviewFolder(folder);
    writer.writeFileData(read, dataOffset, writer.previewTarget(QStringLiteral("txt")), partitionStart, read.sector,
                         spc, QStringLiteral("runs.txt"));
}

} // namespace vexlo::fuzz
