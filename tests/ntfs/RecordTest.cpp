#include "RecordBuilder.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {
// Standard information, then a filler attribute (type 0x40) so that the
// $FILE_NAME starts at `fileNameAt`, then the $FILE_NAME.
RecordBuilder recordWithFileNameAt(uint32_t number, int fileNameAt, uint32_t parent, const QString& name)
{
    RecordBuilder r(number);
    r.standardInformation();
    r.resident(0x40, QByteArray(fileNameAt - r.next - 24, 'z'));
    EXPECT_EQ(r.next, fileNameAt);
    r.fileName(parent, name);
    r.end();
    return r;
}
} // namespace

TEST(MftRecord, AcceptanceAndFixups)
{
    // Name "abcdef" placed so that its 'c' lies at bytes 510-511: the disk
    // holds the check value there, the name comes out with the true 'c'.
    const RecordBuilder named = recordWithFileNameAt(9, 416, 77, QStringLiteral("abcdef"));
    const QByteArray good = named.disk(0x1234);
    ASSERT_EQ(good.mid(510, 2), bytesOf({0x34, 0x12}));

    QByteArray wrongNumber = good;
    putU32(wrongNumber, 44, 10);
    QByteArray badFirstSector = good;
    putU16(badFirstSector, 510, 0x1235);
    QByteArray badSecondSector = good;
    putU16(badSecondSector, 1022, 0x1235);
    QByteArray notFile = good;
    notFile[0] = 'B';

    struct Case { const char* what; QByteArray bytes; bool accepted; };
    const Case cases[] = {
        {"right record", good, true},
        {"right signature and check value, wrong number", wrongNumber, false},
        {"wrong check value at 510", badFirstSector, false},
        {"wrong check value at 1022 is not compared", badSecondSector, true},
        {"no FILE signature", notFile, false},
    };
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.putRecord(9, c.bytes);
        MftReader& mft = drive.reader();
        Record record;
        EXPECT_EQ(mft.readRecord(9, record), c.accepted) << c.what;
        RecordFields entry{3, 4, QStringLiteral("old")};
        mft.ReadNameAndParent(9, entry);
        if (c.accepted) {
            EXPECT_EQ(entry.name, QStringLiteral("abcdef")) << c.what;
            EXPECT_EQ(entry.parent, 77u) << c.what;
        } else {
            // Refused: the name is emptied, the parent left.
            EXPECT_EQ(entry.name, QString()) << c.what;
            EXPECT_EQ(entry.parent, 3u) << c.what;
        }
        EXPECT_EQ(entry.size, 4) << c.what;
    }
}

TEST(MftRecord, BothHeaderLayouts)
{
    // The same record in the 3.1 layout (number at 44, sequence at 48) and in
    // the 3.0 one (sequence at 42, no number): a 3.0 record is the record its
    // place says. The header's offset and count must fit a 1024-byte record.
    const RecordBuilder named = recordWithFileNameAt(9, 416, 77, QStringLiteral("abcdef"));
    auto with = [](QByteArray bytes, int offset, uint16_t value) {
        putU16(bytes, offset, value);
        return bytes;
    };
    struct Case { const char* what; QByteArray bytes; bool accepted; };
    const Case cases[] = {
        {"3.1 header", named.disk(0x1234), true},
        {"3.0 header, number from the place", named.disk30(0x1234), true},
        {"3.0 header, wrong check value at 510", with(named.disk30(0x1234), 510, 0x1235), false},
        {"3.0 header with a count of 2", with(named.disk30(0x1234), 6, 2), false},
        {"3.1 header with a count of 4", with(named.disk(0x1234), 6, 4), false},
        {"sequence at 0x28", with(named.disk30(0x1234), 4, 0x28), false},
        {"sequence at 0x32", with(named.disk(0x1234), 4, 0x32), false},
    };
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.putRecord(9, c.bytes);
        MftReader& mft = drive.reader();
        Record record;
        EXPECT_EQ(mft.readRecord(9, record), c.accepted) << c.what;
        if (!c.accepted)
            continue;
        // The name's 'c' lay at 510-511: fixed up from the layout's entry.
        RecordFields entry;
        mft.ReadNameAndParent(9, entry);
        EXPECT_EQ(entry.name, QStringLiteral("abcdef")) << c.what;
        EXPECT_EQ(entry.parent, 77u) << c.what;
    }
    // A 3.0 record is any number its place says; a 3.1 one only its own.
    const QByteArray v30 = named.disk30(0x1234);
    const QByteArray v31 = named.disk(0x1234);
    const auto* raw30 = reinterpret_cast<const uint8_t*>(v30.constData());
    const auto* raw31 = reinterpret_cast<const uint8_t*>(v31.constData());
    EXPECT_TRUE(IsValidFileRecord(raw30, 123, kDefaultMftRecordSize));
    EXPECT_FALSE(IsValidFileRecord(raw31, 123, kDefaultMftRecordSize));
    EXPECT_EQ(RecordTest::numberOf(raw30, 123, kDefaultMftRecordSize), 123u);
    EXPECT_EQ(RecordTest::numberOf(raw31, 123, kDefaultMftRecordSize), 9u);
    EXPECT_FALSE(RecordTest::hasNumberField(raw30, kDefaultMftRecordSize));
    EXPECT_TRUE(RecordTest::hasNumberField(raw31, kDefaultMftRecordSize));
    EXPECT_TRUE(RecordTest::passesQuickTest(raw30, kDefaultMftRecordSize));
}

TEST(MftRecord, ARecordSplitBetweenTwoRuns)
{
    // 512-byte clusters: a first run of 511 sectors holds 255 records and
    // the first half of record 255, whose second half opens the next run.
    CraftedDrive drive(8192);
    RecordBuilder split(255);
    split.standardInformation();
    split.resident(0x40, QByteArray(600 - split.next - 24, 'z'));
    split.fileName(5, QStringLiteral("across"));  // wholly in the second half
    split.end();
    const QByteArray stored = split.disk();
    drive.put(100 + 510, stored.left(512));
    drive.put(4000, stored.mid(512));
    RecordBuilder after(256);
    after.standardInformation();
    after.fileName(5, QStringLiteral("after"));
    after.end();
    drive.put(4001, after.disk());
    MftReader& mft = drive.reader();
    mft.MftRunList = {{100, 511}, {4000, 101}};
    EXPECT_EQ(MftRecordCount(mft.MftRunList, mft.recordSize), 306);
    EXPECT_EQ(mft.LocateRecord(255), 610);
    EXPECT_EQ(mft.LocateRecord(256), 4001);
    EXPECT_EQ(mft.LocateRecord(305), 4099);
    EXPECT_EQ(mft.LocateRecord(306), std::nullopt);
    RecordFields entry;
    mft.ReadNameAndParent(255, entry);
    EXPECT_EQ(entry.name, QStringLiteral("across"));
    mft.ReadNameAndParent(256, entry);
    EXPECT_EQ(entry.name, QStringLiteral("after"));
    // The sequential reader hands over the same bytes.
    QStringList names;
    mft.forEachRecord(255, 2, [&](uint32_t n, uint8_t* bytes) {
        EXPECT_TRUE(IsValidFileRecord(bytes, n, mft.recordSize)) << n;
        names << QString::number(n);
    });
    EXPECT_EQ(names, QStringList({"255", "256"}));
}

TEST(MftRecord, FourKilobyteRecordsAreReadWholeAtTheVolumesSize)
{
    // A 4096-byte record (mkntfs -s 4096, Windows on 4Kn drives) whose
    // $FILE_NAME lies past 1024 bytes and crosses the end of its seventh
    // stride: found, and fixed up from the eighth entry of the sequence.
    RecordBuilder big = RecordBuilder::ofSize(4096, 9);
    big.standardInformation();
    big.resident(0x40, QByteArray(3500 - big.next - 24, 'z'));
    big.fileName(77, QStringLiteral("a name across the stride end"));
    big.end();
    ASSERT_GT(big.next, 3584);
    CraftedDrive drive(8192);
    drive.put(8 * 9, big.disk());
    MftReader& mft = drive.reader();
    mft.recordSize = 4096;
    mft.MftRunList = {{0, 8 * 64}};
    RecordFields entry;
    mft.ReadNameAndParent(9, entry);
    EXPECT_EQ(entry.name, QStringLiteral("a name across the stride end"));
    EXPECT_EQ(entry.parent, 77u);
    Record record;
    ASSERT_TRUE(mft.readRecord(9, record));
    EXPECT_EQ(record.size, 4096);
    EXPECT_EQ(record.view().size(), 4096);

    // Read as a 1024-byte record it is refused: its sequence has nine
    // entries, not three.
    mft.recordSize = 1024;
    mft.MftRunList = {{0, 8 * 64}};
    EXPECT_FALSE(mft.readRecord(36, record));
}

TEST(MftRecord, FourByteLengthAcrossTheSectorEnd)
{
    // An attribute at 504 whose 4-byte length has its high half at 510-511:
    // read raw it would be the check value, fixed up it is 0.
    RecordBuilder r(3);
    r.standardInformation();
    r.resident(0x40, QByteArray(504 - r.next - 24, 'z'));
    r.resident(0x50, QByteArray(16, 'q'));  // at 504, length 40
    r.fileName(5, QStringLiteral("x"));
    r.end();
    CraftedDrive drive;
    drive.putRecord(3, r.disk(0x4141));
    MftReader& mft = drive.reader();
    Record record;
    ASSERT_TRUE(mft.readRecord(3, record));
    AttributeWalkRule rule;
    rule.length32 = true;
    const AttributeWalkResult found = FindAttribute(record.view(), record.firstAttributeOffset(), 0x30, rule);
    ASSERT_TRUE(found.found());
    EXPECT_EQ(found.offset, 544);
}

TEST(MftRecord, LocateRecordThroughTheRuns)
{
    CraftedDrive drive;
    MftReader& mft = drive.reader();
    mft.MftRunList = {{1000, 128}, {5000, 200}};
    struct Case { uint32_t n; std::optional<int64_t> sector; };
    const Case cases[] = {
        {0, 1000}, {63, 1126}, {64, 5000}, {70, 5012}, {163, 5198},
        {164, std::nullopt}, {0xFFFFFFFFu, std::nullopt}, {0x80000000u, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mft.LocateRecord(c.n), c.sector) << c.n;

    // Runs of 0 or negative records (a damaged record file) hold nothing;
    // a run start near the end of the 64-bit range does not wrap.
    mft.MftRunList = {{0, 0}, {10, -5}, {INT64_MAX - 2, 10}};
    EXPECT_EQ(mft.LocateRecord(0), INT64_MAX - 2);
    EXPECT_EQ(mft.LocateRecord(2), std::nullopt);

    // A record in the second run is read from there.
    CraftedDrive second;
    RecordBuilder r(70);
    r.standardInformation();
    r.fileName(5, QStringLiteral("second"));
    r.end();
    second.put(300 + 12, r.disk());
    MftReader& reader = second.reader();
    reader.MftRunList = {{100, 128}, {300, 200}};
    RecordFields entry;
    reader.ReadNameAndParent(70, entry);
    EXPECT_EQ(entry.name, QStringLiteral("second"));
}

TEST(MftRecord, NamesFromExtensionAndDosRecords)
{
    struct Case { const char* what; RecordBuilder record; uint32_t parent; QString name; };
    std::vector<Case> cases;
    {
        RecordBuilder r(20, 1);  // extension record: $FILE_NAME first
        r.fileName(141, QStringLiteral("first"));
        r.end();
        cases.push_back({"$FILE_NAME as the first attribute", r, 141, QStringLiteral("first")});
    }
    {
        RecordBuilder r(20);
        r.standardInformation();
        r.fileName(8, QStringLiteral("LONGFI~1.TXT"), 2);
        r.fileName(9, QStringLiteral("LongFileName.txt"), 1);
        r.end();
        cases.push_back({"DOS name first: the next one's name, the first one's parent", r, 8,
                         QStringLiteral("LongFileName.txt")});
    }
    {
        RecordBuilder r(20);
        r.standardInformation();
        r.fileName(8, QStringLiteral("LONGFI~1.TXT"), 2);
        r.resident(0x80, fileNameContent(1, QStringLiteral("data")));
        r.end();
        cases.push_back({"the attribute after a DOS name is taken whatever its type", r, 8, QStringLiteral("data")});
    }
    {
        RecordBuilder r(20);
        r.standardInformation();
        r.fileName(8, QString());
        r.end();
        cases.push_back({"a name of length 0 gives one character", r, 8, QString(QChar(0))});
    }
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.putRecord(20, c.record.disk());
        RecordFields entry;
        drive.reader().ReadNameAndParent(20, entry);
        EXPECT_EQ(entry.parent, c.parent) << c.what;
        EXPECT_EQ(entry.name, c.name) << c.what;
    }

    // A valid record without $FILE_NAME leaves the entry as it was.
    RecordBuilder none(21);
    none.standardInformation();
    none.end();
    CraftedDrive drive;
    drive.putRecord(21, none.disk());
    RecordFields entry{6, 7, QStringLiteral("kept")};
    drive.reader().ReadNameAndParent(21, entry);
    EXPECT_EQ(entry.name, QStringLiteral("kept"));
    EXPECT_EQ(entry.parent, 6u);
}

TEST(MftRecord, DataSizes)
{
    struct Case { const char* what; RecordBuilder record; bool found; int64_t size; };
    std::vector<Case> cases;
    {
        RecordBuilder r(30);
        r.standardInformation();
        r.resident(0x80, QByteArray(70, 'd'), 65600);  // only the low 2 bytes count
        r.end();
        cases.push_back({"resident", r, true, 64});
    }
    {
        RecordBuilder r(30);
        r.standardInformation();
        r.nonResident(0x80, bytesOf({0x11, 0x01, 0x01, 0x00}), 0xFFFF00123456789Aull);  // top two bytes ignored
        r.end();
        cases.push_back({"non-resident, 48-bit size", r, true, 0x123456789All});
    }
    {
        RecordBuilder r(30, 1, 56);
        r.nonResident(0x80, bytesOf({0x00}), 5);  // the first attribute is examined
        r.end();
        cases.push_back({"$DATA first", r, true, 5});
    }
    {
        RecordBuilder r(30);
        r.standardInformation();
        r.end();
        cases.push_back({"no $DATA", r, false, 0});
    }
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.putRecord(30, c.record.disk());
        MftReader& mft = drive.reader();
        RecordFields entry{0, -9, QString()};
        mft.ReadDataSize(30, entry);
        EXPECT_EQ(entry.size, c.found ? c.size : -9) << c.what;
        qint64 total = 100;
        mft.AddDataSizeToSelection(30, total);
        EXPECT_EQ(total, 100 + (c.found ? c.size : 0)) << c.what;
        mft.AddDataSizeToSelection(31, total);  // refused: nothing added
        EXPECT_EQ(total, 100 + (c.found ? c.size : 0)) << c.what;
    }
}

namespace {
QByteArray infoContent(uint64_t version, const QString& path, int fieldChars = 260)
{
    QByteArray c(24, '\0');
    putU64(c, 0, version);
    putU64(c, 8, 1234);
    putU64(c, 16, 131000000000000000ull);
    if (version == 2) {
        QByteArray count(4, '\0');
        putU32(count, 0, uint32_t(path.size() + 1));
        return c + count + utf16(path) + QByteArray(2, '\0');
    }
    return c + utf16(path).leftJustified(fieldChars * 2, '\0');
}

RecordBuilder infoRecord(const QString& name, const QByteArray& content, int lengthField = -1)
{
    RecordBuilder r(40);
    r.standardInformation();
    r.fileName(36, name);
    r.resident(0x80, content, lengthField);
    r.end();
    return r;
}
} // namespace

TEST(MftRecord, RecycledPathInBothFormats)
{
    const QString v1Path = QStringLiteral("C:\\docs\\2014\\plan.docx");
    const QString v2Path = QStringLiteral("C:\\Users\\me\\Documents\\report.docx");
    const QString iName = QStringLiteral("$IK3J9A1.docx");
    struct Case { const char* what; RecordBuilder record; QString expected; QString full; QString last; };
    std::vector<Case> cases;
    cases.push_back({"version 1, 544 content bytes", infoRecord(iName, infoContent(1, v1Path)), iName,
                     v1Path, QStringLiteral("plan.docx")});
    cases.push_back({"version 2", infoRecord(iName, infoContent(2, v2Path)), iName,
                     v2Path, QStringLiteral("report.docx")});
    cases.push_back({"name differs in case", infoRecord(iName, infoContent(1, v1Path)),
                     QStringLiteral("$ik3j9a1.docx"), QString(), QString()});
    cases.push_back({"version 1 with 24 content bytes", infoRecord(iName, infoContent(1, QString(), 0)), iName,
                     QString(QChar(0)), QString(QChar(0))});
    {
        // Version 2 whose count claims more characters than the content holds.
        QByteArray c = infoContent(2, QStringLiteral("C:\\a\\b.txt"));
        putU32(c, 24, 100000);
        cases.push_back({"version 2 count beyond the content", infoRecord(iName, c.left(c.size() - 2)), iName,
                         QStringLiteral("C:\\a\\b.txt"), QStringLiteral("b.txt")});
    }
    {
        QByteArray c = infoContent(2, QStringLiteral("C:\\x"));
        cases.push_back({"version 2 cut before its path", infoRecord(iName, c.left(26)), iName,
                         QString(QChar(0)), QString(QChar(0))});
    }
    {
        RecordBuilder r(40);
        r.standardInformation();
        r.end();
        cases.push_back({"no $FILE_NAME", r, iName, fileNameMissingText(), fileNameMissingText()});
    }
    {
        RecordBuilder r(40);
        r.standardInformation();
        r.fileName(36, iName);
        r.nonResident(0x80, bytesOf({0x11, 0x01, 0x01, 0x00}), 544);
        r.end();
        cases.push_back({"non-resident $DATA", r, iName, QString(), QString()});
    }
    for (const Case& c : cases) {
        CraftedDrive drive;
        drive.putRecord(40, c.record.disk());
        MftReader& mft = drive.reader();
        mft.recycledPath = MftReader::RecycledPath::WholePath;
        const QString full = mft.ReadRecycledPath(40, c.expected);
        mft.recycledPath = MftReader::RecycledPath::LastPart;
        const QString last = mft.ReadRecycledPath(40, c.expected);
        EXPECT_EQ(full, c.full) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
    }
    // The content length claims 65535 bytes, (65535 - 24) / 2 characters:
    // the path is cut to what the record holds.
    {
        QByteArray content = infoContent(1, QString(), 0) + utf16(QStringLiteral("C:\\long\\"));
        content += QByteArray(1024, 'x');
        CraftedDrive drive;
        drive.putRecord(40, infoRecord(iName, content, 65535).disk());
        MftReader& mft = drive.reader();
        mft.recycledPath = MftReader::RecycledPath::WholePath;
        const QString full = mft.ReadRecycledPath(40, iName);
        EXPECT_TRUE(full.startsWith(QStringLiteral("C:\\long\\"))) << qPrintable(full.left(20));
        EXPECT_LT(full.size(), 512);
    }
    // A record that is refused gives the empty text.
    CraftedDrive empty;
    EXPECT_EQ(empty.reader().ReadRecycledPath(40, iName), QString());
}
