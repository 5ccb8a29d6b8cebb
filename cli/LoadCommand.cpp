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

    const RecoverySession::RecordLoadResult result = session.loadRecord(fileName);
    const QString prefix = QStringLiteral("vexlo-cli: load: ") + fileName + QStringLiteral(": ");
    switch (result.outcome) {
    case RecoverySession::RecordLoad::Unreadable:
        StderrUi::printLine(prefix + result.problem);
        return kExitFailure;
    case RecoverySession::RecordLoad::NotARecord:
        StderrUi::printLine(prefix + QStringLiteral("not a scan record: no line of the record could be loaded"));
        return kExitFailure;
    case RecoverySession::RecordLoad::DisksMissing:
        // Drives are numbered by their place among the -d options.
        for (const RecoverySession::WantedVolume& v : result.wanted)
            StderrUi::printLine(prefix
                                + QStringLiteral("the record wants drive %1 (partition '%2' at sector %3), %4")
                                      .arg(v.disk)
                                      .arg(v.caption)
                                      .arg(v.partitionStart)
                                      .arg(v.driveOpened
                                               ? QStringLiteral("but drive %1 (%2) holds no such partition")
                                                     .arg(v.disk)
                                                     .arg(session.drives().devicePath(v.disk))
                                               : QStringLiteral("which is not attached; name it with -d in its place")));
        return kExitFailure;
    case RecoverySession::RecordLoad::Loaded:
    case RecoverySession::RecordLoad::Cancelled:
    case RecoverySession::RecordLoad::Busy:
        break;
    }
    if (result.volumes == 0) {
        StderrUi::printLine(prefix + QStringLiteral("no line of the record could be loaded"));
        return kExitFailure;
    }
    if (context.line.has(QStringLiteral("--expand")))
        OpenAllDirectories(session);
    const bool treeWritten = PrintTree(session.tree(), stdout);
    const bool printed = finishOutput() && treeWritten;
    return printed ? kExitOk : kExitFailure;
}

} // namespace vexlo
