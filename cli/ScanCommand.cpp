// vexlo-cli scan ROW [--expand] [--save FILE]: what a double-click on
// disk-list row ROW runs, then the tree; with --save, the record too.
#include "cli/Commands.h"
#include "cli/TreePrinter.h"

#include "tree/TreeRows.h"

#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vexlo {

// Opens every directory row once per directory record of its volume: on a
// damaged volume a directory can hold itself or an ancestor, or be named
// twice by each folder above it, and opening every row that names it would
// open the same rows forever (or 2^depth times). Rows of a record already
// opened stay shut.
void OpenAllDirectories(RecoverySession& session)
{
    const RecoveryTree& tree = session.tree();
    QSet<QPair<RowId, qint64>> opened;
    bool openedOne = true;
    while (openedOne) {
        openedOne = false;
        std::vector<RowId> stack;
        for (int row = tree.topLevelCount() - 1; row >= 0; --row)
            stack.push_back(tree.topLevel(row));
        while (!stack.empty()) {
            const RowId item = stack.back();
            stack.pop_back();
            if (!tree.isTopLevel(item) && tree.listing(item) == Listing::NotListed) {
                const std::optional<uint32_t> record = tree.recordNumber(item);
                const QPair<RowId, qint64> key(tree.topLevelOf(item), record ? qint64(*record) : -1);
                if (!opened.contains(key)) {
                    opened.insert(key);
                    session.expandRow(item);
                    openedOne = true;
                }
            }
            for (int row = tree.childCount(item) - 1; row >= 0; --row)
                stack.push_back(tree.childAt(item, row));
        }
    }
}

bool ScanSucceeded(RecoverySession& session, const QString& command, int row,
                   RecoverySession::ScanOutcome outcome)
{
    const int n = session.currentDisk;
    const QString drive = QStringLiteral("drive %1 (%2)").arg(QString::number(n), session.drives().devicePath(n));
    const QString prefix = QStringLiteral("vexlo-cli: ") + command + QStringLiteral(": ");
    switch (outcome) {
    case RecoverySession::ScanOutcome::Scanned:
        return true;
    case RecoverySession::ScanOutcome::DriveNotOpened:
        StderrUi::printLine(QStringLiteral("vexlo-cli: drive %1: %2: %3")
                                .arg(QString::number(n), session.drives().devicePath(n),
                                     session.drives().openError(n)));
        return false;
    case RecoverySession::ScanOutcome::EmptyDrive:
        StderrUi::printLine(prefix + drive + QStringLiteral(" holds no whole sector (%1 bytes): nothing to scan")
                                             .arg(session.reader().driveHandle()->sizeBytes()));
        return false;
    case RecoverySession::ScanOutcome::NotNtfs:
        StderrUi::printLine(prefix + QStringLiteral("row %1 is not NTFS").arg(row)
                            + (session.scannedFileSystem.isEmpty()
                                   ? QStringLiteral(": no NTFS boot sector and no $MFT found")
                                   : QStringLiteral(" but ") + session.scannedFileSystem
                                         + QStringLiteral(", which is not supported yet")));
        return false;
    case RecoverySession::ScanOutcome::NothingFound:
        StderrUi::printLine(prefix + QStringLiteral("no NTFS volume found on ") + drive);
        return false;
    case RecoverySession::ScanOutcome::Busy:
    case RecoverySession::ScanOutcome::NoRow:
        break;
    }
    return false;
}

int runScan(CommandContext& context)
{
    RecoverySession& session = context.session;
    const int row = parseRowNumber(context.line.arguments.value(0));
    if (row < 0) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: scan: ROW must be a row number of `list`, not '%1'")
                                .arg(context.line.arguments.value(0)));
        return kExitUsage;
    }
    context.ui.showProgress = ::isatty(STDERR_FILENO) == 1;

    session.on_ReloadButton_released();
    if (session.diskList.isEmpty()) {
        PrintUnopenedDrives(session);
        return kExitFailure;
    }
    if (row >= session.diskRows.size()) {
        printRowOutsideList(QStringLiteral("scan"), row, session.diskRows.size());
        return kExitUsage;
    }

    if (!ScanSucceeded(session, QStringLiteral("scan"), row, session.scanRow(row)))
        return kExitFailure;
    if (context.line.has(QStringLiteral("--expand")))
        OpenAllDirectories(session);

    const bool treeWritten = PrintTree(session.tree(), stdout);
    const bool printed = finishOutput() && treeWritten;
    const bool saved = !context.line.has(QStringLiteral("--save"))
        || SaveRecordTo(session, context.line.value(QStringLiteral("--save")));
    // A large volume leaves hundreds of thousands of rows and table entries;
    // freeing them one by one takes longer than placing them did. Everything
    // is written, so the process ends here and the system takes the memory.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(printed && saved ? kExitOk : kExitFailure);
}

} // namespace vexlo
