#include "disk/VolumeLabel.h"

#include "disk/LittleEndian.h"

#include <QSet>
#include <QTextCodec>

#include <cstring>

namespace vexlo {

namespace {

const int kSector = DiskReader::kSectorSize;
const int kDirEntry = 32;
// A root directory never needs more clusters than this; a damaged allocation
// table with a longer (or looping) chain ends the label search here.
const int kMaxChainClusters = 65536;

const QString& localDiskText()
{
    static const QString text = QStringLiteral("本地磁盘");
    return text;
}

// a + b × c as a sector number, false when it does not fit.
bool sectorAt(int64_t a, int64_t b, int64_t c, int64_t* out)
{
    int64_t product;
    return !__builtin_mul_overflow(b, c, &product) && !__builtin_add_overflow(a, product, out);
}

QString utf16Until(const uint8_t* p, int maxChars)
{
    QString text;
    for (int i = 0; i < maxChars; ++i) {
        const char16_t c = le16(p + 2 * i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// Where record 3 ($Volume) begins, in 512-byte sectors; false when the
// boot sector's numbers do not give a sector.
bool volumeRecordSector(int64_t startSector, const uint8_t* boot, int64_t* sector)
{
    // The volume's own sectors are 512 bytes, or 4096 on 4Kn drives.
    const int bytesPerSector = le16(boot + 11);
    const int64_t scale = bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096
        ? bytesPerSector / kSector
        : 1;
    // Clusters above 64 KiB write the byte as a negative power of two.
    const int64_t spc =
        scale * (boot[13] <= 0x80 ? boot[13] : 256 - boot[13] <= 30 ? int64_t(1) << (256 - boot[13]) : 0);
    // The record size: clusters when positive, 2^-n bytes when negative; 1024
    // (two sectors) unless it is a size a record can have.
    const int8_t recordField = int8_t(boot[0x40]);
    const int64_t recordBytes = recordField > 0 ? recordField * spc * kSector
        : recordField < 0 && recordField >= -12 ? int64_t(1) << -recordField
                                                 : 0;
    const int64_t recordSectors = recordBytes >= 512 && recordBytes <= 4096 ? recordBytes / kSector : 2;
    const int64_t mftCluster = le32(boot + 48);
    return sectorAt(startSector, mftCluster, spc, sector) && sectorAt(*sector, 3, recordSectors, sector);
}

QString ntfsLabel(const DiskReader& reader, int64_t startSector, const uint8_t* boot)
{
    int64_t mftSector;
    if (!volumeRecordSector(startSector, boot, &mftSector))
        return {};
    // The first half of record 3 ($Volume); it needs no update sequence.
    uint8_t record[kSector];
    reader.ReadSectorAt(mftSector, record);
    // A record with the NTFS 3.0 header (update sequence at 0x2A) has no
    // number field: it is record 3 by its place.
    const bool numbered = le16(record + 4) != 0x2A;
    if (std::memcmp(record, "FILE", 4) != 0 || (numbered && (record[44] != 3 || record[45] != 0)))
        return {};
    int offset = le16(record + 20);
    // The walk stays inside the 512 bytes read: an attribute header whose
    // type, length or content fields would lie outside them ends it.
    while (offset + 24 <= kSector) {
        const uint32_t type = le32(record + offset);
        if (type == 0xFFFFFFFF)
            return {};
        if (record[offset] == 0x60) {
            const int chars = record[offset + 16] / 2;
            const int nameOffset = offset + record[offset + 20];
            const int fits = nameOffset <= kSector ? (kSector - nameOffset) / 2 : 0;
            const int n = chars < fits ? chars : fits;
            const QString label = n > 0 ? utf16Until(record + nameOffset, n) : QString();
            return label.isEmpty() ? localDiskText() : label;
        }
        const int length = le16(record + offset + 4);
        if (length == 0)
            return {};
        offset += length;
    }
    return {};
}

QString exfatLabel(const DiskReader& reader, int64_t startSector, const uint8_t* boot)
{
    if (boot[109] > 25)
        return {};  // no exFAT cluster is larger than 32 MiB
    const int64_t spc = int64_t(1) << boot[109];
    const int64_t fatOffset = le32(boot + 80);
    const uint64_t fatEntries = uint64_t(le32(boot + 84)) * 128;
    const int64_t heapOffset = le32(boot + 88);
    uint32_t cluster = le32(boot + 96);

    QString label;
    QSet<uint32_t> visited;
    uint8_t sector[kSector];
    while (cluster >= 2 && !visited.contains(cluster) && visited.size() < kMaxChainClusters) {
        visited.insert(cluster);
        int64_t first;
        if (!sectorAt(startSector + heapOffset, int64_t(cluster) - 2, spc, &first))
            break;
        for (int64_t s = 0; s < spc; ++s) {
            reader.ReadSectorAt(first + s, sector);
            for (int e = 0; e < kSector; e += kDirEntry)
                if (sector[e] == 0x83)
                    label = utf16Until(sector + e + 2, 11);  // a later label entry wins
        }
        reader.ReadSectorAt(startSector + fatOffset + cluster / 128, sector);
        const uint32_t next = le32(sector + (cluster % 128) * 4);
        if (next < 5 || next >= fatEntries)
            break;
        cluster = next;
    }
    return label.isEmpty() ? localDiskText() : label;
}

// The first live entry with attribute exactly 0x08 in a directory sector: its
// name up to the first blank, decoded as GBK. Empty when the sector has none.
bool fatLabelInSector(const uint8_t* sector, QString* label)
{
    for (int e = 0; e < kSector; e += kDirEntry) {
        if (sector[e] == 0xE5 || sector[e + 11] != 0x08)
            continue;
        int length = 0;
        while (length < 11 && sector[e + length] != 0x20)
            ++length;
        static QTextCodec* gbk = QTextCodec::codecForName("GBK");
        const char* bytes = reinterpret_cast<const char*>(sector + e);
        *label = gbk ? gbk->toUnicode(bytes, length) : QString::fromLatin1(bytes, length);
        return true;
    }
    return false;
}

// FAT12/16 keep the root directory in a fixed area after the tables.
QString fat16Label(const DiskReader& reader, int64_t startSector, const uint8_t* boot)
{
    const int64_t reserved = le16(boot + 14);
    const int64_t fats = boot[16];
    const int64_t rootEntries = le16(boot + 17);
    const int64_t fatSize = le16(boot + 22);
    const int64_t rootSectors = (rootEntries * kDirEntry + kSector - 1) / kSector;
    const int64_t rootStart = startSector + reserved + fats * fatSize;
    uint8_t sector[kSector];
    QString label;
    for (int64_t s = 0; s < rootSectors; ++s) {
        reader.ReadSectorAt(rootStart + s, sector);
        if (fatLabelInSector(sector, &label))
            return label;
    }
    return {};
}

QString fat32Label(const DiskReader& reader, int64_t startSector, const uint8_t* boot)
{
    const int64_t spc = boot[13];
    const int64_t reserved = le16(boot + 14);
    const int64_t fats = boot[16];
    const int64_t fatSize = le32(boot + 36);
    uint32_t cluster = le32(boot + 44);
    const uint64_t fatEntries = uint64_t(fatSize) * 128;
    const int64_t dataStart = startSector + reserved + fats * fatSize;

    QSet<uint32_t> visited;
    uint8_t sector[kSector];
    QString label;
    while (!visited.contains(cluster) && visited.size() < kMaxChainClusters) {
        visited.insert(cluster);
        int64_t first;
        if (spc != 0 && sectorAt(dataStart, int64_t(cluster) - 2, spc, &first)) {
            for (int64_t s = 0; s < spc; ++s) {
                reader.ReadSectorAt(first + s, sector);
                if (fatLabelInSector(sector, &label))
                    return label;
            }
        }
        reader.ReadSectorAt(startSector + reserved + cluster / 128, sector);
        const uint32_t next = le32(sector + (cluster % 128) * 4);
        if (next <= 2 || next == 0x0FFFFFFF || next >= fatEntries)
            break;
        cluster = next;
    }
    return {};
}

} // namespace

QString ReadVolumeLabel(const DiskReader& reader, int64_t startSector)
{
    uint8_t boot[kSector];
    reader.ReadSectorAt(startSector, boot);
    if (boot[0] != 0xEB)
        return {};
    if (boot[1] == 0x52 && boot[2] == 0x90)
        return ntfsLabel(reader, startSector, boot);
    if (boot[1] == 0x76 && boot[2] == 0x90 && std::memcmp(boot + 3, "EXFAT", 5) == 0)
        return exfatLabel(reader, startSector, boot);
    if (boot[1] == 0x3C && boot[2] == 0x90 && le16(boot + 22) != 0)
        return fat16Label(reader, startSector, boot);
    if ((boot[1] == 0x3C || boot[1] == 0x58) && boot[2] == 0x90)
        return fat32Label(reader, startSector, boot);
    return {};
}

} // namespace vexlo
