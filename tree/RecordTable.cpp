#include "tree/RecordTable.h"

#include <algorithm>

namespace vexlo {

namespace {
// The vector may run ahead of the entries stored by this much and by as many
// again as are stored: a volume's records fill it in order, a number far
// beyond them does not.
constexpr int64_t kDenseSlack = 65536;

const RecordInfo& initialEntry()
{
    static const RecordInfo initial;
    return initial;
}
} // namespace

const RecordInfo& PerRecordTable::at(uint32_t number) const
{
    if (number < dense_.size())
        return dense_[number];
    const auto found = far_.constFind(number);
    return found == far_.constEnd() ? initialEntry() : *found;
}

RecordInfo& PerRecordTable::operator[](uint32_t number)
{
    if (number >= dense_.size() && int64_t(number) < 2 * stored_ + kDenseSlack)
        growDenseTo(number);
    if (number < dense_.size()) {
        if (!touched_[number]) {
            touched_[number] = true;
            ++stored_;
            end_ = std::max(end_, int64_t(number) + 1);
        }
        return dense_[number];
    }
    const auto found = far_.find(number);
    if (found != far_.end())
        return *found;
    ++stored_;
    end_ = std::max(end_, int64_t(number) + 1);
    return far_[number];
}

void PerRecordTable::growDenseTo(uint32_t number)
{
    // Chunks grow without moving entries: no doubling needed, a chunk at a time.
    const size_t chunk = ChunkedVector<RecordInfo>::kChunk;
    const size_t size = std::min<size_t>((size_t(number) / chunk + 1) * chunk, size_t(UINT32_MAX));
    dense_.growTo(size);
    touched_.resize(size);
    // Entries the vector now covers leave the hash.
    for (auto it = far_.begin(); it != far_.end();) {
        if (it.key() < dense_.size()) {
            dense_[it.key()] = std::move(it.value());
            touched_[it.key()] = true;
            it = far_.erase(it);
        } else {
            ++it;
        }
    }
}

int64_t PerRecordTable::size() const
{
    return end_;
}

void PerRecordTable::clear()
{
    dense_.clear();
    std::vector<bool>().swap(touched_);
    far_.clear();
    stored_ = 0;
    end_ = 0;
}

std::vector<uint32_t> PerRecordTable::numbers() const
{
    std::vector<uint32_t> numbers;
    numbers.reserve(dense_.size() + size_t(far_.size()));
    for (uint32_t n = 0; n < dense_.size(); ++n)
        if (touched_[n])
            numbers.push_back(n);
    std::vector<uint32_t> far(far_.keyBegin(), far_.keyEnd());
    std::sort(far.begin(), far.end());
    numbers.insert(numbers.end(), far.begin(), far.end());
    return numbers;
}

} // namespace vexlo
