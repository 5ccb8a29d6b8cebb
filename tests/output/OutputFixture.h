/*
 * Gives tests the expected contents of a fixture image and the means to compare them with what was
 * recovered. A manifest beside the image is parsed into lines, whose hashes can be checked against
 * sha256Of on an output file, while filesBelow lists what an output folder holds. Separately,
 * OpenedVolume goes from boot sector to decoded $MFT runs without a session.
 */
#pragma once

#include "disk/DiskReader.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftReader.h"
#include "platform/FileDrive.h"
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace vexlo::test {

// One line of an output-*.img.manifest (tests/fixtures/make-output.sh).
struct ManifestLine {
    QString kind;      // file, dir, name, recycled, label
    uint32_t record = 0;
    // Stays -1 for name lines, for lines of fewer than five fields and where the manifest has "-".
    qint64 size = -1;
    QString sha256;
    QString path;      // file and dir: the path on the volume; recycled: the former path
};

// An image whose manifest can't be opened gives an empty list, the same as an empty manifest.
inline QVector<ManifestLine> readManifest(const QString& image)
{
    QVector<ManifestLine> lines;
    QFile file(fixturePath(image) + QStringLiteral(".manifest"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // Also drops the empty piece that split leaves after the final newline.
        if (f.size() < 2)
            continue;
        ManifestLine line;
        line.kind = f[0];
        line.record = f[1].toUInt();
        if (f[0] == QLatin1String("name")) {
            // The name is hex of its UTF-8 bytes, so a tab or newline in it can't break the line
            // apart.
            line.path = QString::fromUtf8(QByteArray::fromHex(f.value(2).toLatin1()));
        } else if (f.size() >= 5) {
            line.size = f[2] == QLatin1String("-") ? -1 : f[2].toLongLong();
            line.sha256 = f[3];
            line.path = f[4];
        } else {
            line.path = f.value(1);
        }
        lines << line;
    }
    return lines;
}

inline QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    // Hex digits never equal "<missing>", so an absent file can't match a manifest hash.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// An output fixture opened the way a scan leaves it: the drive open, the
// $MFT runs of its one partition (at sector 2048) in MftRunList.
struct OpenedVolume {
    static constexpr int64_t kPartitionStart = 2048;
    DiskReader disk;
    // Must stay declared after disk, which its initializer uses.
    MftReader mft{disk};
    int sectorsPerCluster = 0;
    int64_t mftStartSector = 0;  // from the partition start

    bool open(const QString& image)
    {
        RawDrivePtr drive = FileDrive::open(fixturePath(image));
        if (!drive)
            return false;
        disk.setDriveHandle(drive);
        uint8_t boot[512];
        disk.ReadSectorAt(kPartitionStart, boot);
        if (!BootSector::IsNtfsBootSector(boot))
            return false;
        sectorsPerCluster = BootSector::sectorsPerCluster(boot);
        const int64_t mftAt = BootSector::mftSector(kPartitionStart, sectorsPerCluster, BootSector::mftCluster(boot));
        mftStartSector = mftAt - kPartitionStart;
        // Emptied first, so runs of an earlier open can't make the final check succeed.
        mft.MftRunList.clear();
        mft.DecodeDataRuns(kPartitionStart, mftAt, sectorsPerCluster);
        return !mft.MftRunList.isEmpty();
    }
};

// Every regular file below `root`, as relative paths.
inline QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDir dir(root);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : entries) {
        // A link to a folder is listed as an entry and not followed, so link cycles can't recurse
        // forever.
        if (info.isDir() && !info.isSymLink()) {
            // Each level prepends its folder: c.txt becomes b/c.txt, then a/b/c.txt. Empty folders
            // add nothing.
            for (const QString& sub : filesBelow(info.filePath()))
                files << info.fileName() + QLatin1Char('/') + sub;
        } else {
            files << info.fileName();
        }
    }
    return files;
}

} // namespace vexlo::test
