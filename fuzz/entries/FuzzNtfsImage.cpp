// A whole small NTFS volume, held in memory as the open drive of a session,
// through what a user does with it: the scan of its partition row (with the
// sweep and the path repair, or the $MFT search), the opening of every folder
// as vexlo-cli's --expand does, a few previews, the size and the copy of
// everything ticked into a scratch folder, and the saving of a scan record.
// Nothing may appear outside the scratch folder's own subfolders.
//
// The input is the volume packed (fuzz/carve.py pack): the number of 4 KiB
// blocks (16 bits), a bitmap of the blocks present, then those blocks in
// order; absent blocks and a short last block are zeros. Mutations so land
// on what the volume holds rather than on its empty stretches.
#include "fuzz/entries/FuzzEntries.h"
#include "fuzz/entries/FuzzSupport.h"

#include "disk/DiskListing.h"
#include "engine/RecoverySession.h"
#include "engine/TickHandler.h"
#include "platform/MemoryDrive.h"
#include "scan/ScanDriver.h"
#include "tree/TreeRows.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vexlo::fuzz {

namespace {

// The largest volume taken, in 4 KiB blocks: the seeds hold a few hundred KiB.
constexpr int kMaxBlocks = 1024;
constexpr int kBlock = 4096;
// Folder openings per input: a damaged volume can nest folders deeply
// without a cycle; the fuzzer looks for faults, not for large trees.
constexpr int kMaxOpenings = 400;
constexpr int kMaxPreviews = 6;

QByteArray unpack(const uint8_t* data, size_t size)
{
    if (size < 2)
        return QByteArray();
    const int blocks = std::min<int>(data[0] | data[1] << 8, kMaxBlocks);
    const size_t bitmapBytes = static_cast<size_t>((blocks + 7) / 8);
    QByteArray image(blocks * kBlock, '\0');
    size_t at = 2 + bitmapBytes;
    for (int b = 0; b < blocks && at < size; ++b) {
        const size_t bit = 2 + static_cast<size_t>(b / 8);
        if (bit >= size || !(data[bit] >> (b % 8) & 1))
            continue;
        const size_t n = std::min<size_t>(kBlock, size - at);
        std::memcpy(image.data() + b * kBlock, data + at, n);
        at += n;
    }
    return image;
}

bool repeatsAnAncestor(const RecoveryTree& tree, RowId row)
{
    const std::optional<uint32_t> record = tree.recordNumber(row);
    for (RowId up = tree.parentOf(row); up && up != RowId::root() && !tree.isTopLevel(up); up = tree.parentOf(up))
        if (tree.recordNumber(up) == record)
            return true;
    return false;
}

// Every row of the tree, parents first.
std::vector<RowId> allRows(const RecoveryTree& tree)
{
    std::vector<RowId> rows;
    std::vector<RowId> stack;
    for (int r = tree.topLevelCount() - 1; r >= 0; --r)
        stack.push_back(tree.topLevel(r));
    while (!stack.empty()) {
        const RowId row = stack.back();
        stack.pop_back();
        rows.push_back(row);
        for (int r = tree.childCount(row) - 1; r >= 0; --r)
            stack.push_back(tree.childAt(row, r));
    }
    return rows;
}

void openAllFolders(RecoverySession& session)
{
    const RecoveryTree& tree = session.tree();
    int openings = 0;
    for (bool opened = true; opened && openings < kMaxOpenings;) {
        opened = false;
        for (RowId row : allRows(tree)) {
            if (tree.isTopLevel(row) || tree.listing(row) != Listing::NotListed || repeatsAnAncestor(tree, row))
                continue;
            session.on_treeView_doubleClicked(row);
            opened = true;
            if (++openings >= kMaxOpenings)
                break;
        }
    }
}

// Aborts (a finding) when anything but the expected files and folders lies
// in this target's folder or beside it, or when the copy left a link anywhere.
void checkNothingEscaped(const QString& root)
{
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const QStringList allowed{QStringLiteral("out"), QStringLiteral("data"), QStringLiteral("record.dscn")};
    for (const QString& name : entries(root))
        if (!allowed.contains(name))
            std::abort();
    // The folders the targets make (one process may run them all).
    const QStringList targets{QStringLiteral("image"), QStringLiteral("runs"), QStringLiteral("head"),
                              QStringLiteral("volume"), QStringLiteral("record")};
    for (const QString& name : entries(scratchRoot()))
        if (!targets.contains(name))
            std::abort();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            std::abort();
    }
}

} // namespace

void FuzzNtfsImage(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray image = unpack(data, size);
    const QString root = scratchFolder(QStringLiteral("image"));
    QDir().mkpath(root + QStringLiteral("/out"));

    QuietUi ui;
    RecoverySession session(ui);
    RecoveryTree& tree = session.tree();
    TickHandler ticks(session);
    ticks.attach(tree);
    session.reader().setDriveHandle(std::make_shared<MemoryDrive>(image));

    {   // The scan, as the partition row's double-click runs it once the drive is open.
        RecoverySession::BusyGuard busy(session);
        session.rowWork = RecoverySession::RowWork::Running;
        const PartitionScanParts parts{session.mft(), session.treeBuilder(), session.sweepTables(), ui, tree};
        const QString row = PartitionRowText(0, QStringLiteral("(Z:)"), QStringLiteral("fuzz"),
                                             int64_t(image.size() / 512));
        session.mftRecordTotal = ScanPartition(parts, row, 0).mftRecordTotal;
        session.rowWork = RecoverySession::RowWork::Idle;
    }

    openAllFolders(session);

    int previews = 0;
    for (RowId row : allRows(tree)) {
        if (previews >= kMaxPreviews)
            break;
        if (!tree.isTopLevel(row) && !tree.isTristate(row)) {
            session.on_treeView_clicked(row);
            ++previews;
        }
    }

    for (int r = 0; r < tree.topLevelCount(); ++r)
        tree.setCheckState(tree.topLevel(r), Qt::Checked);
    session.SelectedFileSize();
    ui.folderAnswer = root + QStringLiteral("/out");
    session.ergodicAllItemCopy();

    ui.saveFileAnswer = root + QStringLiteral("/record.dscn");
    session.SaveScanRecord();
    checkNothingEscaped(root);
}

} // namespace vexlo::fuzz
