// The path repair of recycled files on crafted "$I" records in both formats.
#include "tests/ntfs/RecordBuilder.h"
#include "tests/scan/TreeDump.h"
#include "support/RecordingUi.h"

#include "disk/SizeText.h"
#include "platform/MemoryDrive.h"
#include "tree/PathRepair.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <gtest/gtest.h>


namespace vexlo::test {
namespace {

// Both the caption of the row that RecycleBin creates and the start of the paths the tests expect
// below it.
const QString kDeleted = QStringLiteral("删除过的文件");

// The content of a "$I" file: version 1 has a fixed 520-byte path field,
// version 2 a character count (with the NUL) and the path.
QByteArray infoContent(int version, const QString& path)
{
    // Bytes 16 to 23 of this head stay zero; only the version at 0 and the number at 8 are filled
    // in.
    QByteArray c(24, '\0');
    putU64(c, 0, uint64_t(version));
    putU64(c, 8, 1234);
    if (version == 1) {
        // The path field is padded to 520 bytes, room for 260 UTF-16 units.
        // "C:\docs\2014\plan.docx" has 22 units, so 44 bytes of text are followed by 476 zeros.
        QByteArray field = utf16(path);
        field.append(QByteArray(520 - field.size(), '\0'));
        return c + field;
    }
    QByteArray count(4, '\0');
    // The count is in characters, not bytes, and includes the NUL: the 22 characters of
    // "C:\docs\2014\notes.txt" are stored as 23, with two zero bytes closing the text.
    putU32(count, 0, uint32_t(path.size() + 1));
    return c + count + utf16(path) + QByteArray(2, '\0');
}

// Sets up the two things the repair reads, the record image and the sweep's tables. Call data()
// and info() before repair(), which runs on what has been gathered by then.
class RecycleBin {
public:
    // Room for 64 records of 1024 bytes, so record numbers in these tests must stay below 64.
    RecycleBin() : image(64 * 1024, '\0')
    {
        VolumeCells cells;
        cells.caption = kDeleted;
        // The item of entry 5 is the row that repaired paths are built under; the last test clears
        // it and gets no rows.
        tables.RecordTable[5].item = model.tree().appendVolume(cells);
    }

    // Fills the table entry only. The record's place in the image stays zero, so the size a
    // repaired row shows can come from nowhere but this entry.
    void data(uint32_t record, const QString& name, int32_t flags, int64_t size)
    {
        RecordInfo& e = tables.RecordTable[int(record)];
        e.name = name;
        e.flags = flags;
        e.size = size;
        tables.recycledDataRecords << record;
    }

    // Writes the record to the image as well as the table entry. Without withName the record lacks
    // its name attribute while the table entry still has the name, which lets a test tell the two
    // sources apart.
    void info(uint32_t record, const QString& name, int version, const QString& path, bool withName = true)
    {
        RecordBuilder r(record, 1);
        r.standardInformation();
        if (withName)
            r.fileName(40, name);
        r.resident(0x80, infoContent(version, path));
        r.end();
        // Record 31, for example, lands at byte 31744.
        image.replace(int(record) * 1024, 1024, r.disk());
        RecordInfo& e = tables.RecordTable[int(record)];
        e.name = name;
        e.flags = 1;
        tables.recycleInfoRecords << record;
    }

    std::vector<DumpedRow> repair()
    {
        disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
        MftReader mft(disk);
        // One run covers the whole image: 128 sectors of 512 bytes are the 65536 bytes allocated
        // above.
        mft.MftRunList = {{0, 128}};
        RepairPaths(mft, model.tree(), ui, tables);
        // The reader is local to this method, so its final mode is copied out for the tests to
        // check.
        recycledPathAfter = mft.recycledPath;
        return RowsBelow(DumpTree(model), kDeleted);
    }

    QByteArray image;
    DiskReader disk;
    SweepTables tables;
    TestTreeModel model;
    RecordingUi ui;
    std::optional<MftReader::RecycledPath> recycledPathAfter;
};

TEST(PathRepair, RebuildsFormerPathsOfBothFormatsAndReusesFolders)
{
    RecycleBin bin;
    bin.data(30, "$RK3J9A1.docx", 0, 1000);
    bin.info(31, "$IK3J9A1.docx", 1, "C:\\docs\\2014\\plan.docx");
    bin.data(32, "$RQ2.txt", 1, 5);
    bin.info(33, "$IQ2.txt", 2, "C:\\docs\\2014\\notes.txt");
    const std::vector<DumpedRow> rows = bin.repair();

    // Two paths of three parts give four rows, not six, because the second finds "docs" and "2014"
    // already there. The drive letter gets no row.
    EXPECT_EQ(Paths(rows), QStringList({kDeleted + "/docs", kDeleted + "/docs/2014", kDeleted + "/docs/2014/plan.docx",
                                        kDeleted + "/docs/2014/notes.txt"}));
    // Folders carry the data file's number too.
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(rows.at(i).cell(TreeColumn::RecordNumber), "30") << rows.at(i).path.toStdString();
        EXPECT_EQ(rows.at(i).cell(TreeColumn::ReadState), "Y");
    }
    EXPECT_TRUE(rows.at(1).tristate());
    EXPECT_FALSE(rows.at(2).tristate());
    // The size comes from the data file's table entry; the "$I" content says 1234.
    EXPECT_EQ(rows.at(2).cell(TreeColumn::Size), BytesToSizeText(1000));
    EXPECT_EQ(rows.at(3).cell(TreeColumn::RecordNumber), "32");
    EXPECT_EQ(bin.recycledPathAfter, MftReader::RecycledPath::LastPart);
    EXPECT_EQ(bin.ui.statusHistory, QStringList({"正在修复文件路径和文件名", "修复文件路径和文件名结束"}));
}

TEST(PathRepair, NetworkPathsFoldersSeveralInfoFilesAndFailures)
{
    RecycleBin bin;
    // A folder the sweep already placed is reused and keeps its number.
    EntryCells swept;
    swept.name = "old";
    swept.recordNumber = 99;
    bin.model.tree().appendDirectory(bin.tables.RecordTable[5].item, swept);
    bin.data(34, "$RSRV.txt", 0, 3);
    // The empty part between the two leading backslashes becomes a folder row without a name,
    // hence "//server" in the expected paths.
    bin.info(35, "$ISRV.txt", 2, "\\\\server\\share\\a.txt");
    bin.data(36, "$RDIR", 3, 4096);
    bin.info(37, "$IDIR", 1, "D:\\old\\photos");
    bin.data(38, "$RTWO.txt", 0, 0);
    // Two info files name the same data file, and each gives it a row at its own path.
    bin.info(39, "$ITWO.txt", 2, "C:\\a\\two.txt");
    bin.info(40, "$ITWO.txt", 1, "C:\\b\\two.txt");
    bin.data(41, "$RBAD.txt", 0, 1);
    bin.info(42, "$IBAD.txt", 2, "C:\\bad\\x.txt", false);  // no $FILE_NAME: the marker text
    bin.data(43, "$Rcase.txt", 0, 1);
    // The names differ only in case after their first two characters, which is no match, so no
    // "case" folder is expected.
    bin.info(44, "$ICASE.txt", 2, "C:\\case\\x.txt");
    const std::vector<DumpedRow> rows = bin.repair();

    EXPECT_EQ(Paths(rows), QStringList({kDeleted + "/old", kDeleted + "/old/photos", kDeleted + "/",
                                        kDeleted + "//server", kDeleted + "//server/share",
                                        kDeleted + "//server/share/a.txt", kDeleted + "/a", kDeleted + "/a/two.txt",
                                        kDeleted + "/b", kDeleted + "/b/two.txt"}));
    EXPECT_EQ(FindRow(rows, kDeleted + "/old")->cell(TreeColumn::RecordNumber), "99");
    const DumpedRow* folder = FindRow(rows, kDeleted + "/old/photos");
    // As the last part of the path, a recycled folder is no tristate row, unlike the folders made
    // on the way to it, and its 4096 bytes are not shown.
    EXPECT_FALSE(folder->tristate());
    EXPECT_FALSE(folder->has(TreeColumn::Size));
    EXPECT_EQ(folder->cell(TreeColumn::RecordNumber), "36");
    // A size of 0 leaves the cell out altogether.
    EXPECT_FALSE(FindRow(rows, kDeleted + "/a/two.txt")->has(TreeColumn::Size));
}

TEST(PathRepair, NothingWithoutTheDeletedFilesRow)
{
    RecycleBin bin;
    // The pair added below would match; only the missing row keeps the result empty.
    bin.tables.RecordTable[5].item = RowId();
    bin.data(30, "$RK.txt", 0, 1);
    bin.info(31, "$IK.txt", 1, "C:\\k.txt");
    EXPECT_TRUE(bin.repair().empty());
    EXPECT_EQ(bin.recycledPathAfter, MftReader::RecycledPath::LastPart);
}

} // namespace
} // namespace vexlo::test
