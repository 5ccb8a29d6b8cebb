// The $MFT search and the scan kinds on crafted drives: the cases no tool
// lays out (a candidate confirmed by its third record, a nested candidate,
// an $MFT whose runs continue in extension records, 256 against 257 records,
// a partition without any $MFT).
#include "tests/ntfs/RecordBuilder.h"
#include "tests/scan/SparseDrive.h"
#include "tests/scan/TreeDump.h"
#include "support/RecordingUi.h"

#include "engine/RecoverySession.h"
#include "scan/MftLocator.h"
#include "scan/MftRuns.h"
#include "scan/ScanDriver.h"
#include "support/TreeItem.h"

#include <gtest/gtest.h>


namespace vexlo::test {
namespace {

constexpr uint64_t kDriveBytes = uint64_t(4) << 30;  // more than the search covers

QByteArray simpleRecord(uint32_t number, uint16_t flags = 1, uint32_t parent = 5,
                        const QString& name = QStringLiteral("r"))
{
    RecordBuilder r(number, flags);
    r.standardInformation();
    r.fileName(parent, name);
    r.end();
    return r.disk();
}

QByteArray mftRecord0(const QByteArray& runs, uint64_t realSize)
{
    RecordBuilder r(0, 1);
    r.standardInformation();
    r.fileName(5, QStringLiteral("$MFT"));
    r.nonResident(0x80, runs, realSize);
    r.end();
    return r.disk();
}

// An $MFT of `records` records at sector `start`, with record 0 describing
// itself as one run at `cluster` (8 sectors per cluster); `skip` leaves
// records out.
void putMft(SparseDrive& drive, int64_t start, int64_t cluster, int records, QList<int> skip = {})
{
    for (int n = 0; n < records; ++n) {
        if (skip.contains(n))
            continue;
        QByteArray bytes;
        if (n == 0) {
            // One run: length 1 byte (4 records a cluster), cluster 3 bytes.
            const QByteArray runs = bytesOf({0x31, records / 4, int(cluster & 0xFF), int((cluster >> 8) & 0xFF),
                                             int((cluster >> 16) & 0xFF), 0});
            bytes = mftRecord0(runs, uint64_t(records) * 1024);
        } else {
            bytes = simpleRecord(uint32_t(n));
        }
        drive.put(start + 2 * n, bytes);
    }
}

struct Search {
    std::shared_ptr<SparseDrive> drive = std::make_shared<SparseDrive>(kDriveBytes);
    DiskReader disk;
    RecordingUi ui;
    std::unique_ptr<MftReader> mft;

    int64_t locate(int64_t P, int64_t M)
    {
        disk.setDriveHandle(drive);
        mft = std::make_unique<MftReader>(disk);
        return LocateMft(*mft, ui, P, M);
    }
    int searches() const { return ui.log.count(QStringLiteral("scan-range: 0 64560")); }
};

TEST(LocateMft, ACandidateWithRecords0And5IsConfirmedByRecord11)
{
    // Records 0 to 63 at cluster 1000: the 82nd read (sector 8118) meets
    // record 59, which places record 0 at 8000.
    Search s;
    putMft(*s.drive, 8000, 1000, 64);
    EXPECT_EQ(s.locate(0, MftSearch::kWindowsMftDistance), 0);
    EXPECT_EQ(s.mft->MftRunList, RunList({{8000, 128}}));
    EXPECT_EQ(s.mft->ScannedVolumes.size(), 1);
    EXPECT_EQ(s.searches(), 1);
    EXPECT_EQ(s.ui.statusHistory.first(), "MFT不正常，快速获取簇流信息");

    // Without record 11 the candidate is not taken, and nothing else is found.
    Search unconfirmed;
    putMft(*unconfirmed.drive, 8000, 1000, 64, {11});
    EXPECT_EQ(unconfirmed.locate(2048 - 2048, MftSearch::kWindowsMftDistance), 0);
    EXPECT_TRUE(unconfirmed.mft->MftRunList.isEmpty());
    EXPECT_EQ(unconfirmed.ui.scanValue, 64555);  // the last progress step of the whole search
}

TEST(LocateMft, ANestedCandidateOnlyProbesAndNeverSearchesAgain)
{
    // Record 0 is gone; record 5 sits where it belongs: an $MFT 3 GiB into a
    // partition that would start before the drive.
    Search s;
    putMft(*s.drive, 8000, 1000, 64, {0});
    EXPECT_EQ(s.locate(0, MftSearch::kWindowsMftDistance), 8000 - MftSearch::kWindowsMftDistance);
    EXPECT_TRUE(s.mft->MftRunList.isEmpty());
    EXPECT_EQ(s.searches(), 1);
    EXPECT_EQ(s.ui.statusHistory.count("MFT不正常，快速获取簇流信息"), 2);

    // With records further on, the nested probe finds them.
    Search found;
    putMft(*found.drive, 8000, 1000, 64, {0});
    found.drive->put(8000 + 200, simpleRecord(100));
    found.drive->put(8000 + 400, simpleRecord(200));
    EXPECT_EQ(found.locate(0, MftSearch::kWindowsMftDistance), 8000 - MftSearch::kWindowsMftDistance);
    EXPECT_EQ(found.mft->MftRunList, RunList({{8000, 400}}));
    EXPECT_EQ(found.searches(), 1);
}

TEST(LocateMft, TheProbeCoversRecordsInStepsOfAHundred)
{
    Search s;
    const int64_t M = 100000;
    s.drive->put(M + 200, simpleRecord(100));
    s.drive->put(M + 400, simpleRecord(200));
    s.drive->put(M + 600, simpleRecord(300));
    QByteArray failing = simpleRecord(400);
    failing[510] = char(failing[48] ^ 0x55);  // "FILE" but not the quick test: the probe goes on
    s.drive->put(M + 800, failing);
    s.drive->put(M + 1200, simpleRecord(600));  // after the gap at 500: never reached
    EXPECT_EQ(s.locate(50000, M), 50000);
    EXPECT_EQ(s.mft->MftRunList, RunList({{M, 600}}));
    EXPECT_TRUE(s.mft->ScannedVolumes.isEmpty());
    EXPECT_EQ(s.searches(), 0);
}

TEST(DecodeMftRuns, AnAttributeListAddsTheRunsOfExtensionRecords)
{
    // Record 0 holds the first extent (16 clusters = 64 records at cluster
    // 10); its list names a second extent, from VCN 16, in record 17, which
    // lies in the first extent.
    auto drive = std::make_shared<SparseDrive>(64 << 20);
    auto listEntry = [](uint32_t type, uint64_t vcn, uint32_t record) {
        QByteArray e(32, '\0');
        putU32(e, 0, type);
        putU16(e, 4, 32);
        putU64(e, 8, vcn);
        putU32(e, 16, record);
        return e;
    };
    RecordBuilder base(0, 1);
    base.standardInformation();
    base.resident(0x20, listEntry(0x10, 0, 0) + listEntry(0x30, 0, 0) + listEntry(0x80, 0, 0)
                            + listEntry(0x80, 16, 17));
    base.fileName(5, QStringLiteral("$MFT"));
    base.nonResident(0x80, bytesOf({0x11, 16, 10, 0}), 128 * 1024);
    base.end();
    drive->put(80, base.disk());
    RecordBuilder extension(17, 1);
    const int data = extension.nonResident(0x80, bytesOf({0x11, 16, 100, 0}), 0);
    putU64(extension.bytes, data + 16, 16);  // lowest VCN
    extension.end();
    drive->put(80 + 34, extension.disk());
    drive->put(800 + 2 * 6, simpleRecord(70));

    DiskReader disk;
    disk.setDriveHandle(drive);
    MftReader mft(disk);
    DecodeMftRuns(mft, 0, 80, 8);
    EXPECT_EQ(mft.MftRunList, RunList({{80, 128}, {800, 128}}));
    ASSERT_EQ(mft.ScannedVolumes.size(), 1);
    EXPECT_EQ(mft.ScannedVolumes.first().mft, mft.MftRunList);
    Record beyond;
    EXPECT_TRUE(mft.readRecord(70, beyond));

    // The extension record unreadable: the list stops at the first extent.
    drive->put(80 + 34, QByteArray(1024, '\0'));
    MftReader cut(disk);
    DecodeMftRuns(cut, 0, 80, 8);
    EXPECT_EQ(cut.MftRunList, RunList({{80, 128}}));
}

// A partition at sector 0 of a crafted drive: a boot sector with 2 sectors
// per cluster and the $MFT at cluster 16, whose record 0 says it holds
// `records` records.
struct CraftedPartition {
    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    std::shared_ptr<SparseDrive> drive = std::make_shared<SparseDrive>(16 << 20);

    void bootSector()
    {
        QByteArray boot(512, '\0');
        boot[0] = char(0xEB);
        boot[1] = 0x52;
        boot[2] = char(0x90);
        boot[13] = 2;
        putU32(boot, 48, 16);
        boot[510] = 0x55;
        boot[511] = char(0xAA);
        drive->put(0, boot);
    }
    // withUserFile: record 40 holds a deleted file of the user's; without
    // it the table holds only what formatting makes.
    void mftOf(int records, bool withUserFile = true)
    {
        QByteArray runs = bytesOf({0x12, 0, 0, 16, 0});
        putU16(runs, 1, uint16_t(records));
        drive->put(32, mftRecord0(runs, uint64_t(records) * 1024));
        drive->put(32 + 10, simpleRecord(5, 3, 5, QStringLiteral(".")));
        if (withUserFile)
            drive->put(32 + 2 * 40, simpleRecord(40, 0, 5, QStringLiteral("deleted.txt")));
    }
    PartitionScanResult scan()
    {
        session.reader().setDriveHandle(drive);
        model.tree().reset();
        const PartitionScanParts parts{session.mft(), session.treeBuilder(), session.sweepTables(), ui, model.tree()};
        return ScanPartition(parts, QStringLiteral("disk0:(E:)DATA 8.00MB"), 0);
    }
};

TEST(ScanPartition, AnMftOfOnlyWhatFormattingMakesIsFormattedOneWithAUserFileNormal)
{
    CraftedPartition formatted;
    formatted.bootSector();
    formatted.mftOf(256, false);
    const PartitionScanResult f = formatted.scan();
    EXPECT_EQ(f.kind, ScanKind::Formatted);
    EXPECT_EQ(CellText(formatted.session.tree(), f.partitionRow, TreeColumn::ReadState), "格");
    EXPECT_EQ(f.mftRecordTotal, 256);
    EXPECT_TRUE(formatted.ui.statusHistory.contains("MFT不正常，快速获取簇流信息"));

    CraftedPartition normal;
    normal.bootSector();
    normal.mftOf(257);
    const PartitionScanResult n = normal.scan();
    EXPECT_EQ(n.kind, ScanKind::Deleted);
    EXPECT_EQ(n.mftRecordTotal, 257);
    const std::vector<DumpedRow> rows = DumpTree(normal.model);
    EXPECT_EQ(Paths(rows), QStringList({"E:", "删除过的文件", "删除过的文件/deleted.txt", "丢失路径的目录"}));
    EXPECT_EQ(rows.at(0).cells.mid(3, 6), QStringList({"NTFS", "0", "32", "", "2", "删"}));
    EXPECT_EQ(normal.ui.statusHistory.last(), "数据重建完毕，请勾选要恢复的数据");
    EXPECT_EQ(normal.ui.scanMaximum, 256);

    // 256 records with one deleted file of the user's: a stick whose every
    // photo was deleted is scanned for them.
    CraftedPartition small;
    small.bootSector();
    small.mftOf(256);
    const PartitionScanResult d = small.scan();
    EXPECT_EQ(d.kind, ScanKind::Deleted);
    EXPECT_EQ(Paths(DumpTree(small.model)),
              QStringList({"E:", "删除过的文件", "删除过的文件/deleted.txt", "丢失路径的目录"}));
    EXPECT_FALSE(small.ui.statusHistory.contains("MFT不正常，快速获取簇流信息"));
}

TEST(ScanPartition, WithoutAnyMftTheRowKeepsItsColumnsAndTheStatusSaysSo)
{
    // Neither a boot sector nor records anywhere.
    CraftedPartition nothing;
    const PartitionScanResult r = nothing.scan();
    EXPECT_EQ(r.kind, ScanKind::Repaired);
    EXPECT_FALSE(r.mftFound);
    const std::vector<DumpedRow> rows = DumpTree(nothing.model);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(0).cells.mid(3, 6), QStringList({"NTFS", "0", "6291456", "", "8", "修"}));
    EXPECT_EQ(nothing.ui.statusHistory.last(), "没有找到MFT，无法重建目录");
    EXPECT_FALSE(nothing.ui.statusHistory.contains("数据重建完毕，请勾选要恢复的数据"));

    // A valid boot sector whose record 0 is damaged, and nothing to find.
    CraftedPartition damaged;
    damaged.bootSector();
    const PartitionScanResult d = damaged.scan();
    EXPECT_EQ(d.kind, ScanKind::Repaired);
    EXPECT_EQ(DumpTree(damaged.model).at(0).cells.mid(3, 6), QStringList({"NTFS", "0", "32", "", "2", "修"}));
    EXPECT_EQ(damaged.ui.statusHistory.last(), "没有找到MFT，无法重建目录");
}

TEST(ScanPartition, CaptionIsTheDriveLetterOrTheLabelPart)
{
    EXPECT_EQ(PartitionCaption(QStringLiteral("disk0:(E:)DATA 8.00MB")), "E:");
    EXPECT_EQ(PartitionCaption(QStringLiteral("disk0:    VEXLO-SCAN 64.00MB")), "VEXLO-SCAN");
}

} // namespace
} // namespace vexlo::test
