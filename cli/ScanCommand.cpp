// vexlo-cli scan ROW [--expand] [--save FILE]: what a double-click on
// disk-list row ROW runs, then the tree; with --save, the record too.
#include "cli/Commands.h"
#include "cli/TreePrinter.h"

#include "tree/TreeRows.h"

#include <QSet>
#include <QStandardItem>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vexlo {

namespace {

// The volume row above a row.
QStandardItem* volumeRowOf(QStandardItem* item)
{
    while (item && item->parent())
        item = item->parent();
    return item;
}

} // namespace

// Opens every directory row once per directory record of its volume: on a
// damaged volume a directory can hold itself or an ancestor, or be named
// twice by each folder above it, and opening every row that names it would
// open the same rows forever (or 2^depth times). Rows of a record already
// opened stay shut.
void OpenAllDirectories(RecoverySession& session, RecoveryTreeModel& model)
{
    QSet<QPair<QStandardItem*, QString>> opened;
    bool openedOne = true;
    while (openedOne) {
        openedOne = false;
        std::vector<QStandardItem*> stack;
        for (int row = model.rowCount() - 1; row >= 0; --row)
            stack.push_back(model.item(row, 0));
        while (!stack.empty()) {
            QStandardItem* item = stack.back();
            stack.pop_back();
            if (!item)
                continue;
            const QModelIndex index = item->index();
            if (index.parent().isValid() && CellText(index, TreeColumn::ReadState) == ListedState::NotListed) {
                const QPair<QStandardItem*, QString> key(volumeRowOf(item),
                                                         CellText(index, TreeColumn::RecordNumber));
                if (!opened.contains(key)) {
                    opened.insert(key);
                    session.on_treeView_doubleClicked(index);
                    openedOne = true;
                }
            }
            for (int row = item->rowCount() - 1; row >= 0; --row)
                stack.push_back(item->child(row, 0));
        }
    }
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
    if (session.diskList.isEmpty())
        return kExitFailure;  // the status line already named the remedy
    if (row >= session.diskRows.size()) {
        printRowOutsideList(QStringLiteral("scan"), row, session.diskRows.size());
        return kExitUsage;
    }

    RecoveryTreeModel model;
    session.recoveryModel = &model;
    session.on_listWidget_doubleClicked(row);
    if (!session.reader().isOpen()) {
        const int n = session.currentDisk;
        StderrUi::printLine(QStringLiteral("vexlo-cli: drive %1: %2: %3")
                                .arg(QString::number(n), session.drives().devicePath(n),
                                     session.drives().openError(n)));
        session.recoveryModel = nullptr;
        return kExitFailure;
    }
    if (context.line.has(QStringLiteral("--expand")))
        OpenAllDirectories(session, model);

    const bool treeWritten = PrintTree(model, stdout);
    const bool printed = finishOutput() && treeWritten;
    const bool saved = !context.line.has(QStringLiteral("--save"))
        || SaveRecordTo(session, context.ui, context.line.value(QStringLiteral("--save")));
    // A large volume leaves hundreds of thousands of rows and table entries;
    // freeing them one by one takes longer than placing them did. Everything
    // is written, so the process ends here and the system takes the memory.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(printed && saved ? kExitOk : kExitFailure);
}

} // namespace vexlo
