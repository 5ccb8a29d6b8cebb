#include "tree/DeletedSweep.h"

#include "tree/ElapsedPump.h"
#include "tree/PathRepair.h"
#include "tree/TreeRows.h"


#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace vexlo {

namespace {

constexpr uint32_t kLostPathRecord = 0;  // parent of every record whose parent is unknown
constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kLastSystemRecord = 20;
constexpr uint32_t kExtendRecord = 11;
// An attribute list never exceeds 256 KiB; a longer one is damage.
constexpr int64_t kMaxAttributeListBlocks = 64;

// The name of the $FILE_NAME attribute at `attributeOffset` by the rules of
// takeFileName (DOS step, only characters inside the record, the first one
// always kept, an end at the first 0 from index 1), built in one piece: the
// sweep takes a name from every record of the volume.
struct NameSpan {
    int64_t offset = -1;  // of the first character; -1: no name
    int64_t count = 0;    // characters at most
};

NameSpan sweptNameSpan(ByteView view, int64_t attributeOffset)
{
    const int64_t content = fileNameContentForName(view, attributeOffset);
    if (content < 0 || !view.fits(content + FileNameField::NameLength, 1))
        return {};
    const int64_t offset = content + FileNameField::Name;
    if (!view.fits(offset, 2))
        return {};
    const int64_t count = std::max<int64_t>(1, view.u8(content + FileNameField::NameLength));
    return {offset, std::min(count, (view.size() - offset) / 2)};
}

// Whether the name starts with "$R" or "$I": a recycled item's data or its
// information file.
bool hasRecyclePrefix(ByteView view, NameSpan span)
{
    if (span.offset < 0 || span.count < 2)
        return false;
    const uint16_t second = view.u16(span.offset + 2);
    return view.u16(span.offset) == '$' && (second == 'R' || second == 'I');
}

QString sweptName(ByteView view, int64_t attributeOffset)
{
    const NameSpan span = sweptNameSpan(view, attributeOffset);
    if (span.offset < 0)
        return QString();
    const int64_t offset = span.offset;
    const int64_t n = span.count;
    QString name(int(n), Qt::Uninitialized);
    ushort* out = reinterpret_cast<ushort*>(name.data());
    const uint8_t* in = view.data() + offset;
    int64_t length = 0;
    for (; length < n; ++length) {
        const ushort c = ushort(in[2 * length] | (in[2 * length + 1] << 8));
        if (c == 0 && length > 0)
            break;
        out[length] = c;
    }
    name.truncate(int(length));
    return name;
}

const QString kRecyclePrefixData = QStringLiteral("$R");
const QString kRecyclePrefixInfo = QStringLiteral("$I");
const QString kRecycleBinName = QStringLiteral("$RECYCLE.BIN");

// A name that could not be read: nothing, or nothing but NULs.
bool hasNoName(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() != 0)
            return false;
    return true;
}

bool isFile(int32_t flags) { return flags == 0 || flags == 1; }
bool isDeleted(int32_t flags) { return flags == 0 || flags == 2; }
bool isDirectory(int32_t flags) { return flags == 2 || flags == 3; }

// Records of the $MFT whose bytes can lie on the drive at all: a damaged
// run length must not keep a loop reading zeros for hours.
int64_t recordsOnDrive(const MftReader& mft)
{
    const int64_t sectorsPerRecord = mft.recordSize / DiskReader::kSectorSize;
    if (sectorsPerRecord <= 0)
        return 0;
    return std::min({MftRecordCount(mft.MftRunList, mft.recordSize), mft.disk().driveSectors() / sectorsPerRecord,
                     int64_t(std::numeric_limits<int32_t>::max())});
}

// The $MFT's own size in records, from the $DATA of record 0; -1 when it
// cannot be read.
int64_t mftSizeInRecords(const MftReader& mft)
{
    Record record;
    if (!mft.readRecord(0, record))
        return -1;
    const ByteView view = record.view();
    const AttributeWalkResult data =
        FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, AttributeWalkRule());
    if (!data.found() || view.u8(data.offset + 8) == 0 || !view.fits(data.offset + 48, 6))
        return -1;
    return int64_t(view.u48(data.offset + 48) / uint64_t(mft.recordSize));
}

// Where the sweep's three searches end in one record: the $ATTRIBUTE_LIST
// (at offset 999 or before), the $FILE_NAME (it must be the first attribute
// other than $STANDARD_INFORMATION and $ATTRIBUTE_LIST) and the first $DATA
// (at offset 1020 or before); -1 where a search finds nothing.
struct RecordAttributes {
    int64_t list = -1;
    int64_t name = -1;
    int64_t data = -1;
};

// One walk along the chain of attributes serves all three searches, as each
// would walk it alone: from the first attribute by the 2-byte lengths, ending
// at the end marker, at a length of 0 (on a damaged record that would hold
// every walk in place) and at the record's end.
RecordAttributes walkAttributes(ByteView view, int64_t first)
{
    RecordAttributes found;
    bool nameDecided = false;
    for (int64_t at = first; view.fits(at, 8);) {
        const uint32_t type = view.u32(at);
        if (type == AttributeType::End)
            break;
        if (type == AttributeType::AttributeList && at <= view.size() - 25 && found.list < 0)
            found.list = at;
        if (!nameDecided && type != AttributeType::StandardInformation && type != AttributeType::AttributeList) {
            nameDecided = true;
            if (type == AttributeType::FileName)
                found.name = at;
        }
        if (type == AttributeType::Data && at <= view.size() - 4 && found.data < 0)
            found.data = at;
        const int64_t length = view.u16(at + 4);
        if (length == 0)
            break;
        at += length;
    }
    return found;
}

class Sweep {
public:
    Sweep(MftReader& mft, UserInterface& ui, SweepTables& tables, RecoveryTree& tree, const VolumeLocation& volume)
        : mft_(mft), ui_(ui), tables_(tables), tree_(tree), table_(tables.RecordTable),
          partitionStart_(volume.partitionStartSector), mftStart_(volume.mftStartSector),
          spc_(volume.sectorsPerCluster), pump_(ui)
    {
    }

    void run()
    {
        tables_.clear();
        const int64_t total = SweepTableSize(mft_);
        if (total <= int64_t(kRootRecord)) {
            // No root to hang anything on: nothing to sweep.
            ui_.setStatusText(QStringLiteral("检测删除文件结束"));
            return;
        }
        T_ = uint32_t(total);
        tables_.liveByFolder.partitionStartSector = partitionStart_;
        // Past the live $MFT's own size lie only records of an older table.
        const int64_t own = mftSizeInRecords(mft_);
        liveEnd_ = mft_.formerRecords > 0 && own >= 0 ? uint32_t(std::min(own, total)) : T_;

        VolumeCells cells;
        cells.caption = TreeText::DeletedFilesCaption;
        cells.role = VolumeRole::DeletedFiles;
        cells.icon = RowIcon::Folder;
        cells.fileSystem = TreeText::FileSystemNtfs;
        cells.partitionStartSector = partitionStart_;
        cells.mftStartSector = QString::number(mftStart_ - partitionStart_);
        cells.sectorsPerCluster = QString::number(spc_);
        table_[kRootRecord].item = tree_.appendVolume(cells);
        cells.caption = TreeText::LostPathCaption;
        cells.role = VolumeRole::LostPaths;
        table_[kLostPathRecord].item = tree_.appendVolume(cells);

        ui_.setStatusText(QStringLiteral("正在初始化，请稍等..."));
        readAll();

        ui_.setStatusText(QStringLiteral("加入到目录树中"));
        placeAll();

        ui_.setStatusText(QStringLiteral("检测删除文件结束"));
        RepairPaths(mft_, tree_, ui_, tables_);
    }

private:
    // ---- Phase 1: every record into the table ----

    void readAll()
    {
        // Positions past T hold no record of the table.
        mft_.forEachRecord(0, T_, [this](uint32_t position, uint8_t* bytes) {
            pump_.pump();
            takeRecord(bytes, position);
        });
    }

    void takeRecord(uint8_t* bytes, uint32_t position)
    {
        const int size = mft_.recordSize;
        if (!RecordTest::passesCheckValue(bytes, size))
            return;
        const ByteView view(bytes, size_t(size));
        const uint32_t N = RecordTest::numberOf(bytes, position, size);
        if (N >= T_)
            return;
        ApplyRecordFixups(bytes, size);
        int32_t flags = view.u16(22);
        // A record of the older table is in no folder of the live volume.
        if (N >= liveEnd_)
            flags &= ~int32_t(1);
        table_[N].flags = flags;

        const int64_t first = view.u16(20);
        if (first == 0 || first > view.size() - 4)
            return;

        const RecordAttributes found = walkAttributes(view, first);
        if (found.list >= 0) {
            takeAttributeList(view, found.list);
            // A directory keeps its own name and parent as well: the chains of
            // its deleted children run through its own number, and without
            // them they would end, nameless, in the lost-path row.
            if (isDirectory(flags) && nameRecord_ < T_) {
                // (Taken afresh: the list's entries may have moved the table.)
                RecordInfo& self = table_[N];
                const RecordInfo& named = table_.at(nameRecord_);
                self.parent = named.parent;
                self.name = named.name;
            }
            if (nameRecord_ < T_)
                noteLive(view, N, flags, table_.at(nameRecord_).parent);
            return;
        }
        if (found.name < 0)
            return;
        RecordInfo& entry = table_[N];
        const int64_t content = residentContentOffset(view, found.name);
        if (content < 0 || !view.fits(content + FileNameField::Parent, 4))
            return;
        entry.parent = view.u32(content + FileNameField::Parent);
        // A file in use is never placed and never names a folder of a
        // chain: only a recycled item's name is looked at again. Leaving the
        // others out keeps a million names out of memory.
        if (flags != 1 || hasRecyclePrefix(view, sweptNameSpan(view, found.name)))
            entry.name = sweptName(view, found.name);
        noteLive(view, N, flags, entry.parent);

        if (!isFile(entry.flags) || found.data < 0)
            return;
        const int64_t data = found.data;
        if (view.u8(data + 8) != 0) {
            const int64_t runOffset = view.u16(data + 32);
            if (runOffset >= 64 && runOffset <= 512 && view.fits(data + 48, 6))
                entry.size = int64_t(view.u48(data + 48));
        } else if (view.fits(data + 16, 3)) {
            // Three bytes of the content length, as the sweep has always read it.
            entry.size = int64_t(view.unsignedAt(data + 16, 3));
        }
    }

    // An in-use user record (a base record past the system files, not below
    // $Extend) under its parent folder, for the folder listings.
    void noteLive(ByteView view, uint32_t N, int32_t flags, uint32_t parent)
    {
        if ((flags & 1) == 0 || N <= kLastSystemRecord || parent == N || parent == kExtendRecord
            || view.u64(32) != 0)
            return;
        tables_.liveByFolder.note(parent, N);
    }

    // A record whose $FILE_NAME and $DATA live in extension records: the
    // table entries of those records get the name, parent and size.
    void takeAttributeList(ByteView view, int64_t listOffset)
    {
        nameRecord_ = T_;
        if (!view.fits(listOffset + 8, 1))
            return;
        if (view.u8(listOffset + 8) == 0) {
            const int64_t content = residentContentOffset(view, listOffset);
            if (content < 0)
                return;
            const int64_t end = std::min<int64_t>(content + residentContentLength(view, listOffset), view.size());
            takeResidentList(view, content, end);
            return;
        }
        if (view.size() > Record::kMaxSize)
            return;
        Record record;
        record.size = int(view.size());
        std::memcpy(record.bytes, view.data(), view.size());
        takeNonResidentList(record, listOffset);
    }

    void takeResidentList(ByteView view, int64_t entry, int64_t end)
    {
        // Entries of type 0x10 and 0x20 are skipped; the next must be the
        // $FILE_NAME.
        for (;;) {
            if (entry + 20 > end)
                return;
            const uint32_t type = view.u32(entry);
            const int64_t length = view.u16(entry + 4);
            if (length == 0)
                return;
            if (type == AttributeType::StandardInformation || type == AttributeType::AttributeList) {
                entry += length;
                continue;
            }
            if (type != AttributeType::FileName)
                return;
            readNameAndParent(view.u32(entry + 16));
            entry += length;
            break;
        }
        while (entry + 20 <= end) {
            const int64_t length = view.u16(entry + 4);
            if (length == 0)
                return;
            if (view.u32(entry) == AttributeType::Data) {
                readDataSize(view.u32(entry + 16));
                return;
            }
            entry += length;
        }
    }

    void takeNonResidentList(const Record& record, int64_t listOffset)
    {
        const ByteView view = record.view();
        if (!view.fits(listOffset + 48, 6))
            return;
        // Only the blocks that hold the list: its real size bounds the read.
        int64_t blocksLeft = std::min<int64_t>((int64_t(view.u48(listOffset + 48)) + 4095) / 4096,
                                               kMaxAttributeListBlocks);
        const RunList runs = mft_.attributeRuns(record, listOffset, partitionStart_, spc_);
        std::vector<uint8_t> block(4096);
        for (const Run& run : runs) {
            int64_t sectors = 0;
            if (blocksLeft <= 0 || !RunMath::runSectors(uint64_t(run.count), spc_, sectors))
                return;
            const int64_t blocks = (sectors / 2 + 3) / 4;
            for (int64_t b = 0; b < blocks && blocksLeft > 0; ++b, --blocksLeft) {
                mft_.disk().ReadBlock4KAt(run.startSector + 8 * b, block.data());
                const ByteView blockView(block.data(), block.size());
                const int64_t name = findListEntry(blockView, AttributeType::FileName);
                if (name >= 0)
                    readNameAndParent(blockView.u32(name + 16));
                const int64_t data = findListEntry(blockView, AttributeType::Data);
                if (data >= 0)
                    readDataSize(blockView.u32(data + 16));
            }
        }
    }

    // The first entry of `type` in a block of an attribute list; the search
    // ends at an entry of type 0, of length 0, or at the end of the block.
    static int64_t findListEntry(ByteView block, uint32_t type)
    {
        int64_t entry = 0;
        while (block.fits(entry, 20)) {
            const uint32_t t = block.u32(entry);
            const int64_t length = block.u16(entry + 4);
            if (t == 0 || length == 0)
                return -1;
            if (t == type)
                return entry;
            entry += length;
        }
        return -1;
    }

    void readNameAndParent(uint32_t record)
    {
        if (record >= T_)
            return;
        nameRecord_ = record;
        RecordInfo& entry = table_[record];
        RecordFields fields{entry.parent, entry.size, entry.name};
        mft_.ReadNameAndParent(record, fields);
        entry.parent = fields.parent;
        entry.name = fields.name;
    }

    void readDataSize(uint32_t record)
    {
        if (record >= T_)
            return;
        RecordInfo& entry = table_[record];
        RecordFields fields{entry.parent, entry.size, entry.name};
        mft_.ReadDataSize(record, fields);
        entry.size = fields.size;
    }

    // ---- Phase 2: the deleted records into the tree ----

    void placeAll()
    {
        ui_.SetScanRange(0, int(T_ - 1));
        // Only the records the table holds: the rest keep the initial values,
        // which place nothing.
        for (uint32_t r : table_.numbers()) {
            if (pump_.pump())
                ui_.SetScanValue(int(r));
            if (isDeleted(table_.at(r).flags) && !table_.at(r).name.isEmpty())
                place(r);
            const QString& name = table_.at(r).name;
            if (name.startsWith(kRecyclePrefixData) && name != kRecycleBinName && r > kLastSystemRecord)
                tables_.recycledDataRecords.append(r);
            if (name.startsWith(kRecyclePrefixInfo))
                tables_.recycleInfoRecords.append(r);
        }
        ui_.SetScanValue(int(T_ - 1));
    }

    // The parent of a record; a parent outside the table is unknown, like 0.
    uint32_t parentOf(uint32_t record) const
    {
        const uint32_t parent = table_.at(record).parent;
        return parent < T_ ? parent : kLostPathRecord;
    }

    void place(uint32_t r)
    {
        // The chain from r up to the first folder that already has a row
        // (the root and record 0 always do). It is broken where a parent
        // record now holds a file (whose own row, if it has one, is a file
        // row and holds no children), and where it comes back to a record
        // it already holds (a loop on a damaged volume).
        const uint32_t mark = r + 1;
        chain_.clear();
        chain_.push_back(r);
        chainMark_[r] = mark;
        bool broken = false;
        uint32_t p = parentOf(r);
        for (;;) {
            if (p == kRootRecord || p == kLostPathRecord)
                break;
            if (isFile(table_.at(p).flags)) {
                chain_.push_back(p);
                broken = true;
                break;
            }
            if (table_.at(p).item)
                break;
            if (chainMark_.value(p) == mark) {
                broken = true;
                break;
            }
            chain_.push_back(p);
            chainMark_[p] = mark;
            p = parentOf(p);
        }

        RowId parentItem;
        for (size_t i = chain_.size(); i-- > 0;) {
            const uint32_t c = chain_[i];
            RecordInfo& entry = table_[c];
            if (broken && i == chain_.size() - 1) {
                // The top of a broken chain: a folder named by its number in
                // the lost-path row holds what lies below it. It is kept apart
                // from the record's own row: the record may be a deleted file
                // that gets a row of its own.
                RowId& top = brokenTops_[c];
                if (!top) {
                    EntryCells cells;
                    cells.name = QString::number(c);
                    cells.icon = RowIcon::Folder;
                    top = tree_.appendDirectory(table_.at(kLostPathRecord).item, cells);
                }
                parentItem = top;
                continue;
            }
            if (!parentItem)
                parentItem = table_.at(parentOf(c)).item;
            if (!parentItem)
                return;
            if (entry.item) {
                parentItem = entry.item;
                continue;
            }
            // (No character outside ASCII upper-cases to one of these letters,
            // so a case-blind search finds what the upper-cased name holds.)
            if (entry.name.contains(QLatin1String("RECYCLE"), Qt::CaseInsensitive))
                entry.name = TreeText::RecycleBinCaption;
            EntryCells cells;
            // A folder whose name could not be read (its record unreadable, or
            // its $FILE_NAME gone) is still the folder of what lies below it:
            // it is named by its number, never left blank.
            cells.name = hasNoName(entry.name) ? QString::number(c) : entry.name;
            cells.listing = Listing::Listed;
            if (entry.flags >= 0)
                cells.recordNumber = c;
            // Every record above r on the chain holds r: it is a folder,
            // whatever its own record says now.
            if (i > 0 || isDirectory(entry.flags)) {
                cells.icon = RowIcon::Folder;
                entry.item = tree_.appendDirectory(parentItem, cells);
            } else {
                cells.icon = RowIcon::File;
                cells.size = uint64_t(entry.size);
                entry.item = tree_.appendFile(parentItem, cells);
            }
            parentItem = entry.item;
        }
    }

    MftReader& mft_;
    UserInterface& ui_;
    SweepTables& tables_;
    RecoveryTree& tree_;
    PerRecordTable& table_;
    const int64_t partitionStart_;
    const int64_t mftStart_;
    const int spc_;
    ElapsedPump pump_;
    uint32_t T_ = 0;
    uint32_t liveEnd_ = 0;  // records from here on belong to an older table
    uint32_t nameRecord_ = 0;  // the record the last attribute list took the name from
    std::vector<uint32_t> chain_;
    QHash<uint32_t, uint32_t> chainMark_;  // r + 1 while a record is on r's chain
    QHash<uint32_t, RowId> brokenTops_;    // the lost-path folder of each record that tops a broken chain
};

} // namespace

int64_t SweepTableSize(const MftReader& mft)
{
    int64_t total = recordsOnDrive(mft);
    if (total == 0)
        return 0;
    // An older table's records appended after the live one are swept whole.
    if (mft.formerRecords > 0)
        return total;
    const int64_t own = mftSizeInRecords(mft);
    if (own >= 0)
        total = std::min(total, own);
    return total;
}

void SweepDeletedRecords(MftReader& mft, UserInterface& ui, SweepTables& tables, RecoveryTree& tree,
                         const VolumeLocation& volume)
{
    Sweep(mft, ui, tables, tree, volume).run();
}

void BuildRootFromMft(const MftReader& mft, RecoveryTree& tree, UserInterface& ui, RowId volumeRow)
{
    if (!tree.contains(volumeRow))
        return;
    const int64_t count = recordsOnDrive(mft);
    ui.SetScanRange(0, int(count));
    mft.forEachRecord(0, count, [&](uint32_t position, uint8_t* bytes) {
        if (position % 1000 == 847) {
            ui.SetScanValue(int(position));
            ui.processEvents();
        }
        // "FILE" alone: on a formatted volume the old records are all
        // that is left, and their check values are not looked at.
        if (!RecordTest::hasFileSignature(bytes))
            return;
        ApplyRecordFixups(bytes, mft.recordSize);
        const ByteView view(bytes, size_t(mft.recordSize));
        const uint32_t N = RecordTest::numberOf(bytes, position, mft.recordSize);
        const int64_t first = view.u16(20);

        const AttributeWalkResult name =
            FindAttribute(view, first, AttributeType::FileName, AttributeWalkRule());
        if (!name.found())
            return;
        const int64_t content = residentContentOffset(view, name.offset);
        if (content < 0 || !view.fits(content, 4) || view.u32(content + FileNameField::Parent) != kRootRecord)
            return;
        EntryCells cells;
        cells.name = takeFileName(view, name.offset);
        // The bin's folder carries the caption every other listing gives it.
        if (cells.name.contains(QLatin1String("RECYCLE"), Qt::CaseInsensitive))
            cells.name = TreeText::RecycleBinCaption;
        cells.recordNumber = N;

        const uint16_t flags = view.u16(22);
        if (flags == 0 || flags == 1 || flags == 9) {
            AttributeWalkRule dataRule;
            dataRule.examineFirst = false;
            dataRule.length32 = true;
            dataRule.maxSteps = 9;
            const AttributeWalkResult data = FindAttribute(view, first, AttributeType::Data, dataRule);
            int64_t size = 0;
            if (!data.found() || !dataAttributeSize(view, data.offset, size))
                size = 0;
            // An empty file's size cell is there, without text.
            if (size != 0)
                cells.size = uint64_t(size);
            else
                cells.emptySizeCell = true;
            cells.icon = RowIcon::File;
            tree.appendFile(volumeRow, cells);
        } else if (flags == 3) {
            if (N == kRootRecord) {
                tree.makeCheckableTristate(volumeRow);
                return;
            }
            cells.listing = Listing::NotListed;
            cells.icon = RowIcon::Folder;
            tree.appendDirectory(volumeRow, cells);
        }
    });
}

} // namespace vexlo
