#pragma once

#include "RecordBuilder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace vexlo::test {

// An index entry: file reference, length, key length, flags, then the key (a
// $FILE_NAME content).
inline QByteArray indexEntry(uint32_t record, const QString& name, uint8_t nameSpace = 1, uint32_t parent = 5)
{
    const QByteArray key = fileNameContent(parent, name, nameSpace);
    QByteArray e(16, '\0');
    putU32(e, 0, record);
    const int length = (16 + key.size() + 7) & ~7;
    putU16(e, 8, uint16_t(length));
    putU16(e, 10, uint16_t(key.size()));
    return (e + key).leftJustified(length, '\0');
}
inline QByteArray lastEntry()
{
    QByteArray e(16, '\0');
    putU16(e, 8, 16);
    putU16(e, 12, 2);
    return e;
}

// A 4096-byte INDX block in its true form; disk() stores it the NTFS way.
class IndexBlockBuilder {
public:
    IndexBlockBuilder() : bytes(4096, '\0')
    {
        bytes.replace(0, 4, "INDX");
        putU16(bytes, 4, 40);  // update sequence array
        putU16(bytes, 6, 9);
        putU16(bytes, 24, 64 - 24);
    }
    void add(const QByteArray& entry)
    {
        bytes.replace(next, entry.size(), entry);
        next += entry.size();
        putU32(bytes, 28, uint32_t(next));  // end, taken from the block start
    }
    // Pads so that the next entry starts at `offset`, with a skipped filler entry.
    void padTo(int offset)
    {
        QByteArray pad = indexEntry(3, QStringLiteral("pad"), 2).leftJustified(offset - next, '\0');
        putU16(pad, 8, uint16_t(pad.size()));
        add(pad);
    }
    QByteArray disk(uint16_t check = 0x5A5A) const
    {
        QByteArray d = bytes;
        putU16(d, 40, check);
        for (int k = 0; k < 8; ++k) {
            d[42 + 2 * k] = bytes[510 + 512 * k];
            d[43 + 2 * k] = bytes[511 + 512 * k];
            putU16(d, 510 + 512 * k, check);
        }
        return d;
    }
    QByteArray bytes;
    int next = 64;
};

// $INDEX_ROOT content: a 16-byte root header, the node header, the entries.
inline QByteArray indexRoot(const QList<QByteArray>& entries)
{
    QByteArray all;
    for (const QByteArray& e : entries)
        all += e;
    QByteArray c(32, '\0');
    putU32(c, 0, 0x30);
    putU32(c, 8, 4096);
    putU32(c, 16, 16);                       // first entry, from 16
    putU32(c, 20, uint32_t(16 + all.size())); // bytes in use, from 16
    putU32(c, 24, uint32_t(16 + all.size()));
    return c + all;
}

} // namespace vexlo::test
