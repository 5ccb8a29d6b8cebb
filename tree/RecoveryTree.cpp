/*
 * Keeps the rows of a tree in flat tables: a row's id is its index in rows_, a row with children
 * holds the index of an id list in children_, and names, link names and volume cells have stores
 * of their own. Volumes and entries are added through appendRow, which puts the change between a
 * begin and an end call to the observers. Rows stay in rows_ until reset; removeTopLevel only
 * clears kAlive, after which rowAt answers null for them. Whatever alters a child list must also
 * keep the stored positions of its rows in step.
 */
#include "tree/RecoveryTree.h"

#include <algorithm>

namespace vexlo {

namespace {
constexpr uint32_t kNoList = UINT32_MAX;

enum RowFlag : uint16_t {
    kAlive = 1 << 0,
    kCheckable = 1 << 1,
    kTristate = 1 << 2,
    kVolume = 1 << 3,      // Row::record holds the index of its VolumeCells
    kHasRecord = 1 << 4,
    kHasSize = 1 << 5,
    kEmptySizeCell = 1 << 6,
    kHasCreated = 1 << 7,
    kHasLastAccess = 1 << 8,
    kHasLinkName = 1 << 9,
};
} // namespace

// One row: about 64 bytes, whatever its name; the name lives in the arena.
struct RecoveryTree::Row {
    RowId parent;
    // The ancestor directly under the root, or the row itself when it is that ancestor. It is
    // stored so that finding a row's volume needs no climb.
    RowId top;
    // Index in the parent's child list; appendRow, removeTopLevel and reorderChildren keep it
    // true.
    uint32_t position = 0;
    uint32_t children = kNoList;  // index into children_, for rows that have some
    uint32_t record = 0;          // record number, or volume index of a volume row
    uint32_t nameLength = 0;
    // Place of the name as NameArena::add returned it: block number in the high half, offset in
    // the low half.
    uint64_t nameAt = 0;
    uint64_t size = 0;
    uint64_t created = 0;
    uint64_t lastAccess = 0;
    uint16_t flags = 0;
    RowIcon icon = RowIcon::None;
    Listing listing = Listing::Unset;
    uint8_t check = Qt::Unchecked;

    bool has(RowFlag f) const { return flags & f; }
    void set(RowFlag f, bool on) { flags = on ? uint16_t(flags | f) : uint16_t(flags & ~f); }
    bool alive() const { return has(kAlive); }
};

// Names side by side in large blocks: one allocation per million
// characters instead of one per row.
class RecoveryTree::NameArena {
public:
    // Copies the text in and returns its place. A name put at offset 100 of block 2 gets (2 << 32)
    // | 100, which is 0x200000064. Places stay valid as the arena grows, because a new block never
    // moves the characters of an older one.
    uint64_t add(const QString& text)
    {
        const size_t n = size_t(text.size());
        // A name is never split over two blocks: when it does not fit, the rest of the current
        // block stays unused. A name longer than kBlock gets a block of exactly its own length.
        if (blocks_.empty() || used_ + n > blockSize(blocks_.size() - 1)) {
            const size_t size = std::max(kBlock, n);
            blocks_.push_back({std::make_unique<QChar[]>(size), size});
            used_ = 0;
        }
        const uint64_t at = (uint64_t(blocks_.size() - 1) << 32) | used_;
        std::copy(text.constData(), text.constData() + n, blocks_.back().chars.get() + used_);
        used_ += n;
        return at;
    }
    QString text(uint64_t at, uint32_t length) const
    {
        const size_t block = size_t(at >> 32);
        if (block >= blocks_.size() || length == 0)
            return QString();
        return QString(blocks_[block].chars.get() + uint32_t(at), int(length));
    }

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    struct Block {
        std::unique_ptr<QChar[]> chars;
        size_t size;
    };
    size_t blockSize(size_t i) const { return blocks_[i].size; }
    std::vector<Block> blocks_;
    size_t used_ = 0;
};

RecoveryTree::RecoveryTree()
{
    // Makes the root row, without which nothing can be appended.
    reset();
}

RecoveryTree::~RecoveryTree() = default;

void RecoveryTree::addObserver(TreeObserver* observer)
{
    // Null is ignored, and so is a second registration, which would make the observer hear each
    // change twice.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void RecoveryTree::removeObserver(TreeObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Call>
void RecoveryTree::notify(Call call)
{
    // By position, without a copy of the list for every row: an observer
    // that adds or removes observers while it is told (none does so today)
    // changes only who hears the next change.
    for (size_t i = 0; i < observers_.size(); ++i)
        call(*observers_[i]);
}

void RecoveryTree::reset()
{
    notify([](TreeObserver& o) { o.beginReset(); });
    rows_.clear();
    children_.clear();
    children_.shrink_to_fit();
    // The rows that pointed into the old arena are gone by now, so it can be replaced whole.
    names_ = std::make_unique<NameArena>();
    // Ids start again from the beginning after a reset, so a link name left here would attach
    // itself to an unrelated new row.
    linkNames_.clear();
    volumes_.clear();
    ++generation_;
    Row root;
    root.set(kAlive, true);
    // The root owns list 0 from the start, even while it is empty; removeTopLevel relies on that.
    root.children = 0;
    children_.emplace_back();
    rows_.push_back(root);
    notify([](TreeObserver& o) { o.endReset(); });
}

int64_t RecoveryTree::rowCount() const
{
    // The root is not counted, but rows that removeTopLevel marked dead still are.
    return int64_t(rows_.size()) - 1;
}

bool RecoveryTree::contains(RowId row) const
{
    return row.isValid() && row.value() < rows_.size() && rows_[row.value()].alive();
}

const RecoveryTree::Row* RecoveryTree::rowAt(RowId row) const
{
    return contains(row) ? &rows_[row.value()] : nullptr;
}

RecoveryTree::Row* RecoveryTree::rowAt(RowId row)
{
    return contains(row) ? &rows_[row.value()] : nullptr;
}

// Adds the row as the last child of `parent` and returns its id, or an invalid id when the parent
// is unknown or the table is full. The caller fills in the cells; links, position and name are set
// here.
RowId RecoveryTree::appendRow(RowId parent, Row row, const QString& name)
{
    Row* p = rowAt(parent);
    if (!p || rows_.size() >= UINT32_MAX - 1)
        return RowId();
    // Child lists are made at the first child, so a row without children costs no vector. The
    // reference below is taken only afterwards, since emplace_back may move the lists.
    if (p->children == kNoList) {
        p->children = uint32_t(children_.size());
        children_.emplace_back();
    }
    std::vector<RowId>& siblings = children_[p->children];
    const int position = int(siblings.size());
    const RowId id(uint32_t(rows_.size()));
    row.parent = parent;
    row.top = parent == RowId::root() ? id : p->top;
    row.position = uint32_t(position);
    row.set(kAlive, true);
    row.nameAt = names_->add(name);
    row.nameLength = uint32_t(name.size());
    // Observers hear of the row before it is in either table and again once it is in both. `p`
    // must not be used past the push_back, which may move the rows.
    notify([&](TreeObserver& o) { o.beginAppend(parent, position, position); });
    rows_.push_back(row);
    siblings.push_back(id);
    notify([](TreeObserver& o) { o.endAppend(); });
    return id;
}

RowId RecoveryTree::appendVolume(const VolumeCells& cells)
{
    Row row;
    row.set(kVolume, true);
    row.set(kCheckable, cells.checkable);
    row.set(kTristate, cells.checkable);
    row.icon = cells.icon;
    // The volume's index is taken before the push_back. Its cells are stored ahead of the row, so
    // an observer told of the new row can already read them.
    row.record = uint32_t(volumes_.size());
    volumes_.push_back({cells, {}});
    deriveGeometry(volumes_.back());
    const RowId id = appendRow(RowId::root(), row, cells.caption);
    // No row refers to the cells just stored, so they are taken back.
    if (!id)
        volumes_.pop_back();
    return id;
}

RowId RecoveryTree::appendEntry(RowId parent, const EntryCells& cells, bool tristate)
{
    Row row;
    row.set(kCheckable, true);
    row.set(kTristate, tristate);
    row.icon = cells.icon;
    row.listing = cells.listing;
    // The starting check is part of the new row: observers get the append calls for it and no
    // checkChanged.
    row.check = cells.checked ? Qt::Checked : Qt::Unchecked;
    if (cells.recordNumber) {
        row.set(kHasRecord, true);
        row.record = *cells.recordNumber;
    }
    // A known size wins over the empty cell. With neither, the row has no size cell at all, which
    // hasSizeCell reports as false.
    if (cells.size) {
        row.set(kHasSize, true);
        row.size = *cells.size;
    } else if (cells.emptySizeCell) {
        row.set(kEmptySizeCell, true);
    }
    if (cells.created) {
        row.set(kHasCreated, true);
        row.created = *cells.created;
    }
    if (cells.lastAccess) {
        row.set(kHasLastAccess, true);
        row.lastAccess = *cells.lastAccess;
    }
    row.set(kHasLinkName, cells.linkName.has_value());
    const RowId id = appendRow(parent, row, cells.name);
    // Link names sit in a table keyed by row id, so this has to wait until appendRow has given the
    // id.
    if (id && cells.linkName)
        linkNames_.insert(id.value(), *cells.linkName);
    return id;
}

RowId RecoveryTree::appendDirectory(RowId parent, const EntryCells& cells)
{
    return appendEntry(parent, cells, true);
}

RowId RecoveryTree::appendFile(RowId parent, const EntryCells& cells)
{
    return appendEntry(parent, cells, false);
}

void RecoveryTree::removeTopLevel(int position)
{
    std::vector<RowId>& top = children_[0];
    if (position < 0 || size_t(position) >= top.size())
        return;
    notify([&](TreeObserver& o) { o.beginRemoveTopLevel(position); });
    // The rows below it stay in the table, unreachable: a volume row is only
    // ever removed right after a listing that found nothing under it.
    std::vector<RowId> stack{top[size_t(position)]};
    while (!stack.empty()) {
        // Every descendant is marked too; otherwise contains would still accept an id held for a
        // row deep below the removed one.
        Row& r = rows_[stack.back().value()];
        stack.pop_back();
        r.set(kAlive, false);
        if (r.children != kNoList)
            stack.insert(stack.end(), children_[r.children].begin(), children_[r.children].end());
    }
    top.erase(top.begin() + position);
    // The rows behind the gap move up: after position 1 of four is removed, the former rows 2 and
    // 3 hold positions 1 and 2.
    for (size_t i = size_t(position); i < top.size(); ++i)
        rows_[top[i].value()].position = uint32_t(i);
    notify([](TreeObserver& o) { o.endRemoveTopLevel(); });
}

void RecoveryTree::setName(RowId row, const QString& name)
{
    Row* r = rowAt(row);
    if (!r || row == RowId::root())
        return;
    // The old characters stay in the arena until reset, so each renaming uses up more of it.
    r->nameAt = names_->add(name);
    r->nameLength = uint32_t(name.size());
    notify([&](TreeObserver& o) { o.rowChanged(row); });
}

void RecoveryTree::setListing(RowId row, Listing listing)
{
    Row* r = rowAt(row);
    if (!r || r->has(kVolume) || r->listing == listing)
        return;
    r->listing = listing;
    notify([&](TreeObserver& o) { o.rowChanged(row); });
}

// Gives the cells for editing. Call volumeChanged afterwards: the geometry is a parsed copy and
// does not follow the edit by itself. The pointer must not be kept across a reset.
VolumeCells* RecoveryTree::volumeCells(RowId row)
{
    Row* r = rowAt(row);
    return r && r->has(kVolume) && r->record < volumes_.size() ? &volumes_[r->record].cells : nullptr;
}

const VolumeCells* RecoveryTree::volume(RowId row) const
{
    const Row* r = rowAt(row);
    return r && r->has(kVolume) && r->record < volumes_.size() ? &volumes_[r->record].cells : nullptr;
}

namespace {
// A number cell of a volume row: 64-bit decimal text; anything else is 0, so
// a reader never sees a negative or truncated start.
int64_t numberOf(const std::optional<QString>& text)
{
    bool ok = false;
    const qlonglong value = text ? text->toLongLong(&ok, 10) : 0;
    return ok ? value : 0;
}
} // namespace

// Parses the cells once, so geometryOf need not do it for each row asked about. Sectors per
// cluster given as "8" become 8; absent text, or text such as "8 KB", becomes 0.
void RecoveryTree::deriveGeometry(Volume& volume)
{
    const VolumeCells& c = volume.cells;
    VolumeGeometry& g = volume.geometry;
    g.isNtfs = c.fileSystem && *c.fileSystem == TreeText::FileSystemNtfs;
    g.partitionStartSector = c.partitionStartSector.value_or(0);
    g.mftStartSector = numberOf(c.mftStartSector);
    bool ok = false;
    const int spc = c.sectorsPerCluster ? c.sectorsPerCluster->toInt(&ok, 10) : 0;
    g.sectorsPerCluster = ok ? spc : 0;
}

void RecoveryTree::volumeChanged(RowId row)
{
    const Row* r = rowAt(row);
    if (!r || !r->has(kVolume))
        return;
    deriveGeometry(volumes_[r->record]);
    notify([&](TreeObserver& o) { o.rowChanged(row); });
}

void RecoveryTree::makeCheckableTristate(RowId row)
{
    Row* r = rowAt(row);
    if (!r || row == RowId::root() || (r->has(kCheckable) && r->has(kTristate)))
        return;
    r->set(kCheckable, true);
    r->set(kTristate, true);
    notify([&](TreeObserver& o) { o.rowChanged(row); });
    // Sent although the check value itself is unchanged, because the row now takes part in
    // checking.
    notify([&](TreeObserver& o) { o.checkChanged(row); });
}

// `order` gives, for each new place, the old position of the row that goes there: children A, B, C
// with order 2, 0, 1 become C, A, B. The caller must name every old position exactly once.
// Observers are not told from here.
void RecoveryTree::reorderChildren(RowId parent, const std::vector<int>& order)
{
    const Row* p = rowAt(parent);
    if (!p || p->children == kNoList)
        return;
    std::vector<RowId>& list = children_[p->children];
    if (order.size() != list.size())
        return;
    std::vector<RowId> sorted;
    sorted.reserve(list.size());
    for (int old : order) {
        // The new list is built aside, so an index out of range leaves the present order
        // untouched.
        if (old < 0 || size_t(old) >= list.size())
            return;
        sorted.push_back(list[size_t(old)]);
    }
    list.swap(sorted);
    for (size_t i = 0; i < list.size(); ++i)
        rows_[list[i].value()].position = uint32_t(i);
}

int RecoveryTree::childCount(RowId parent) const
{
    const Row* p = rowAt(parent);
    return p && p->children != kNoList ? int(children_[p->children].size()) : 0;
}

RowId RecoveryTree::childAt(RowId parent, int position) const
{
    const Row* p = rowAt(parent);
    if (!p || p->children == kNoList || position < 0)
        return RowId();
    const std::vector<RowId>& list = children_[p->children];
    return size_t(position) < list.size() ? list[size_t(position)] : RowId();
}

// A top-level row answers with the root; the root and unknown rows answer with an invalid id.
RowId RecoveryTree::parentOf(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? r->parent : RowId();
}

int RecoveryTree::positionOf(RowId row) const
{
    const Row* r = rowAt(row);
    return r && row != RowId::root() ? int(r->position) : -1;
}

RowId RecoveryTree::topLevelOf(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? r->top : RowId();
}

QString RecoveryTree::name(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? names_->text(r->nameAt, r->nameLength) : QString();
}

RowIcon RecoveryTree::icon(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? r->icon : RowIcon::None;
}

std::optional<uint32_t> RecoveryTree::recordNumber(RowId row) const
{
    const Row* r = rowAt(row);
    // A volume row keeps its volume index in the same field but lacks this flag, so that index is
    // never handed out as a record number.
    if (!r || !r->has(kHasRecord))
        return std::nullopt;
    return r->record;
}

std::optional<QString> RecoveryTree::linkName(RowId row) const
{
    const Row* r = rowAt(row);
    if (!r || !r->has(kHasLinkName))
        return std::nullopt;
    return linkNames_.value(row.value());
}

Listing RecoveryTree::listing(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? r->listing : Listing::Unset;
}

std::optional<uint64_t> RecoveryTree::size(RowId row) const
{
    const Row* r = rowAt(row);
    if (!r || !r->has(kHasSize))
        return std::nullopt;
    return r->size;
}

bool RecoveryTree::hasSizeCell(RowId row) const
{
    const Row* r = rowAt(row);
    return r && (r->has(kHasSize) || r->has(kEmptySizeCell));
}

std::optional<uint64_t> RecoveryTree::created(RowId row) const
{
    const Row* r = rowAt(row);
    if (!r || !r->has(kHasCreated))
        return std::nullopt;
    return r->created;
}

std::optional<uint64_t> RecoveryTree::lastAccess(RowId row) const
{
    const Row* r = rowAt(row);
    if (!r || !r->has(kHasLastAccess))
        return std::nullopt;
    return r->lastAccess;
}

VolumeGeometry RecoveryTree::geometryOf(RowId row) const
{
    const RowId top = topLevelOf(row);
    const Row* r = rowAt(top);
    if (!r || top == RowId::root())
        return {};
    // A top-level row that is not a volume gives the default geometry, though still with its
    // position.
    VolumeGeometry g = r->has(kVolume) ? volumes_[r->record].geometry : VolumeGeometry{};
    // Filled in at each call, not stored with the geometry, because removing or reordering
    // top-level rows changes it.
    g.volumeRow = int(r->position);
    return g;
}

bool RecoveryTree::inCollection(RowId row) const
{
    const VolumeCells* top = volume(topLevelOf(row));
    // False as well for an unknown row and for one whose top-level row is no volume row.
    return top && top->role != VolumeRole::Volume;
}

bool RecoveryTree::isCheckable(RowId row) const
{
    const Row* r = rowAt(row);
    return r && r->has(kCheckable);
}

bool RecoveryTree::isTristate(RowId row) const
{
    const Row* r = rowAt(row);
    return r && r->has(kTristate);
}

Qt::CheckState RecoveryTree::checkState(RowId row) const
{
    const Row* r = rowAt(row);
    return r ? Qt::CheckState(r->check) : Qt::Unchecked;
}

void RecoveryTree::setCheckState(RowId row, Qt::CheckState state)
{
    Row* r = rowAt(row);
    // An equal state ends here without a notification, so an observer that sets other rows in
    // answer to checkChanged does not go round again over rows already in that state.
    if (!r || row == RowId::root() || r->check == uint8_t(state))
        return;
    r->check = uint8_t(state);
    notify([&](TreeObserver& o) { o.rowChanged(row); });
    notify([&](TreeObserver& o) { o.checkChanged(row); });
}

} // namespace vexlo
