#pragma once

#include "platform/RawDrive.h"

#include <QByteArray>

namespace vexlo {

// A drive held in memory: for tests and fuzzers, which hand the engine a disk
// image without touching the file system.
class MemoryDrive : public RawDrive {
public:
    explicit MemoryDrive(QByteArray bytes) : bytes_(std::move(bytes)) {}

    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override;
    uint64_t sizeBytes() const override { return static_cast<uint64_t>(bytes_.size()); }

private:
    QByteArray bytes_;
};

} // namespace vexlo
