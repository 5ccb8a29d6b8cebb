// vexlo-cli load FILE [--expand]: what the record button runs on the disk
// list page, then the tree; and the --save of scan.
#include "cli/Commands.h"
#include "cli/TreePrinter.h"

#include "records/ScanRecordFile.h"


namespace vexlo {

bool SaveRecordTo(RecoverySession& session, const QString& fileName)
{
    switch (session.saveRecordTo(fileName)) {
    case RecoverySession::RecordSave::Saved:
        return true;
    case RecoverySession::RecordSave::NothingToSave:
        StderrUi::printLine(QStringLiteral("vexlo-cli: --save: the tree has no volume row to save"));
        return false;
    case RecoverySession::RecordSave::Cancelled:
        StderrUi::printLine(QStringLiteral("vexlo-cli: --save needs a file name"));
        return false;
    case RecoverySession::RecordSave::Refused:       // the information line said why
    case RecoverySession::RecordSave::WriteFailed:
    case RecoverySession::RecordSave::Busy:
        return false;
    }
    return false;
}

int runLoad(CommandContext& context)
{
    RecoverySession& session = context.session;
    const QString fileName = context.line.arguments.value(0);
    // Looked at without waiting (a FIFO named here would block the open) and
    // without reading it: the load reads it once.
    const QString problem = RecordFileProblem(fileName);
    if (!problem.isEmpty()) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: load: ") + fileName + QStringLiteral(": ") + problem);
        return kExitFailure;
    }
    context.ui.showProgress = false;

    // The drive table and the disk list, as the window has them at start-up.
    session.on_ReloadButton_released();

    const int loaded = session.loadRecordFrom(fileName);
    if (loaded == 0) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: load: ") + fileName
                            + QStringLiteral(": no line of the record could be loaded (not a scan record, "
                                             "or its drive cannot be opened)"));
        return kExitFailure;
    }
    if (context.line.has(QStringLiteral("--expand")))
        OpenAllDirectories(session);
    const bool treeWritten = PrintTree(session.tree(), stdout);
    const bool printed = finishOutput() && treeWritten;
    return printed ? kExitOk : kExitFailure;
}

} // namespace vexlo
