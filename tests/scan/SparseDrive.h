#pragma once

#include "platform/RawDrive.h"

#include <QByteArray>
#include <QMap>

#include <algorithm>
#include <cstring>

namespace vexlo::test {

// A large drive in memory that holds only the pieces put into it: zeros
// everywhere else. For $MFT searches over gigabytes without a file.
class SparseDrive : public RawDrive {
public:
    explicit SparseDrive(uint64_t sizeBytes) : size_(sizeBytes) {}

    void put(int64_t sector, const QByteArray& bytes) { pieces_[sector * 512] = bytes; }

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        std::memset(buffer, 0, length);
        if (byteOffset < 0 || uint64_t(byteOffset) >= size_)
            return 0;
        const int64_t end = byteOffset + int64_t(length);
        // Pieces are small; look from the last one that starts before the end.
        for (auto it = pieces_.lowerBound(end); it != pieces_.begin();) {
            --it;
            const int64_t start = it.key();
            const int64_t stop = start + it.value().size();
            if (stop <= byteOffset) {
                if (byteOffset - start > 1024 * 1024)
                    break;
                continue;
            }
            const int64_t from = std::max(start, byteOffset);
            const int64_t to = std::min(stop, end);
            std::memcpy(static_cast<char*>(buffer) + (from - byteOffset), it.value().constData() + (from - start),
                        size_t(to - from));
        }
        return size_t(std::min<uint64_t>(length, size_ - uint64_t(byteOffset)));
    }
    uint64_t sizeBytes() const override { return size_; }

private:
    uint64_t size_;
    QMap<int64_t, QByteArray> pieces_;
};

} // namespace vexlo::test
