// vexlo-cli copy ROW --to DIR [--tick TREEPATH]... and size ROW [--tick
// TREEPATH]...: scan row ROW as `scan` does, tick rows through the tick
// handler (every top-level row when no --tick is given), then run the copy
// or the size computation as the window's commands run them.
#include "cli/Commands.h"
#include "cli/TreePrinter.h"

#include "engine/TickHandler.h"
#include "tree/TreeRows.h"

#include <QFileInfo>
#include <QStandardItem>
#include <QStandardItemModel>

#include <unistd.h>

namespace vexlo {

namespace {

// The child of `parent` (or the top-level row) whose column 0 prints as
// `component` in a tree path.
QStandardItem* childNamed(RecoveryTreeModel& model, QStandardItem* parent, const QString& component)
{
    const int rows = parent ? parent->rowCount() : model.rowCount();
    for (int r = 0; r < rows; ++r) {
        QStandardItem* item = parent ? parent->child(r, 0) : model.item(r, 0);
        if (item && EscapePathComponent(item->text()) == component)
            return item;
    }
    return nullptr;
}

// The row a tree path names, opening directories on the way as a
// double-click would; nullptr when there is none.
QStandardItem* rowAt(RecoverySession& session, RecoveryTreeModel& model, const QString& path)
{
    QStandardItem* item = nullptr;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        QStandardItem* next = childNamed(model, item, component);
        if (!next && item && item->index().parent().isValid() && !IsListed(item->index())) {
            session.on_treeView_doubleClicked(item->index());
            next = childNamed(model, item, component);
        }
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

// Scans row ROW and ticks the rows of --tick; prints why and returns false
// when that cannot be done (exit code in *code).
bool scanAndTick(CommandContext& context, RecoveryTreeModel& model, TickHandler& ticks, const char* command,
                 int* code)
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
    if (session.diskList.isEmpty())
        return false;
    if (row >= session.diskRows.size()) {
        printRowOutsideList(QLatin1String(command), row, session.diskRows.size());
        *code = kExitUsage;
        return false;
    }
    session.recoveryModel = &model;
    session.on_listWidget_doubleClicked(row);
    if (!session.reader().isOpen()) {
        const int n = session.currentDisk;
        StderrUi::printLine(QStringLiteral("vexlo-cli: drive %1: %2: %3")
                                .arg(QString::number(n), session.drives().devicePath(n),
                                     session.drives().openError(n)));
        return false;
    }
    ticks.attach(&model);
    const QStringList paths = context.line.values(QStringLiteral("--tick"));
    if (paths.isEmpty()) {
        for (int r = 0; r < model.rowCount(); ++r)
            if (QStandardItem* item = model.item(r, 0))
                item->setCheckState(Qt::Checked);
    }
    for (const QString& path : paths) {
        QStandardItem* item = rowAt(session, model, path);
        if (!item) {
            StderrUi::printLine(QStringLiteral("vexlo-cli: %1: no row '%2' in the tree (see `scan`)")
                                    .arg(QLatin1String(command), path));
            return false;
        }
        item->setCheckState(Qt::Checked);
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
    RecoveryTreeModel model;
    TickHandler ticks(session);
    int code = kExitOk;
    if (!scanAndTick(context, model, ticks, "copy", &code)) {
        session.recoveryModel = nullptr;
        return code;
    }
    context.ui.showProgress = ::isatty(STDERR_FILENO) == 1;
    // The folder the dialog would return: absolute, without a trailing "/".
    QString folder = QFileInfo(to).absoluteFilePath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    context.ui.folderAnswer = folder;
    // The failures go to stderr, one line each, instead of a file.
    session.writeFailureLog = false;
    const RecoverySession::CopyResult result = session.ergodicAllItemCopy();
    session.recoveryModel = nullptr;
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
    printOut(session.ui().statusText());
    if (!finishOutput())
        return kExitFailure;
    return writer.failedFiles > 0 ? kExitFailure : kExitOk;
}

int runSize(CommandContext& context)
{
    RecoverySession& session = context.session;
    RecoveryTreeModel model;
    TickHandler ticks(session);
    int code = kExitOk;
    if (!scanAndTick(context, model, ticks, "size", &code)) {
        session.recoveryModel = nullptr;
        return code;
    }
    session.SelectedFileSize();
    session.recoveryModel = nullptr;
    printOut(session.ui().statusText());
    return finishOutput() ? kExitOk : kExitFailure;
}

} // namespace vexlo
