#pragma once

#include "disk/DiskReader.h"
#include "ntfs/MftReader.h"
#include "platform/MemoryDrive.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace vexlo::test {

inline void putU16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void putU32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline void putU64(QByteArray& b, int at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
inline QByteArray utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// $FILE_NAME content: parent, name length at 0x40, name space at 0x41, name.
inline QByteArray fileNameContent(uint32_t parent, const QString& name, uint8_t nameSpace = 1)
{
    QByteArray c(0x42, '\0');
    putU32(c, 0, parent);
    c[0x40] = char(name.size());
    c[0x41] = char(nameSpace);
    return c + utf16(name);
}

// An MFT record built attribute by attribute, in its true (fixed-up) form;
// disk() gives the bytes as NTFS stores them, with the check value at the end
// of each sector and the true bytes in the update sequence array.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t number, uint16_t flags = 1, int firstAttribute = 56)
        : bytes(1024, '\0'), next(firstAttribute)
    {
        bytes.replace(0, 4, "FILE");
        putU16(bytes, 4, 48);
        putU16(bytes, 6, 3);
        putU16(bytes, 20, uint16_t(firstAttribute));
        putU16(bytes, 22, flags);
        putU32(bytes, 44, number);
    }

    // A record of `size` bytes (4096 on volumes with 4096-byte sectors): its
    // update sequence has one entry per 512-byte stride, so the attributes
    // begin after it.
    static RecordBuilder ofSize(int size, uint32_t number)
    {
        const int sequenceEnd = 48 + 2 * (size / 512 + 1);
        RecordBuilder record(number, 1, (sequenceEnd + 7) & ~7);
        record.bytes.resize(size);
        putU16(record.bytes, 6, uint16_t(size / 512 + 1));
        return record;
    }

    // A resident attribute; returns its offset.
    int resident(uint32_t type, const QByteArray& content, int contentLengthField = -1)
    {
        const int length = (24 + content.size() + 7) & ~7;
        const int at = next;
        putU32(bytes, at, type);
        putU32(bytes, at + 4, uint32_t(length));
        putU32(bytes, at + 16, uint32_t(contentLengthField < 0 ? content.size() : contentLengthField));
        putU16(bytes, at + 20, 24);
        place(at + 24, content);
        next += length;
        return at;
    }

    // A non-resident attribute with the given run bytes and real size.
    int nonResident(uint32_t type, const QByteArray& runs, uint64_t realSize = 0)
    {
        const int length = (64 + runs.size() + 7) & ~7;
        const int at = next;
        putU32(bytes, at, type);
        putU32(bytes, at + 4, uint32_t(length));
        bytes[at + 8] = 1;
        putU16(bytes, at + 32, 64);
        putU64(bytes, at + 48, realSize);
        place(at + 64, runs);
        next += length;
        return at;
    }

    int fileName(uint32_t parent, const QString& name, uint8_t nameSpace = 1)
    {
        return resident(0x30, fileNameContent(parent, name, nameSpace));
    }
    int standardInformation() { return resident(0x10, QByteArray(48, '\0')); }
    void end()
    {
        if (next + 4 <= bytes.size())
            putU32(bytes, next, 0xFFFFFFFF);
    }

    // As stored: check value at 48 and at the end of every 512-byte stride
    // (510, 1022, ...); the true ends at 50, 52, ...
    QByteArray disk(uint16_t check = 0x0007) const
    {
        QByteArray d = bytes;
        putU16(d, 48, check);
        for (int end = 510, entry = 50; end < bytes.size(); end += 512, entry += 2) {
            d[entry] = bytes[end];
            d[entry + 1] = bytes[end + 1];
            putU16(d, end, check);
        }
        return d;
    }

    // As a record with the NTFS 3.0 header stores it (Windows 2000, Linux's
    // ntfs3): update sequence at 0x2A (check value, then the true ends at
    // 0x2C and 0x2E), no record number.
    QByteArray disk30(uint16_t check = 0x0007) const
    {
        QByteArray d = bytes;
        putU16(d, 4, 0x2A);
        putU16(d, 0x2A, check);
        d[0x2C] = bytes[510];
        d[0x2D] = bytes[511];
        d[0x2E] = bytes[1022];
        d[0x2F] = bytes[1023];
        putU16(d, 510, check);
        putU16(d, 1022, check);
        return d;
    }

    QByteArray bytes;
    int next;

private:
    void place(int at, const QByteArray& content)
    {
        for (int i = 0; i < content.size() && at + i < bytes.size(); ++i)
            bytes[at + i] = content[i];
    }
};

// A drive in memory holding records (and anything else) at chosen sectors,
// with an MftReader whose $MFT is one run of `records` records at sector 0.
class CraftedDrive {
public:
    explicit CraftedDrive(int sectors = 4096) : image(sectors * 512, '\0') {}

    void put(int64_t sector, const QByteArray& bytes) { image.replace(int(sector * 512), bytes.size(), bytes); }
    void putRecord(uint32_t number, const QByteArray& bytes) { put(2 * int64_t(number), bytes); }

    MftReader& reader(int64_t records = 64)
    {
        disk.setDriveHandle(std::make_shared<MemoryDrive>(image));
        mft = std::make_unique<MftReader>(disk);
        mft->MftRunList = {{0, 2 * int64_t(records)}};
        return *mft;
    }

    QByteArray image;
    DiskReader disk;
    std::unique_ptr<MftReader> mft;
};

} // namespace vexlo::test
