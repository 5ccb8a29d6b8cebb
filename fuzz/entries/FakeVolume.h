#pragma once

// Small NTFS structures built in code, for the fuzz targets that need a
// volume around the bytes they mutate: records with a few attributes, INDX
// blocks with entries, and a disk image that holds an $MFT of a fixed number
// of records. Only what the readers look at is filled in.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstdint>

namespace vexlo::fuzz {

void putU16(QByteArray& b, int at, uint16_t v);
void putU32(QByteArray& b, int at, uint32_t v);
void putU64(QByteArray& b, int at, uint64_t v);
QByteArray utf16(const QString& s);

// $FILE_NAME content: parent, the two times, the size at 48, name length and
// name space, the name.
QByteArray fileNameContent(uint32_t parent, const QString& name, uint8_t nameSpace = 1, uint64_t size = 0);

// Entries of an index: child record and its name.
using IndexEntries = QVector<QPair<uint32_t, QString>>;

// An MFT record built attribute by attribute in its true (fixed-up) form;
// stored() gives it as NTFS keeps it, with the check value at the end of both
// sectors and their true last bytes in the update sequence array.
class RecordBytes {
public:
    RecordBytes(uint32_t number, uint16_t flags);

    int resident(uint32_t type, const QByteArray& content);
    int nonResident(uint32_t type, const QByteArray& runs, uint64_t realSize);
    int fileName(uint32_t parent, const QString& name, uint64_t size = 0);
    void standardInformation();
    // An $INDEX_ROOT whose entries name `self` as their parent; `large`
    // marks an index that goes on in INDX blocks.
    int indexRoot(uint32_t self, const IndexEntries& entries, bool large);
    void end();

    QByteArray stored(uint16_t check = 0x0003) const;

    QByteArray bytes;
    int next = 56;
};

// One index entry for `record` with a key that names `parent`; the closing
// entry of a list.
QByteArray indexEntry(uint32_t record, uint32_t parent, const QString& name);
QByteArray lastIndexEntry();

// A 4096-byte INDX block of entries naming `parent`, as stored.
QByteArray indexBlock(uint32_t parent, const IndexEntries& entries, uint16_t check = 0x0005);

// The bytes of one data run: `clusters` long, `delta` clusters from the last.
QByteArray runBytes(uint64_t clusters, int64_t delta);

// A small, complete volume at partition start 0 with 4 KiB clusters: a boot
// sector, an $MFT (record 0) that describes itself, the root (5) with files
// in its $INDEX_ROOT and in one INDX block, a folder, a recycle bin with a
// "$I"/"$R" pair, a deleted folder with a file, a file whose folder is gone.
// With `filler`, every other record up to the end of the $MFT is a file or
// folder in the root, so any record number an index names can be read.
class SmallVolume {
public:
    static constexpr int kSectorsPerCluster = 8;
    static constexpr int64_t kMftSector = 64;

    SmallVolume(int records, bool filler);

    int records() const { return records_; }
    int64_t rootBlockSector() const { return cluster(dataCluster_); }
    int64_t folderBlockSector() const { return cluster(dataCluster_ + 1); }
    int64_t cluster(int64_t lcn) const { return lcn * kSectorsPerCluster; }
    // The record that lists its entries from the INDX block at folderBlockSector().
    static constexpr uint32_t kFolder = 66;

    void putAt(int64_t sector, const QByteArray& bytes);
    void putRecord(uint32_t number, const QByteArray& stored) { putAt(kMftSector + 2 * int64_t(number), stored); }

    QByteArray image;

private:
    int records_;
    int64_t dataCluster_;
};

} // namespace vexlo::fuzz
