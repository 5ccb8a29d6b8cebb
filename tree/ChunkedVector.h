#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vexlo {

// A vector that grows by whole chunks and never moves what it holds: a
// table of a million entries grows without copying itself (which would
// hold the event loop for hundreds of milliseconds) and without needing
// room for twice itself at the moment it grows.
template <typename T, size_t kChunkBits = 16>
class ChunkedVector {
public:
    static constexpr size_t kChunk = size_t(1) << kChunkBits;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(T value)
    {
        reserveFor(size_ + 1);
        (*this)[size_] = std::move(value);
        ++size_;
    }
    // Grows to `n` entries of T{} (never shrinks).
    void growTo(size_t n)
    {
        reserveFor(n);
        if (n > size_)
            size_ = n;
    }
    void pop_back()
    {
        if (size_ > 0)
            (*this)[--size_] = T{};
    }
    void clear()
    {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

private:
    void reserveFor(size_t n)
    {
        while (chunks_.size() * kChunk < n)
            chunks_.push_back(std::make_unique<T[]>(kChunk));
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

} // namespace vexlo
