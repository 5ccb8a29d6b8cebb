#pragma once

// A scanned partition for the listing tests: a disk image made by
// tests/fixtures/make-volumes.sh (an MBR disk, the NTFS partition at sector
// 2048), the readers and the tree builder over it, and the tree its root
// listing gives. Bytes can be changed in memory (PatchedDrive) to make the
// damaged cases that no tool makes.
#include "disk/PatchedDrive.h"
#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include "disk/DiskReader.h"
#include "ntfs/BootSector.h"
#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "platform/FileDrive.h"
#include "tree/RecordTable.h"
#include "tree/TreeBuilder.h"
#include "tree/RecoveryTree.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace vexlo::test {

using Walk = TreeBuilder::Walk;
using ListInto = TreeBuilder::ListInto;
using AppendRow = TreeBuilder::AppendRow;

class ListedVolume {
public:
    int64_t kPartitionStart = 2048;

    // False when the image is missing (the test then skips).
    bool open(const QString& image, int64_t partitionStart = 2048)
    {
        kPartitionStart = partitionStart;
        imagePath = fixturePath(image);
        RawDrivePtr file = FileDrive::open(imagePath);
        if (!file)
            return false;
        drive = std::make_shared<PatchedDrive>(file);
        disk.setDriveHandle(drive);
        uint8_t boot[512];
        disk.ReadSectorAt(kPartitionStart, boot);
        if (!IsNtfsBootSector(boot))
            return false;
        spc = BootSector::sectorsPerCluster(boot);
        mftStart = BootSector::mftOffsetSectors(spc, BootSector::mftCluster(boot));
        mft.DecodeDataRuns(kPartitionStart, kPartitionStart + mftStart, spc);
        model->tree().reset();
        return !mft.MftRunList.isEmpty();
    }

    // The volume as the builder reads it (the $MFT start as the boot sector
    // gives it, relative to the partition).
    VolumeLocation location() const { return {kPartitionStart, mftStart, spc}; }
    // ... and as the scan hands it to the sweep: the $MFT start on the drive.
    VolumeLocation sweepLocation() const { return {kPartitionStart, kPartitionStart + mftStart, spc}; }

    // What the scan does after the volume row: lists record 5 under it.
    TreeItem scanRoot()
    {
        VolumeCells cells;
        cells.caption = QStringLiteral("D:");
        cells.fileSystem = TreeText::FileSystemNtfs;
        cells.partitionStartSector = kPartitionStart;
        cells.mftStartSector = QString::number(mftStart);
        cells.sectorsPerCluster = QString::number(spc);
        cells.scanKind = ScanKind::Deleted;
        volume = model->itemOf(model->tree().appendVolume(cells));
        QString path;
        builder.ExpandRecord(volume, location(), 5, Walk::OneLevel, ListInto::NewRow, path, 0);
        return volume;
    }

    // What a double-click on a directory row does: "Y", then list it once.
    void openRow(TreeItem row, bool ticked = false)
    {
        if (IsListed(row->index()))
            return;
        model->tree().setListing(row, Listing::Listed);
        builder.newRowTick = ticked ? TreeBuilder::NewRowTick::Ticked : TreeBuilder::NewRowTick::Unticked;
        QString path;
        builder.ExpandRecord(row, location(), RecordNumberOf(row->index()), Walk::OneLevel, ListInto::OpenedRow, path, 0);
        builder.newRowTick = TreeBuilder::NewRowTick::Unticked;
    }

    // Opens every directory row still "N", until none is left.
    void openAll()
    {
        for (bool again = true; again;) {
            again = false;
            forEachRow([&](TreeItem row) {
                if (!again && CellText(row->index(), TreeColumn::ReadState) == TreeText::NotListed) {
                    openRow(row);
                    again = true;
                }
            });
        }
    }

    template <class F>
    void forEachRow(F f, TreeItem under = nullptr)
    {
        TreeItem parent = under ? under : model->invisibleRootItem();
        for (int r = 0; r < parent->rowCount(); ++r) {
            TreeItem item = parent->child(r, 0);
            f(item);
            forEachRow(f, item);
        }
    }

    // The child row of `parent` called `name` (the first one), or null.
    static TreeItem child(TreeItem parent, const QString& name)
    {
        for (int r = 0; parent && r < parent->rowCount(); ++r)
            if (parent->child(r, 0)->text() == name)
                return parent->child(r, 0);
        return nullptr;
    }
    TreeItem at(const QString& path)
    {
        TreeItem item = volume;
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            item = child(item, part);
        return item;
    }

    static QStringList childNames(TreeItem parent)
    {
        QStringList names;
        for (int r = 0; parent && r < parent->rowCount(); ++r)
            names << parent->child(r, 0)->text();
        return names;
    }

    // The tree below the volume row, one line per row, parents first:
    // PATH<TAB>record<TAB>size<TAB>readState.
    QStringList dump(TreeItem under = nullptr, const QString& prefix = QString())
    {
        QStringList lines;
        TreeItem parent = under ? under : volume;
        for (int r = 0; r < parent->rowCount(); ++r) {
            TreeItem item = parent->child(r, 0);
            const QString path = prefix + QLatin1Char('/') + item->text();
            lines << path + QLatin1Char('\t') + CellText(item->index(), TreeColumn::RecordNumber) + QLatin1Char('\t')
                    + CellText(item->index(), TreeColumn::Size) + QLatin1Char('\t')
                    + CellText(item->index(), TreeColumn::ReadState);
            lines << dump(item, path);
        }
        return lines;
    }

    // The absolute byte offset of byte `offset` of record N.
    int64_t recordByte(uint32_t N, int64_t offset) const { return *mft.LocateRecord(N) * 512 + offset; }

    // Replaces record N on the (in-memory) drive by `record`, fixed up as
    // readRecord gives it: the update sequence is put back first.
    void writeRecord(uint32_t N, const Record& record)
    {
        QByteArray raw(reinterpret_cast<const char*>(record.bytes), record.size);
        raw[50] = raw[510];
        raw[51] = raw[511];
        raw[52] = raw[1022];
        raw[53] = raw[1023];
        raw[510] = raw[1022] = raw[48];
        raw[511] = raw[1023] = raw[49];
        drive->patch(recordByte(N, 0), raw);
    }
    Record readRecord(uint32_t N) const
    {
        Record record;
        mft.readRecord(N, record);
        return record;
    }

    // The offset in record N (fixed up) of the first UTF-16 copy of `text`; -1 when absent.
    int64_t findInRecord(uint32_t N, const QString& text) const
    {
        Record record;
        if (!mft.readRecord(N, record))
            return -1;
        const QByteArray bytes(reinterpret_cast<const char*>(record.bytes), record.size);
        const QByteArray needle(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return bytes.indexOf(needle);
    }

    QString imagePath;
    RecordingUi ui;
    std::shared_ptr<PatchedDrive> drive;
    DiskReader disk;
    MftReader mft{disk};
    IndexReader index{mft};
    SweepTables sweep;
    std::unique_ptr<TestTreeModel> model = std::make_unique<TestTreeModel>();
    TreeBuilder builder{mft, index, ui, sweep, model->tree()};
    int spc = 0;
    int64_t mftStart = 0;
    TreeItem volume = nullptr;
};

// One line of a fixture manifest.
struct ManifestEntry {
    QString state, kind;
    uint32_t record = 0;
    int64_t size = -1;  // -1 for folders
    QString path, note;
};

struct Manifest {
    QVector<ManifestEntry> entries;
    QStringList fls;  // The Sleuth Kit's fls -r -p lines

    bool load(const QString& image)
    {
        QFile f(fixturePath(image + QStringLiteral(".manifest.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QTextStream in(&f);
        in.setCodec("UTF-8");
        bool inFls = false;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.startsWith(QLatin1String("## fls"))) {
                inFls = true;
                continue;
            }
            if (inFls) {
                fls << line;
                continue;
            }
            if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
                continue;
            const QStringList c = line.split(QLatin1Char('\t'));
            if (c.size() < 6)
                continue;
            entries.append({c[0], c[1], c[2].toUInt(), c[3] == QLatin1String("-") ? -1 : c[3].toLongLong(), c[5],
                            c.value(6)});
        }
        return true;
    }
    const ManifestEntry* live(const QString& path) const
    {
        for (const ManifestEntry& e : entries)
            if (e.state == QLatin1String("live") && e.path == path)
                return &e;
        return nullptr;
    }
};

} // namespace vexlo::test
