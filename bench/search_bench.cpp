// How long the lost-partition search takes, next to how long `cat` takes to
// read as many sectors from the same image, in one run.
//
//   search_bench [IMAGE]...
//
// Without arguments it makes a 12 GiB sparse disk without a partition table
// (the search then reads one backward window, the whole forward reach of
// 6391456 sectors, the probe and the strides) in a temporary folder. Each
// image given (such as build/fixtures/lost-wide.img) is searched as well.
// Every read goes through a counting drive, so the sectors `cat` reads are
// the ones the search read. Build it without sanitizers for true figures.

#include "bench/QuietUi.h"
#include "engine/RecoverySession.h"
#include "platform/FileDrive.h"
#include "scan/LostPartitionSearch.h"
#include "tree/RecoveryTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace vexlo;

namespace {

using bench::QuietUi;

class CountingDrive : public RawDrive {
public:
    explicit CountingDrive(RawDrivePtr inner) : inner_(std::move(inner)) {}
    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        ++reads;
        bytes += static_cast<int64_t>(length);
        return inner_->readAt(byteOffset, buffer, length);
    }
    uint64_t sizeBytes() const override { return inner_->sizeBytes(); }
    int64_t reads = 0;
    int64_t bytes = 0;

private:
    RawDrivePtr inner_;
};

struct SearchRun {
    double seconds = 0;
    int64_t reads = 0;
    int64_t bytes = 0;
    int rows = 0;
};

SearchRun timeSearch(const QString& image)
{
    QuietUi ui;
    RecoverySession session(ui);
    session.drives().setPaths({image});
    session.on_ReloadButton_released();
    session.tree().reset();
    auto counter = std::make_shared<CountingDrive>(FileDrive::open(image));
    session.reader().setDriveHandle(counter);

    LostPartitionSearch search({ui, session.reader(), session.mft(), session.treeBuilder(), session.tree(), session.drives(),
                                session.partitionList, session.diskList, session.volumesFrom});
    QElapsedTimer timer;
    timer.start();
    search.SearchLostPartitions(0);
    SearchRun run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.reads = counter->reads;
    run.bytes = counter->bytes;
    run.rows = session.tree().topLevelCount();
    return run;
}

// cat reading `bytes` bytes of the image (head stops it there).
double timeCat(const QString& image, int64_t bytes)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("cat \"$0\" | head -c \"$1\" > /dev/null"), image,
                       QString::number(bytes)});
    return timer.nsecsElapsed() / 1e9;
}

void report(const QString& image)
{
    // Warm both the same way: one search first, then the measured runs.
    timeSearch(image);
    SearchRun best;
    double bestCat = 1e30;
    for (int i = 0; i < 3; ++i) {
        const SearchRun run = timeSearch(image);
        if (i == 0 || run.seconds < best.seconds)
            best = run;
        bestCat = std::min(bestCat, timeCat(image, run.bytes));
    }
    std::printf("%s\n", QFile::encodeName(image).constData());
    std::printf("  search: %.3f s, %lld reads, %lld sectors (%.1f MiB), %d rows\n", best.seconds,
                static_cast<long long>(best.reads), static_cast<long long>(best.bytes / 512),
                best.bytes / 1048576.0, best.rows);
    std::printf("  cat of the same sectors: %.3f s\n", bestCat);
    std::printf("  ratio search / cat: %.1f\n", bestCat > 0 ? best.seconds / bestCat : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("VEXLO_MOUNTINFO", "/dev/null");

    QStringList images = app.arguments().mid(1);
    QTemporaryDir dir;
    if (images.isEmpty()) {
        const QString bare = dir.filePath(QStringLiteral("bare-12g.img"));
        QFile file(bare);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(int64_t(12) << 30)) {
            std::fprintf(stderr, "search_bench: cannot make %s\n", QFile::encodeName(bare).constData());
            return 1;
        }
        file.close();
        images << bare;
    }
    for (const QString& image : images)
        report(image);
    return 0;
}
