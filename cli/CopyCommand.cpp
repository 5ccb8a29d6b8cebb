// vexlo-cli copy ROW --to DIR [--tick TREEPATH]... and size ROW [--tick
// TREEPATH]...: scan row ROW as `scan` does, tick rows through the tick
// handler (every top-level row when no --tick is given), then run the copy
// or the size computation as the window's commands run them.
#include "cli/Commands.h"
#include "cli/TreePrinter.h"

#include "engine/TickHandler.h"
#include "tree/TreeRows.h"

#include <QFileInfo>

#include <unistd.h>

namespace vexlo {

namespace {

// The child of `parent` (the root for a top-level row) whose column 0 prints
// as `component` in a tree path.
RowId childNamed(const RecoveryTree& tree, RowId parent, const QString& component)
{
    for (int r = 0, rows = tree.childCount(parent); r < rows; ++r) {
        const RowId item = tree.childAt(parent, r);
        if (EscapePathComponent(tree.name(item)) == component)
            return item;
    }
    return RowId();
}

// The row a tree path names, opening directories on the way as a
// double-click would; an invalid id when there is none.
RowId rowAt(RecoverySession& session, const QString& path)
{
    const RecoveryTree& tree = session.tree();
    RowId item = RowId::root();
    for (const QString& component : path.split(QLatin1Char('/'))) {
        RowId next = childNamed(tree, item, component);
        if (!next && item != RowId::root() && !tree.isTopLevel(item) && tree.listing(item) != Listing::Listed) {
            session.expandRow(item);
            next = childNamed(tree, item, component);
        }
        if (!next)
            return RowId();
        item = next;
    }
    return item;
}

// Scans row ROW and ticks the rows of --tick; prints why and returns false
// when that cannot be done (exit code in *code).
bool scanAndTick(CommandContext& context, TickHandler& ticks, const char* command, int* code)
{
    RecoverySession& session = context.session;
    const int row = parseRowNumber(context.line.arguments.value(0));
    if (row < 0) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: %1: ROW must be a row number of `list`, not '%2'")
                                .arg(QLatin1String(command), context.line.arguments.value(0)));
        *code = kExitUsage;
        return false;
    }
    *code = kExitFailure;
    session.on_ReloadButton_released();
    if (session.diskList.isEmpty()) {
        PrintUnopenedDrives(session);
        return false;
    }
    if (row >= session.diskRows.size()) {
        printRowOutsideList(QLatin1String(command), row, session.diskRows.size());
        *code = kExitUsage;
        return false;
    }
    if (!ScanSucceeded(session, QLatin1String(command), row, session.scanRow(row)))
        return false;
    RecoveryTree& tree = session.tree();
    ticks.attach(tree);
    const QStringList paths = context.line.values(QStringLiteral("--tick"));
    if (paths.isEmpty()) {
        for (int r = 0; r < tree.topLevelCount(); ++r)
            tree.setCheckState(tree.topLevel(r), Qt::Checked);
    }
    for (const QString& path : paths) {
        const RowId item = rowAt(session, path);
        if (!item) {
            StderrUi::printLine(QStringLiteral("vexlo-cli: %1: no row '%2' in the tree (see `scan`)")
                                    .arg(QLatin1String(command), path));
            return false;
        }
        tree.setCheckState(item, Qt::Checked);
    }
    return true;
}

} // namespace

int runCopy(CommandContext& context)
{
    RecoverySession& session = context.session;
    const QString to = context.line.value(QStringLiteral("--to"));
    if (to.isEmpty()) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy needs --to DIR"));
        return kExitUsage;
    }
    if (QFileInfo::exists(to) && !QFileInfo(to).isDir()) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy: %1 is not a folder").arg(to));
        return kExitFailure;
    }
    TickHandler ticks(session);
    int code = kExitOk;
    if (!scanAndTick(context, ticks, "copy", &code))
        return code;
    context.ui.showProgress = ::isatty(STDERR_FILENO) == 1;
    // The folder the dialog would return: absolute, without a trailing "/".
    QString folder = QFileInfo(to).absoluteFilePath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The failures go to stderr, one line each, instead of a file.
    session.writeFailureLog = false;
    const RecoverySession::CopyResult result = session.copyTickedTo(folder);
    switch (result) {
    case RecoverySession::CopyResult::Copied:
        break;
    case RecoverySession::CopyResult::NothingTicked:
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy: nothing is ticked"));
        return kExitFailure;
    case RecoverySession::CopyResult::Refused:  // the message is on stderr
    case RecoverySession::CopyResult::Cancelled:
    case RecoverySession::CopyResult::Busy:
        return kExitFailure;
    }
    const ContentWriter& writer = session.contentWriter();
    for (const ContentWriter::Failure& failure : writer.failures)
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy: not written: %1: %2")
                                .arg(EscapeControlCharacters(failure.path), failure.reason));
    if (writer.failedFiles > writer.failures.size())
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy: %1 more not written")
                                .arg(writer.failedFiles - writer.failures.size()));
    // A re-run finds what an earlier run wrote: those files were not written
    // again, and that is said, apart from what could not be written.
    if (writer.keptFiles > 0)
        StderrUi::printLine(QStringLiteral("vexlo-cli: copy: %1 kept: already in the target with the same bytes")
                                .arg(writer.keptFiles));
    printOut(session.ui().statusText());
    if (!finishOutput())
        return kExitFailure;
    return writer.failedFiles > 0 ? kExitFailure : kExitOk;
}

int runSize(CommandContext& context)
{
    RecoverySession& session = context.session;
    TickHandler ticks(session);
    int code = kExitOk;
    if (!scanAndTick(context, ticks, "size", &code))
        return code;
    session.SelectedFileSize();
    printOut(session.ui().statusText());
    return finishOutput() ? kExitOk : kExitFailure;
}

} // namespace vexlo
