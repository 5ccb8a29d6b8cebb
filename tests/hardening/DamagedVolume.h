#pragma once

// A fixture disk image held in memory with the damage a soak run gives it,
// written back as a sparse file. Every kind of damage is drawn from a seeded
// generator, so a run can be repeated byte for byte.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <random>

namespace vexlo::test {

class DamagedVolume {
public:
    // Loads the image and finds the NTFS volume of its first partition
    // (MBR entry 0): its start, cluster size and the $MFT's runs.
    bool load(const QString& imagePath);
    bool save(const QString& path) const;

    // Random bytes flipped: in $MFT records, in INDX blocks, in the boot sector.
    void flipMftBytes(std::mt19937& rng, int count);
    void flipIndexBytes(std::mt19937& rng, int count);
    void flipBootBytes(std::mt19937& rng, int count);
    // The first run of some $DATA and $INDEX_ALLOCATION attributes moved past
    // the end of the disk; the real size of some files made enormous.
    void runsPastTheEnd(std::mt19937& rng, int count);
    void enormousSizes(std::mt19937& rng, int count);
    // Two folders that name each other as parent (and are deleted, so the
    // sweep rebuilds their chain), a file that is its own parent, and a
    // folder whose index names the folder itself in every entry.
    void parentLoops();
    // Names of files turned into "/" and ".." components, in their records
    // and in the index entries that name them (same length, so nothing moves).
    void hostileNames(int count);
    // The former paths of the "$I" files of the recycle bin given "..\" parts.
    void hostileRecyclePaths();

    // Record 0's $DATA made to claim `records` records, in runs of 2^30 that
    // all start at the $MFT's first cluster, its sizes to match: far more
    // than the drive holds.
    bool claimRecords(uint64_t records);
    // A run of `clusters` clusters far past the end of the disk appended to
    // record 0's $DATA, its sizes grown to match: the tail of the $MFT lies
    // on no sector of the drive, as on a disk cut short.
    bool mftRunPastTheEnd(int64_t clusters);
    // In every folder whose index root lists a folder "a" and an entry "b",
    // the entry "b" made to name the folder "a" too; with sameName also
    // called "a", so the two entries are alike.
    int nameChildTwice(bool sameName);
    // The $INDEX_ALLOCATION runs of the folder called `folder` repeated
    // `times` times, so they name every INDX block `times` times.
    bool repeatIndexRuns(const QString& folder, int times);
    // The disk made `bytes` long (sparse) when saved.
    void growTo(int64_t bytes) { apparentSize_ = bytes; }

    int recordCount() const { return records_; }
    int changes() const { return changes_; }

private:
    int64_t recordOffset(uint32_t n) const;     // byte offset in the image; -1 outside the $MFT
    QByteArray readRecord(uint32_t n) const;    // fixed up; empty when not "FILE"
    void writeRecord(uint32_t n, QByteArray fixedUp);
    QVector<uint32_t> recordsWhere(bool (*test)(const QByteArray&)) const;
    QVector<int64_t> indexBlockOffsets() const;
    void replaceName(const QString& from, const QString& to);
    void flip(int at, int mask);

    // Replaces the run list of the non-resident attribute at `attribute` of
    // a fixed-up record, moving the attributes after it; false when the
    // record has no room.
    static bool replaceRuns(QByteArray& record, int attribute, const QByteArray& runs);

    QByteArray image_;
    int64_t apparentSize_ = 0;
    int64_t start_ = 0;             // partition start, bytes
    int spc_ = 8;
    int64_t clusterBytes_ = 4096;
    QVector<QPair<int64_t, int64_t>> mftRuns_;  // byte offset, records
    int records_ = 0;
    int changes_ = 0;
};

} // namespace vexlo::test
