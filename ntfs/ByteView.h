#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace vexlo {

// The one way the NTFS readers look into a buffer read from a disk. Every
// offset and length in a record, an index block or a run list comes from the
// disk itself, so a field is read only when offset + width lies inside the
// buffer; otherwise the read gives 0 (or reports failure through fits()), and
// the walk that asked ends with its own neutral result. Offsets are signed
// 64-bit so that sums of damaged 16- and 32-bit fields can never wrap.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}

    const uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }

    // True when the `width` bytes at `offset` all lie inside the buffer.
    bool fits(int64_t offset, int64_t width) const
    {
        return offset >= 0 && width >= 0 && offset <= size_ && width <= size_ - offset;
    }

    uint8_t u8(int64_t offset) const { return static_cast<uint8_t>(unsignedAt(offset, 1)); }
    uint16_t u16(int64_t offset) const { return static_cast<uint16_t>(unsignedAt(offset, 2)); }
    uint32_t u32(int64_t offset) const { return static_cast<uint32_t>(unsignedAt(offset, 4)); }
    uint64_t u48(int64_t offset) const { return unsignedAt(offset, 6); }
    uint64_t u64(int64_t offset) const { return unsignedAt(offset, 8); }
    int32_t i32(int64_t offset) const { return static_cast<int32_t>(u32(offset)); }

    // Little-endian unsigned value of 1 to 8 bytes; 0 when it does not fit.
    uint64_t unsignedAt(int64_t offset, int width) const
    {
        if (width < 1 || width > 8 || !fits(offset, width))
            return 0;
        uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | data_[offset + i];
        return value;
    }

    // Little-endian two's-complement value of 1 to 8 bytes (0x80 alone is
    // -128); 0 when it does not fit.
    int64_t signedAt(int64_t offset, int width) const
    {
        const uint64_t raw = unsignedAt(offset, width);
        if (width < 8 && width >= 1 && (raw >> (8 * width - 1)) & 1)
            return static_cast<int64_t>(raw | (~uint64_t(0) << (8 * width)));
        return static_cast<int64_t>(raw);
    }

    // A name of `count` UTF-16 characters at `offset`, as NTFS names are
    // taken throughout: only characters wholly inside the buffer are read;
    // the first character is always kept (so a count of 0 or 1 gives one
    // character), and the name ends at the first 0 character from index 1.
    // Empty only when not even the first character lies inside.
    QString name(int64_t offset, int64_t count) const;

    // The same without the first-character rule: at most `count` characters,
    // cut to the buffer, ending at the first 0 character (index 0 included).
    QString utf16(int64_t offset, int64_t count) const;

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};

} // namespace vexlo
