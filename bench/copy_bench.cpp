// Copy benchmark: the content writer copies the files of the benchmark image
// (contiguous and fragmented, about 300 MB), and in the same run The Sleuth
// Kit's icat extracts the same files and cat-like reading (head -c) moves the
// same number of bytes out of the image. Prints the throughputs and our
// ratios to both; the best of three rounds of each counts.
#include "bench/QuietUi.h"
#include "disk/DiskReader.h"
#include "ntfs/BootSector.h"
#include "ntfs/MftReader.h"
#include "output/ContentWriter.h"
#include "platform/FileDrive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vexlo;

namespace {

using bench::QuietUi;

// One line of the file list. The record number serves both our reader and icat, and the name is
// the output file name in both target folders.
struct BenchFile {
    uint32_t record;
    qint64 size;
    QString name;
};

// Counted in sectors, the unit that icat's -o option takes as well.
constexpr int64_t kPartitionStart = 2048;

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// Goes through the shell, so redirections in the command work. Zero means the command succeeded.
int run(const QString& command)
{
    return std::system(command.toLocal8Bit().constData());
}

// Single quotes keep the shell from splitting a path at blanks or expanding a $ in it.
QString quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: copy_bench IMAGE WORKDIR\n");
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);

    std::vector<BenchFile> files;
    // The list lies next to the image, as IMAGE.files: record number, size in bytes and name,
    // separated by tabs.
    QFile list(image + QStringLiteral(".files"));
    if (!list.open(QIODevice::ReadOnly))
        return 1;
    qint64 total = 0;
    // A line without exactly three fields is skipped, which also drops the empty piece after a
    // final newline. The sum of the sizes later sets how much head reads and the MB figure.
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3) {
            files.push_back({f[0].toUInt(), f[1].toLongLong(), QString::fromUtf8(f[2])});
            total += f[1].toLongLong();
        }
    }

    DiskReader disk;
    disk.setDriveHandle(FileDrive::open(image));
    MftReader mft(disk);
    // The boot sector gives the cluster size and the cluster where the MFT starts. Both are needed
    // to decode the MFT's data runs, which is done before any record is read by its number.
    uint8_t boot[512];
    disk.ReadSectorAt(kPartitionStart, boot);
    const int spc = BootSector::sectorsPerCluster(boot);
    mft.DecodeDataRuns(kPartitionStart, BootSector::mftSector(kPartitionStart, spc, BootSector::mftCluster(boot)), spc);
    QuietUi ui;
    qint64 bytesCopied = 0;
    int copiedMiB = 0;
    ContentWriter writer(mft, ui, bytesCopied, copiedMiB);

    // Everything starts from the page cache, for all three.
    run(QStringLiteral("cat %1 > /dev/null").arg(quoted(image)));

    const QString ours = work + QStringLiteral("/ours");
    const QString icat = work + QStringLiteral("/icat");
    // Larger than any real round, so the first round always replaces them.
    double bestOurs = 1e9, bestIcat = 1e9, bestCat = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Each round starts without the previous round's output, so all three create their files
        // anew.
        QDir(ours).removeRecursively();
        QDir(icat).removeRecursively();
        QDir().mkpath(ours);
        QDir().mkpath(icat);
        QFile::remove(work + QStringLiteral("/cat.out"));
        // Writes out what earlier rounds left dirty in the page cache, so that this work does not
        // fall into our timing.
        run(QStringLiteral("sync"));

        QElapsedTimer t;
        t.start();
        mft.readMode = MftReader::ReadMode::Copy;
        writer.setCopyRoot(ours);
        // The clock covers reading the record and finding its data attribute as well as writing
        // the content, since icat does this work too.
        for (const BenchFile& f : files) {
            Record record;
            if (!mft.readRecord(f.record, record))
                return 1;
            AttributeWalkRule rule;
            const AttributeWalkResult data = FindAttribute(record.view(), record.firstAttributeOffset(),
                                                           AttributeType::Data, rule);
            writer.writeFileData(record, data.offset, writer.fileTarget(ours + QLatin1Char('/'), f.name),
                                 kPartitionStart, record.sector, spc, f.name);
        }
        mft.readMode = MftReader::ReadMode::Listing;
        bestOurs = std::min(bestOurs, seconds(t));

        // icat's time includes starting a shell and a process for each file.
        t.restart();
        for (const BenchFile& f : files)
            run(QStringLiteral("icat -o %1 %2 %3 > %4")
                    .arg(kPartitionStart)
                    .arg(quoted(image))
                    .arg(f.record)
                    .arg(quoted(icat + QLatin1Char('/') + f.name)));
        bestIcat = std::min(bestIcat, seconds(t));

        t.restart();
        // Reads from the start of the image, not from where the files lie, so this is a plain
        // sequential read of the same length.
        run(QStringLiteral("head -c %1 %2 > %3").arg(total).arg(quoted(image), quoted(work + QStringLiteral("/cat.out"))));
        bestCat = std::min(bestCat, seconds(t));
    }
    if (writer.failedFiles != 0) {
        std::fprintf(stderr, "copy_bench: %d files failed\n", writer.failedFiles);
        return 1;
    }
    // Compares the output of the last round, the only one still on disk, and does so after all
    // timing. cmp gives nonzero for a missing file as well as for different bytes.
    for (const BenchFile& f : files) {
        const QString a = ours + QLatin1Char('/') + f.name, b = icat + QLatin1Char('/') + f.name;
        if (run(QStringLiteral("cmp -s %1 %2").arg(quoted(a), quoted(b))) != 0) {
            std::fprintf(stderr, "copy_bench: %s differs from icat's\n", qPrintable(f.name));
            return 1;
        }
    }
    // Decimal megabytes: 300000000 bytes count as 300.0 MB.
    const double mb = total / 1e6;
    std::printf("copy_bench: %zu files, %.1f MB (best of 3 rounds)\n", files.size(), mb);
    std::printf("  vexlo writer  %8.1f MB/s  (%.3f s)\n", mb / bestOurs, bestOurs);
    std::printf("  icat          %8.1f MB/s  (%.3f s)\n", mb / bestIcat, bestIcat);
    std::printf("  cat (head -c) %8.1f MB/s  (%.3f s)\n", mb / bestCat, bestCat);
    // The other tool's time divided by ours, so above 1 we are faster: 0.18 s for cat and 0.20 s
    // for us give 0.90.
    std::printf("  ratio to icat %.2f, ratio to cat %.2f (goal: at least 0.90 of cat)\n", bestIcat / bestOurs,
                bestCat / bestOurs);
    // Reached only when all files matched; after a failure the output stays in WORKDIR.
    QDir(ours).removeRecursively();
    QDir(icat).removeRecursively();
    QFile::remove(work + QStringLiteral("/cat.out"));
    return 0;
}
