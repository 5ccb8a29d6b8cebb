#pragma once

#include "platform/FileDrive.h"

#include <QByteArray>
#include <QMap>

#include <cstring>

namespace vexlo::test {

// A real image with a few bytes changed in memory: damaged disks made from
// images that real tools built, without touching the image file.
class PatchedDrive : public RawDrive {
public:
    explicit PatchedDrive(RawDrivePtr base) : base_(std::move(base)) {}

    void patch(int64_t offset, const QByteArray& bytes)
    {
        for (int i = 0; i < bytes.size(); ++i)
            patches_[offset + i] = uint8_t(bytes[i]);
    }
    void patch32(int64_t offset, uint32_t value)
    {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xFF);
        patch(offset, bytes);
    }

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        const size_t n = base_->readAt(byteOffset, buffer, length);
        auto* out = static_cast<uint8_t*>(buffer);
        for (auto it = patches_.lowerBound(byteOffset); it != patches_.end() && it.key() < byteOffset + int64_t(n); ++it)
            out[it.key() - byteOffset] = it.value();
        return n;
    }
    uint64_t sizeBytes() const override { return base_->sizeBytes(); }

private:
    RawDrivePtr base_;
    QMap<int64_t, uint8_t> patches_;
};

} // namespace vexlo::test
