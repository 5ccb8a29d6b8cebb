// A scan record file through the loader of the record button: each line
// parsed (and written back), then the whole file loaded over a small volume
// held in an image file, with every folder of the rebuilt tree opened.
#include "fuzz/entries/FakeVolume.h"
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "engine/RecoverySession.h"
#include "records/ScanRecordFile.h"
#include "tree/TreeRows.h"

#include <QFile>

namespace vexlo::fuzz {

namespace {

constexpr size_t kMaxRecordFile = 256 * 1024;
constexpr int kMaxOpenings = 200;

// The volume the records point into: written once, read by every input.
QString volumeImage()
{
    static const QString path = [] {
        const QString file = scratchFolder(QStringLiteral("volume")) + QStringLiteral("/volume.img");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(SmallVolume(272, false).image);
        return file;
    }();
    return path;
}

} // namespace

void FuzzScanRecord(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes = inputBytes(data, size, kMaxRecordFile);
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const std::optional<RecordLine> parsed = ParseRecordLine(line);
        if (parsed)
            ParseRecordLine(FormatRecordLine(*parsed));
    }

    const QString image = volumeImage();
    const QString folder = scratchFolder(QStringLiteral("record"));
    const QString file = folder + QStringLiteral("/input.dscn");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return;
    }

    QuietUi ui;
    RecoverySession session(ui);
    const RecoveryTree& tree = session.tree();
    session.drives().setPaths({image});
    session.drives().refresh();
    ui.openFileAnswer = file;
    session.LoadScanRecord();

    // The first folders of the rebuilt tree, as a double-click opens them.
    int openings = 0;
    for (int r = 0; r < tree.topLevelCount() && openings < kMaxOpenings; ++r) {
        const RowId volume = tree.topLevel(r);
        for (int c = 0; c < tree.childCount(volume) && openings < kMaxOpenings; ++c) {
            const RowId child = tree.childAt(volume, c);
            if (tree.listing(child) == Listing::NotListed) {
                session.on_treeView_doubleClicked(child);
                ++openings;
            }
        }
    }
}

} // namespace vexlo::fuzz
