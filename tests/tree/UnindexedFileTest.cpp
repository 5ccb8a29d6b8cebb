// Live files that their folder's index does not list (a driver that wrote the
// record but not the entry; an entry lost to damage): the folder lists them
// after its indexed entries, found through the records the sweep notes by
// parent. The volume is the real scan-normal.img; the index entry is taken
// out in memory, since no tool leaves a folder like that.
#include "ListedVolume.h"

#include "tree/DeletedSweep.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Folder /照片 holds the folder 2023 (with 2023/春节.png) and 风景.png, all in
// its index root.
struct Case {
    const char* what;
    const char* dropped;         // the entry taken out of /照片's index root
    bool folderReused = false;   // /照片's sequence number no longer the one its children name
    bool childDeleted = false;   // the dropped child's record no longer in use
    bool swept = true;           // the sweep ran (it notes the records by parent)
    QStringList expected;        // the rows under /照片, in order
};

class UnindexedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!manifest.load(QStringLiteral("scan-normal.img")))
            GTEST_SKIP() << "fixture missing: run tests/fixtures/make-volumes.sh";
    }
    uint32_t record(const QString& path) const
    {
        const ManifestEntry* e = manifest.live(path);
        return e ? e->record : 0;
    }
    static int64_t indexRootContent(const Record& r)
    {
        const AttributeWalkResult root =
            FindAttribute(r.view(), r.firstAttributeOffset(), AttributeType::IndexRoot, AttributeWalkRule());
        return root.found() ? residentContentOffset(r.view(), root.offset) : -1;
    }
    // Takes the entry of `child` out of folder N's index root: the entries
    // after it move up and the header's size of the entries shrinks.
    static bool dropRootEntry(ListedVolume& v, uint32_t N, uint32_t child)
    {
        Record r = v.readRecord(N);
        const int64_t header = indexRootContent(r) + 16;
        const ByteView view = r.view();
        const int64_t end = header + view.u32(header + 4);
        for (int64_t entry = header + view.u32(header); entry < end && view.fits(entry, 10);) {
            const int64_t length = view.u16(entry + IndexEntryField::Length);
            if (length == 0)
                return false;
            if (view.u32(entry + IndexEntryField::Record) == child) {
                std::memmove(r.bytes + entry, r.bytes + entry + length, size_t(end - entry - length));
                const uint32_t size = view.u32(header + 4) - uint32_t(length);
                std::memcpy(r.bytes + header + 4, &size, 4);
                v.writeRecord(N, r);
                return true;
            }
            entry += length;
        }
        return false;
    }
    static void changeHeader16(ListedVolume& v, uint32_t N, int offset, uint16_t value)
    {
        Record r = v.readRecord(N);
        std::memcpy(r.bytes + offset, &value, 2);
        v.writeRecord(N, r);
    }

    Manifest manifest;
};

} // namespace

TEST_F(UnindexedFile, AFolderListsTheLiveFilesThatNameItButAreInNoIndexEntry)
{
    const Case cases[] = {
        {"a file in no entry: after the indexed ones", "风景.png", false, false, true, {"2023", "风景.png"}},
        {"a folder in no entry: listed, and its own entries", "2023", false, false, true, {"风景.png", "2023"}},
        {"the folder record reused since: not its child", "风景.png", true, false, true, {"2023"}},
        {"the child deleted: not live", "风景.png", false, true, true, {"2023"}},
        {"no sweep, nothing noted: the index alone", "风景.png", false, false, false, {"2023"}},
    };
    const uint32_t folder = record(QStringLiteral("/照片"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedVolume v;
        ASSERT_TRUE(v.open(QStringLiteral("scan-normal.img")));
        const uint32_t child = record(QStringLiteral("/照片/") + QString::fromUtf8(c.dropped));
        ASSERT_TRUE(dropRootEntry(v, folder, child));
        if (c.folderReused)
            changeHeader16(v, folder, 16, uint16_t(v.readRecord(folder).view().u16(16) + 1));
        if (c.childDeleted)
            changeHeader16(v, child, 22, 0);
        if (c.swept)
            SweepDeletedRecords(v.mft, v.ui, v.sweep, v.model->tree(), v.sweepLocation());
        v.scanRoot();
        v.openAll();
        EXPECT_EQ(ListedVolume::childNames(v.at(QStringLiteral("照片"))), c.expected);
        const QString dropped = QString::fromUtf8(c.dropped);
        if (c.expected.contains(dropped)) {
            TreeItem row = v.at(QStringLiteral("照片/") + dropped);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(RecordNumberOf(row->index()), child);
        }
        if (c.expected.contains(QStringLiteral("2023")))
            EXPECT_EQ(ListedVolume::childNames(v.at(QStringLiteral("照片/2023"))), QStringList({"春节.png"}));
    }
}
