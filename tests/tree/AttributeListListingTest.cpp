// Records whose attributes spill into extension records through an
// attribute list: one row per record at listing time, listed like any
// directory when opened, and cycles through them ending.
#include "ListedVolume.h"

#include "tree/AttributeList.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexlo;
using namespace vexlo::test;

namespace {

class AttributeListVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!manifest.load(QStringLiteral("scan-attrlist.img")) || !v.open(QStringLiteral("scan-attrlist.img")))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-volumes.sh";
        frag = manifest.live(QStringLiteral("/frag.bin"));
        d = manifest.live(QStringLiteral("/D"));
        ASSERT_TRUE(frag && d);
    }
    AttributeWalkResult listOf(const Record& record) const
    {
        AttributeWalkRule rule;
        return FindAttribute(record.view(), record.firstAttributeOffset(), AttributeType::AttributeList, rule);
    }
    int deepest(TreeItem item, int level = 0)
    {
        int most = level;
        for (int r = 0; r < item->rowCount(); ++r)
            most = std::max(most, deepest(item->child(r, 0), level + 1));
        return most;
    }
    ListedVolume v;
    Manifest manifest;
    const ManifestEntry* frag = nullptr;
    const ManifestEntry* d = nullptr;
};

} // namespace

TEST_F(AttributeListVolume, TheScanShowsTheFileAndTheFolderAndOpeningShowsTheirEntries)
{
    // The lists are non-resident, as ntfs-3g always writes them.
    for (uint32_t record : {frag->record, d->record}) {
        const Record r = v.readRecord(record);
        const AttributeWalkResult list = listOf(r);
        ASSERT_TRUE(list.found()) << record;
        EXPECT_NE(r.view().u8(list.offset + 8), 0) << record;
    }
    v.scanRoot();
    EXPECT_EQ(v.dump(), (QStringList{
                            QStringLiteral("/D\t%1\t\tN").arg(d->record),
                            QStringLiteral("/frag.bin\t%1\t2.34MB\t").arg(frag->record),
                        }));
    TreeItem dRow = v.at(QStringLiteral("D"));
    EXPECT_TRUE(dRow->isAutoTristate());
    EXPECT_FALSE(CellText(dRow->index(), TreeColumn::Created).isEmpty());
    EXPECT_FALSE(v.at(QStringLiteral("frag.bin"))->isAutoTristate());

    v.openRow(dRow);
    const ManifestEntry* a = manifest.live(QStringLiteral("/D/a.txt"));
    const ManifestEntry* s = manifest.live(QStringLiteral("/D/s"));
    const ManifestEntry* t = manifest.live(QStringLiteral("/D/s/t.txt"));
    ASSERT_TRUE(a && s && t);
    v.openRow(v.at(QStringLiteral("D/s")));
    EXPECT_EQ(v.dump(), (QStringList{
                            QStringLiteral("/D\t%1\t\tY").arg(d->record),
                            QStringLiteral("/D/a.txt\t%1\t2B\t").arg(a->record),
                            QStringLiteral("/D/s\t%1\t\tY").arg(s->record),
                            QStringLiteral("/D/s/t.txt\t%1\t2B\t").arg(t->record),
                            QStringLiteral("/frag.bin\t%1\t2.34MB\t").arg(frag->record),
                        }));
}

TEST_F(AttributeListVolume, TheExpansionItselfMakesOneRowAndListsNothingForAFileRow)
{
    TreeItem volume = v.scanRoot();
    const int rows = volume->rowCount();
    QString path;
    v.builder.ExpandRecord(volume, v.location(), frag->record, Walk::OneLevel, ListInto::NewRow, path, 0);
    ASSERT_EQ(volume->rowCount(), rows + 1);
    TreeItem row = volume->child(rows, 0);
    EXPECT_EQ(row->text(), QStringLiteral("frag.bin"));
    EXPECT_EQ(CellText(row->index(), TreeColumn::Size), QStringLiteral("2.34MB"));
    EXPECT_EQ(RecordNumberOf(row->index()), frag->record);
    // A double-click on that file row adds nothing under it.
    v.builder.ExpandRecord(row, v.location(), frag->record, Walk::OneLevel, ListInto::OpenedRow, path, 0);
    EXPECT_EQ(row->rowCount(), 0);
    EXPECT_EQ(volume->rowCount(), rows + 1);

    // The directory walked whole: D gets a row of its own, listed, with s in it.
    v.builder.ExpandRecord(volume, v.location(), d->record, Walk::WholeSubtree, ListInto::NewRow, path, 0);
    TreeItem dRow = volume->child(volume->rowCount() - 1, 0);
    EXPECT_EQ(dRow->text(), QStringLiteral("D"));
    EXPECT_EQ(CellText(dRow->index(), TreeColumn::ReadState), TreeText::Listed);
    EXPECT_EQ(ListedVolume::childNames(dRow), (QStringList{QStringLiteral("a.txt"), QStringLiteral("s")}));
    EXPECT_EQ(ListedVolume::childNames(ListedVolume::child(dRow, QStringLiteral("s"))), QStringList{QStringLiteral("t.txt")});
}

TEST_F(AttributeListVolume, ReadExtensionNameReadsTheRecordThatHoldsTheName)
{
    const Record base = v.readRecord(d->record);
    const QVector<AttributeListEntry> entries = ReadAttributeList(v.mft, base, listOf(base).offset, 2048, v.spc);
    ASSERT_FALSE(entries.isEmpty());
    std::optional<uint32_t> nameRecord, otherRecord;
    for (const AttributeListEntry& e : entries) {
        if (e.type == AttributeType::FileName && !nameRecord)
            nameRecord = e.record;
        if (e.type == AttributeType::IndexRoot)
            otherRecord = e.record;
    }
    ASSERT_TRUE(nameRecord && otherRecord);
    ASSERT_NE(*otherRecord, d->record) << "the index root lies in an extension record";

    TreeItem volume = v.scanRoot();
    const int rows = volume->rowCount();
    EXPECT_EQ(v.builder.ReadExtensionName(volume, *nameRecord, AppendRow::No, d->record),
              QStringLiteral("D"));
    EXPECT_EQ(volume->rowCount(), rows);
    // An extension record without a $FILE_NAME, and one that cannot be read.
    EXPECT_EQ(v.builder.ReadExtensionName(volume, *otherRecord, AppendRow::No, d->record),
              TreeText::NoFileNameAttribute);
    EXPECT_EQ(v.builder.ReadExtensionName(volume, 0xFFFFFF, AppendRow::Yes, d->record), QString());
    // With AppendRow::Yes, a directory record gives a row "N" for the base record.
    const Record holder = v.readRecord(*nameRecord);
    v.builder.ReadExtensionName(volume, *nameRecord, AppendRow::Yes, d->record);
    if (holder.flags() == 2 || holder.flags() == 3) {
        ASSERT_EQ(volume->rowCount(), rows + 1);
        const QModelIndex row = volume->child(rows, 0)->index();
        EXPECT_EQ(RecordNumberOf(row), d->record);
        EXPECT_EQ(CellText(row, TreeColumn::ReadState), TreeText::NotListed);
    } else {
        EXPECT_EQ(volume->rowCount(), rows);
    }
}

TEST_F(AttributeListVolume, AResidentListGivesTheSameRows)
{
    // Windows keeps short lists resident; ntfs-3g never does. D's list is
    // rewritten as a resident attribute in its base record, keeping the
    // entries a listing needs ($FILE_NAME and the index, all in extension
    // records); the named streams and the security descriptor, which would
    // not leave room, are taken out of the base record and the list.
    Record base = v.readRecord(d->record);
    const ByteView view = base.view();
    const int64_t at = listOf(base).offset;
    QByteArray list(static_cast<int>(view.u64(at + 48)), '\0');
    const RunList runs = v.mft.attributeRuns(base, at, 2048, v.spc);
    ASSERT_FALSE(runs.isEmpty());
    v.disk.read(runs.first().startSector * 512, reinterpret_cast<uint8_t*>(list.data()), static_cast<size_t>(list.size()));
    QByteArray kept;
    for (int e = 0; e + 24 <= list.size();) {
        const uint32_t type = static_cast<uint8_t>(list[e]) | (static_cast<uint8_t>(list[e + 1]) << 8);
        const int length = static_cast<uint8_t>(list[e + 4]) | (static_cast<uint8_t>(list[e + 5]) << 8);
        if (type == 0 || length == 0)
            break;
        if (type != AttributeType::Data && type != 0x50)
            kept += list.mid(e, length);
        e += length;
    }
    const int newLength = (24 + kept.size() + 7) / 8 * 8;
    QByteArray attribute(24, '\0');
    attribute[0] = 0x20;
    attribute[4] = char(newLength & 0xFF);
    attribute[5] = char(newLength >> 8);
    attribute[10] = 24;  // name offset
    attribute[14] = char(view.u8(at + 14));
    attribute[16] = char(kept.size() & 0xFF);
    attribute[17] = char(kept.size() >> 8);
    attribute[20] = 24;  // content offset
    attribute += kept;
    attribute.resize(newLength);

    const QByteArray bytes(reinterpret_cast<const char*>(base.bytes), base.size);
    QByteArray rebuilt = bytes.left(static_cast<int>(at)) + attribute + QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
    ASSERT_LE(rebuilt.size(), 1024);
    const int used = rebuilt.size();
    rebuilt.resize(base.size);
    rebuilt[24] = char(used & 0xFF);
    rebuilt[25] = char(used >> 8);
    std::memcpy(base.bytes, rebuilt.constData(), size_t(base.size));
    v.writeRecord(d->record, base);

    const Record patched = v.readRecord(d->record);
    ASSERT_TRUE(listOf(patched).found());
    EXPECT_EQ(patched.view().u8(listOf(patched).offset + 8), 0);
    const QVector<AttributeListEntry> entries = ReadAttributeList(v.mft, patched, listOf(patched).offset, 2048, v.spc);
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(entries[1].type, AttributeType::FileName);

    v.scanRoot();
    v.openAll();
    QStringList lines = v.dump();
    for (QString& line : lines)
        line = line.section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("/D"), QStringLiteral("/D/a.txt"), QStringLiteral("/D/s"),
                                  QStringLiteral("/D/s/t.txt"), QStringLiteral("/frag.bin")}));
}

TEST_F(AttributeListVolume, ACycleThroughTheDescentHelpersEnds)
{
    // s's only entry, t.txt, is pointed at D itself: D -> s -> D -> ...
    const ManifestEntry* s = manifest.live(QStringLiteral("/D/s"));
    ASSERT_NE(s, nullptr);
    const int64_t name = v.findInRecord(s->record, QStringLiteral("t.txt"));
    ASSERT_GT(name, 82);
    v.drive->patch32(v.recordByte(s->record, name - 82), d->record);

    TreeItem volume = v.scanRoot();
    QString path;
    v.builder.ExpandRecord(volume, v.location(), d->record, Walk::WholeSubtree, ListInto::NewRow, path, 0);
    TreeItem dRow = volume->child(volume->rowCount() - 1, 0);
    ASSERT_EQ(RecordNumberOf(dRow->index()), d->record);
    // One walk enters D once: inside s the entry that names D again is not
    // walked, so the cycle ends after one turn.
    EXPECT_EQ(deepest(dRow), 1);
    EXPECT_TRUE(ListedVolume::childNames(v.at(QStringLiteral("D/s"))).isEmpty());
    // Opened one level at a time by the user, the cycle shows D again inside s.
    v.openRow(dRow == nullptr ? nullptr : v.at(QStringLiteral("D")));
    TreeItem sRow = v.at(QStringLiteral("D/s"));
    ASSERT_NE(sRow, nullptr);
    v.openRow(sRow);
    EXPECT_EQ(ListedVolume::childNames(sRow), QStringList{QStringLiteral("D")});
}
