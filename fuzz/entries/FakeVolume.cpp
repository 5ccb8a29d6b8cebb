/*
 * Builds NTFS records, index blocks and a whole disk image as byte arrays. RecordBytes appends
 * attributes at next, end() closes the list, and stored() then gives the on-disk copy, so the
 * calls have to come in that order. Index entries and $FILE_NAME attributes both take their
 * content from fileNameContent. SmallVolume derives its cluster layout from the record count and
 * writes each piece into image through putAt.
 */
#include "fuzz/entries/FakeVolume.h"

namespace vexlo::fuzz {

// Writes little-endian whatever the host's byte order: 0x1234 becomes 34 12. The array must
// already reach past the last byte written.
void putU16(QByteArray& b, int at, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU64(QByteArray& b, int at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

QByteArray fileNameContent(uint32_t parent, const QString& name, uint8_t nameSpace, uint64_t size)
{
    // The fixed part is 0x42 (66) bytes; the name follows directly after it.
    QByteArray c(0x42, '\0');
    putU32(c, 0, parent);
    putU16(c, 6, 1);                           // sequence number of the parent
    putU64(c, 8, 131000000000000000ULL);       // created: 2016
    putU64(c, 32, 131100000000000000ULL);      // last access
    putU64(c, 48, size);
    // The length counts UTF-16 units, not bytes, and has one byte, so a name can have at most 255
    // units.
    c[0x40] = char(name.size());
    c[0x41] = char(nameSpace);
    return c + utf16(name);
}

RecordBytes::RecordBytes(uint32_t number, uint16_t flags) : bytes(1024, '\0')
{
    bytes.replace(0, 4, "FILE");
    putU16(bytes, 4, 48);     // update sequence array
    // Three two-byte entries, the check value and one for each sector, fill bytes 48 to 53. The
    // first attribute then starts at 56, the next multiple of 8.
    putU16(bytes, 6, 3);
    putU16(bytes, 16, 1);     // sequence number
    putU16(bytes, 18, 1);     // hard links
    putU16(bytes, 20, uint16_t(next));
    putU16(bytes, 22, flags);
    putU32(bytes, 28, 1024);
    putU32(bytes, 44, number);
}

// Appends an attribute whose content lies in the record itself and returns its offset. When it
// does not fit, the result is -1 and the record is unchanged.
int RecordBytes::resident(uint32_t type, const QByteArray& content)
{
    // The 24-byte header plus content is rounded up to a multiple of 8: 1 byte of content gives
    // 32.
    const int length = (24 + content.size() + 7) & ~7;
    const int at = next;
    // The 8 extra bytes keep room for the end marker that end() writes.
    if (at + length + 8 > bytes.size())
        return -1;
    putU32(bytes, at, type);
    putU32(bytes, at + 4, uint32_t(length));
    putU32(bytes, at + 16, uint32_t(content.size()));
    putU16(bytes, at + 20, 24);
    bytes.replace(at + 24, content.size(), content);
    next += length;
    return at;
}

int RecordBytes::nonResident(uint32_t type, const QByteArray& runs, uint64_t realSize)
{
    // The extra 1 reserves a zero byte after the runs, so the run list is terminated even if the
    // caller passes no terminator. Four bytes of runs give a length of 72.
    const int length = (64 + runs.size() + 1 + 7) & ~7;
    const int at = next;
    if (at + length + 8 > bytes.size())
        return -1;
    putU32(bytes, at, type);
    putU32(bytes, at + 4, uint32_t(length));
    bytes[at + 8] = 1;
    putU16(bytes, at + 32, 64);
    // Rounded up to whole 4096-byte clusters: a real size of 6000 gives 8192 allocated.
    const uint64_t allocated = (realSize + 4095) & ~uint64_t(4095);
    putU64(bytes, at + 40, allocated);
    putU64(bytes, at + 48, realSize);
    putU64(bytes, at + 56, realSize);
    bytes.replace(at + 64, runs.size(), runs);
    next += length;
    return at;
}

int RecordBytes::fileName(uint32_t parent, const QString& name, uint64_t size)
{
    return resident(0x30, fileNameContent(parent, name, 1, size));
}

void RecordBytes::standardInformation()
{
    resident(0x10, QByteArray(48, '\0'));
}

int RecordBytes::indexRoot(uint32_t self, const IndexEntries& entries, bool large)
{
    QByteArray list;
    for (const auto& e : entries)
        list += indexEntry(e.first, self, e.second);
    list += lastIndexEntry();
    // 16 bytes of index root fields, then a 16-byte index header. The offsets and sizes in that
    // header count from its own start, so a first entry at 16 means byte 32 of the content.
    QByteArray content(32, '\0');
    putU32(content, 0, 0x30);
    putU32(content, 4, 1);
    putU32(content, 8, 4096);
    content[12] = 1;
    putU32(content, 16, 16);                               // first entry, from the header
    putU32(content, 20, uint32_t(16 + list.size()));       // bytes in use
    putU32(content, 24, uint32_t(16 + list.size()));
    content[28] = large ? 1 : 0;
    return resident(0x90, content + list);
}

void RecordBytes::end()
{
    // next does not move here, so an attribute added after end() would overwrite the marker.
    putU32(bytes, next, 0xFFFFFFFF);
    putU32(bytes, 24, uint32_t(next + 8));   // bytes in use
}

QByteArray RecordBytes::stored(uint16_t check) const
{
    // Works on a copy, so bytes keeps its true form. The true ends of the sectors, at 510 and
    // 1022, go to 50 and 52 before the check value replaces them.
    QByteArray d = bytes;
    putU16(d, 48, check);
    d[50] = bytes[510];
    d[51] = bytes[511];
    d[52] = bytes[1022];
    d[53] = bytes[1023];
    putU16(d, 510, check);
    putU16(d, 1022, check);
    return d;
}

QByteArray indexEntry(uint32_t record, uint32_t parent, const QString& name)
{
    const QByteArray key = fileNameContent(parent, name);
    // For "a.txt" the key has 66 + 10 = 76 bytes, and 16 + 76 = 92 is rounded up to 96. The key
    // length stored at 10 stays 76.
    const int length = (16 + key.size() + 7) & ~7;
    QByteArray e(length, '\0');
    putU32(e, 0, record);
    putU16(e, 6, 1);
    putU16(e, 8, uint16_t(length));
    putU16(e, 10, uint16_t(key.size()));
    e.replace(16, key.size(), key);
    return e;
}

QByteArray lastIndexEntry()
{
    QByteArray e(16, '\0');
    putU16(e, 8, 16);
    // Flag 2 marks the end of the list; this entry has no key and names no record.
    putU16(e, 12, 2);
    return e;
}

QByteArray indexBlock(uint32_t parent, const IndexEntries& entries, uint16_t check)
{
    QByteArray b(4096, '\0');
    b.replace(0, 4, "INDX");
    putU16(b, 4, 0x28);   // update sequence array: check value and 8 sector ends
    putU16(b, 6, 9);
    QByteArray list;
    for (const auto& e : entries)
        list += indexEntry(e.first, parent, e.second);
    list += lastIndexEntry();
    // The header and the update sequence array end below 0x40. The list has to fit in the 4032
    // bytes from there on, as its length is not checked.
    const int first = 0x40;
    b.replace(first, list.size(), list);
    // Counted from the index header at 24, so the first entry at 64 is stored as 40.
    putU32(b, 24, uint32_t(first - 24));
    // The walkers take the value at 28 as the end of the entries in the block.
    putU32(b, 28, uint32_t(first + list.size()));
    putU32(b, 32, 4096 - 24);
    // As stored: each sector ends with the check value, the true ends in the array.
    putU16(b, 0x28, check);
    // The true end must be saved before the check value overwrites it. Slot 0 of the array holds
    // the check value, so sector 0 goes to slot 1 at 0x2A and sector 7 to slot 8 at 0x38.
    for (int s = 0; s < 8; ++s) {
        b[0x28 + 2 * (s + 1)] = b[s * 512 + 510];
        b[0x28 + 2 * (s + 1) + 1] = b[s * 512 + 511];
        putU16(b, s * 512 + 510, check);
    }
    return b;
}

// Uses as few bytes as each number needs: 1 cluster at delta 200 gives 21 01 C8 00. No terminator
// is added; the caller appends the zero byte that ends a run list.
QByteArray runBytes(uint64_t clusters, int64_t delta)
{
    auto width = [](uint64_t v, bool isSigned) {
        int n = 1;
        while (n < 8) {
            if (!isSigned && (v >> (8 * n)) == 0)
                break;
            // The offset is signed, so the top bit of its last byte must match its sign. 200 needs
            // two bytes, because C8 alone would read as -56.
            if (isSigned) {
                const int64_t s = static_cast<int64_t>(v);
                const int64_t lo = -(int64_t(1) << (8 * n - 1));
                const int64_t hi = (int64_t(1) << (8 * n - 1)) - 1;
                if (s >= lo && s <= hi)
                    break;
            }
            ++n;
        }
        return n;
    };
    const int lengthBytes = width(clusters, false);
    const int offsetBytes = width(static_cast<uint64_t>(delta), true);
    QByteArray r(1 + lengthBytes + offsetBytes, '\0');
    // The low four bits give the size of the length, the high four the size of the offset.
    r[0] = char(lengthBytes | offsetBytes << 4);
    for (int i = 0; i < lengthBytes; ++i)
        r[1 + i] = char((clusters >> (8 * i)) & 0xFF);
    for (int i = 0; i < offsetBytes; ++i)
        r[1 + lengthBytes + i] = char((static_cast<uint64_t>(delta) >> (8 * i)) & 0xFF);
    return r;
}

namespace {

QByteArray bootSector(int64_t totalSectors, int64_t mftCluster)
{
    QByteArray s(512, '\0');
    s[0] = char(0xEB);
    s[1] = 0x52;
    s[2] = char(0x90);
    s.replace(3, 8, "NTFS    ");
    putU16(s, 11, 512);
    s[13] = SmallVolume::kSectorsPerCluster;
    s[21] = char(0xF8);
    // One less than the whole, because the last sector holds the copy of the boot sector.
    putU64(s, 40, uint64_t(totalSectors - 1));
    putU64(s, 48, uint64_t(mftCluster));
    putU64(s, 56, 2);
    // As a signed byte this is -10, which means records of 2^10 = 1024 bytes.
    s[64] = char(0xF6);
    s[68] = 1;
    s[510] = 0x55;
    s[511] = char(0xAA);
    return s;
}

// The data is stored inside the record, so it has to be small. In flags, bit 0 means in use and
// bit 1 means folder: 1 is a live file, 0 a deleted one, 3 a live folder, 2 a deleted one.
QByteArray fileRecord(uint32_t number, uint16_t flags, uint32_t parent, const QString& name, const QByteArray& data)
{
    RecordBytes r(number, flags);
    r.standardInformation();
    r.fileName(parent, name, uint64_t(data.size()));
    r.resident(0x80, data);
    r.end();
    return r.stored();
}

QByteArray folderRecord(uint32_t number, uint16_t flags, uint32_t parent, const QString& name,
                        const IndexEntries& entries)
{
    RecordBytes r(number, flags);
    r.standardInformation();
    r.fileName(parent, name);
    r.indexRoot(number, entries, false);
    r.end();
    return r.stored();
}

} // namespace

// Records up to 76 are written whatever the count, so records has to be at least 77 to keep them
// inside the $MFT.
SmallVolume::SmallVolume(int records, bool filler) : records_(records)
{
    const int64_t mftCluster = kMftSector / kSectorsPerCluster;
    // Four records fill a cluster, rounded up. For 128 records the $MFT takes 32 clusters from
    // cluster 8, dataCluster_ is 48, and the image has (48 + 24) * 8 = 576 sectors.
    const int64_t mftClusters = (int64_t(records) + 3) / 4;
    dataCluster_ = mftCluster + mftClusters + 8;
    const int64_t totalSectors = (dataCluster_ + 24) * kSectorsPerCluster;
    image = QByteArray(int(totalSectors * 512), '\0');
    putAt(0, bootSector(totalSectors, mftCluster));
    putAt(totalSectors - 1, bootSector(totalSectors, mftCluster));

    {   // $MFT: its own runs.
        RecordBytes r(0, 1);
        r.standardInformation();
        r.fileName(5, QStringLiteral("$MFT"));
        // The first run counts from cluster 0, so its delta is the absolute cluster number.
        r.nonResident(0x80, runBytes(uint64_t(mftClusters), mftCluster) + QByteArray(1, '\0'),
                      uint64_t(records) * 1024);
        r.end();
        putRecord(0, r.stored());
    }
    for (uint32_t n = 1; n < 5; ++n)
        putRecord(n, fileRecord(n, 1, 5, QStringLiteral("$Sys%1").arg(n), QByteArray()));

    {   // The root: two entries in its $INDEX_ROOT, the rest in one INDX block.
        RecordBytes r(5, 3);
        r.standardInformation();
        r.fileName(5, QStringLiteral("."));
        r.indexRoot(5, {{64, QStringLiteral("a.txt")}, {65, QStringLiteral("b.bin")}}, true);
        r.nonResident(0xA0, runBytes(1, dataCluster_) + QByteArray(1, '\0'), 4096);
        r.end();
        putRecord(5, r.stored());
        // From dataCluster_ on, the clusters are this block, the block of kFolder, then the two of
        // b.bin. A new structure needs a cluster after these.
        putAt(rootBlockSector(), indexBlock(5, {{kFolder, QStringLiteral("docs")},
                                                 {67, QStringLiteral("$RECYCLE.BIN")},
                                                 {76, QStringLiteral("pic.png")}}));
    }
    putRecord(64, fileRecord(64, 1, 5, QStringLiteral("a.txt"), "hello from a small volume\n"));
    {   // Two clusters of data on the disk.
        RecordBytes r(65, 1);
        r.standardInformation();
        r.fileName(5, QStringLiteral("b.bin"), 6000);
        r.nonResident(0x80, runBytes(2, dataCluster_ + 2) + QByteArray(1, '\0'), 6000);
        r.end();
        putRecord(65, r.stored());
        QByteArray data(8192, '\0');
        // The pattern fills both clusters, so the bytes past the file's size of 6000 are not
        // blank.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + 3);
        putAt(cluster(dataCluster_ + 2), data);
    }
    {   // A folder whose entries lie in an INDX block.
        RecordBytes r(kFolder, 3);
        r.standardInformation();
        r.fileName(5, QStringLiteral("docs"));
        r.indexRoot(kFolder, {{68, QStringLiteral("c.txt")}}, true);
        r.nonResident(0xA0, runBytes(1, dataCluster_ + 1) + QByteArray(1, '\0'), 4096);
        r.end();
        putRecord(kFolder, r.stored());
        putAt(folderBlockSector(), indexBlock(kFolder, {{69, QStringLiteral("d.txt")}}));
    }
    putRecord(67, folderRecord(67, 3, 5, QStringLiteral("$RECYCLE.BIN"),
                               {{70, QStringLiteral("$IAB12CD.txt")}, {71, QStringLiteral("$RAB12CD.txt")}}));
    putRecord(68, fileRecord(68, 1, kFolder, QStringLiteral("c.txt"), "c"));
    putRecord(69, fileRecord(69, 1, kFolder, QStringLiteral("d.txt"), "dd"));
    {   // "$I" version 2: the path of the recycled file.
        const QString path = QStringLiteral("C:\\Users\\me\\notes\\old.txt");
        QByteArray info(28, '\0');
        putU64(info, 0, 2);
        // The original size, 8, matches the content "recycled" of the "$R" file in record 71.
        putU64(info, 8, 8);
        putU64(info, 16, 131000000000000000ULL);
        // Counts UTF-16 units with the closing zero: 25 for the path plus 1.
        putU32(info, 24, uint32_t(path.size() + 1));
        info += utf16(path) + QByteArray(2, '\0');
        putRecord(70, fileRecord(70, 1, 67, QStringLiteral("$IAB12CD.txt"), info));
    }
    putRecord(71, fileRecord(71, 1, 67, QStringLiteral("$RAB12CD.txt"), "recycled"));
    // Deleted: a folder with a file, a file whose parent is a file, and a
    // deleted "$R" whose "$I" is deleted too.
    putRecord(72, folderRecord(72, 2, 5, QStringLiteral("olddir"), {}));
    putRecord(73, fileRecord(73, 0, 72, QStringLiteral("lost.txt"), "lost"));
    putRecord(74, fileRecord(74, 0, 64, QStringLiteral("orphan.txt"), "orphan"));
    putRecord(75, fileRecord(75, 0, 67, QStringLiteral("$RXY.txt"), "gone"));
    {   // A picture for the preview.
        const QByteArray png = QByteArray::fromHex(
            "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
            "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082");
        putRecord(76, fileRecord(76, 1, 5, QStringLiteral("pic.png"), png));
    }

    if (filler) {
        // Record 84 is a deleted file since 84 divides by 7, and 85 is a folder that lists 86.
        // Record 86 itself still names the root as its parent.
        for (int n = 80; n < records; ++n) {
            if (n % 5 == 0)
                putRecord(uint32_t(n), folderRecord(uint32_t(n), 3, 5, QStringLiteral("f%1").arg(n),
                                                    {{uint32_t(n + 1), QStringLiteral("r%1").arg(n + 1)}}));
            else
                putRecord(uint32_t(n), fileRecord(uint32_t(n), n % 7 == 0 ? 0 : 1, 5,
                                                  QStringLiteral("r%1.txt").arg(n), QByteArray(n % 13, 'x')));
        }
    }
}

void SmallVolume::putAt(int64_t sector, const QByteArray& bytes)
{
    const int64_t at = sector * 512;
    // A write that does not fit entirely is dropped, not cut, so image never changes size. The
    // check also comes before the cast to int.
    if (at < 0 || at + bytes.size() > image.size())
        return;
    image.replace(int(at), bytes.size(), bytes);
}

} // namespace vexlo::fuzz
