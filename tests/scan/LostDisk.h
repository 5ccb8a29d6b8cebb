/*
 * Sets up a disk image as the only drive of a recovery session and gives tests short ways to
 * compare what a search finds with what the image holds. The constructor loads the drive list,
 * then puts a counting wrapper under the session's reader and parses the sidecar. Searches built
 * by search() work on that one session, so their finds stay in its ScannedVolumes and tree, where
 * the accessors read them.
 */
#pragma once

// A session on one of the lost-partition images of make-lost.sh, with the
// drive wrapped in a counter of reads, and the image's layout sidecar.

#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include "engine/RecoverySession.h"
#include "platform/FileDrive.h"
#include "scan/LostPartitionSearch.h"
#include "tree/RecoveryTree.h"
#include "support/TreeItem.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vexlo::test {

// Counts every read that reaches the drive and remembers the lowest offset.
class CountingDrive : public RawDrive {
public:
    explicit CountingDrive(RawDrivePtr inner) : inner_(std::move(inner)) {}
    size_t readAt(int64_t byteOffset, void* buffer, size_t length) override
    {
        // Counted before the inner read, so a failed or short read counts too.
        ++reads;
        lowest = std::min(lowest, byteOffset);
        return inner_->readAt(byteOffset, buffer, length);
    }
    uint64_t sizeBytes() const override { return inner_->sizeBytes(); }

    int64_t reads = 0;
    // Starts at the maximum so that the first read sets it; it stays there if nothing is read.
    int64_t lowest = INT64_MAX;

private:
    RawDrivePtr inner_;
};

// One line of IMAGE.layout: known|lost|empty START SECTORS LABEL.
struct LayoutVolume {
    QString state;
    int64_t start = 0;
    int64_t sectors = 0;
    QString label;
};

inline QVector<LayoutVolume> readLayout(const QString& image)
{
    QVector<LayoutVolume> volumes;
    QFile file(image + QStringLiteral(".layout"));
    // An image without a sidecar gives an empty layout, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return volumes;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(QLatin1Char('\t'));
        // Lines without exactly four tab-separated fields are skipped; a number that doesn't parse
        // becomes 0.
        if (f.size() == 4)
            volumes.append({f[0], f[1].toLongLong(), f[2].toLongLong(), f[3]});
    }
    return volumes;
}

inline LayoutVolume layoutVolume(const QVector<LayoutVolume>& layout, const QString& label)
{
    for (const LayoutVolume& v : layout)
        if (v.label == label)
            return v;
    // An unknown label yields start 0, which is also a real sector, so a misspelt label goes
    // unreported.
    return {};
}

class LostDisk {
public:
    explicit LostDisk(const QString& image) : image_(image)
    {
        session.drives().setPaths({image});
        session.on_ReloadButton_released();
        model.tree().reset();
        // Installed after the reload, so reads and lowest start fresh for the search itself.
        counter = std::make_shared<CountingDrive>(FileDrive::open(image));
        session.reader().setDriveHandle(counter);
        layout = readLayout(image);
    }

    LostPartitionSearch search()
    {
        return LostPartitionSearch({ui, session.reader(), session.mft(), session.treeBuilder(), model.tree(),
                                    session.drives(), session.partitionList, session.diskList,
                                    session.volumesFrom});
    }

    // Starts of ScannedVolumes in their order.
    QVector<int64_t> scannedStarts()
    {
        QVector<int64_t> starts;
        for (const ScannedVolume& v : session.mft().ScannedVolumes)
            starts << v.partitionStartSector;
        return starts;
    }

    int64_t start(const QString& label) const { return layoutVolume(layout, label).start; }

    // Captions of the top-level rows.
    QStringList captions() const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.item(r, 0)->text();
        return out;
    }

    // Names of the rows directly under top-level row r, sorted.
    QStringList children(int r) const
    {
        QStringList out;
        // A row that doesn't exist gives an empty list.
        TreeItem row = model.item(r, 0);
        for (int c = 0; row && c < row->rowCount(); ++c)
            out << row->child(c, 0)->text();
        out.sort();
        return out;
    }

    QString cell(int r, TreeColumn column) const
    {
        TreeItem item = model.item(r, col(column));
        return item ? item->text() : QString();
    }

    RecordingUi ui;
    // Members initialise in declaration order: session needs ui, and model needs session's tree.
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    std::shared_ptr<CountingDrive> counter;
    QVector<LayoutVolume> layout;

private:
    QString image_;
};

} // namespace vexlo::test
