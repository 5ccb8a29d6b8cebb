#include "cli/Commands.h"

#include <QCoreApplication>

#include <csignal>
#include <new>

using namespace vexlo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A reader that went away is a write error (EPIPE), reported as one.
    std::signal(SIGPIPE, SIG_IGN);

    QVector<CommandSpec> syntaxes;
    for (const CliCommand& command : cliCommands())
        syntaxes << command.syntax;
    const QString usage = usageLine(syntaxes);

    CommandLine line;
    QString error;
    const bool parsed = parseCommandLine(app.arguments().mid(1), syntaxes, &line, &error);
    if (parsed && line.drivePaths.size() > DriveTable::kMaxDrives)
        error = QStringLiteral("at most %1 drives (-d)").arg(DriveTable::kMaxDrives);
    if (!parsed || !error.isEmpty()) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: ") + error + QStringLiteral("; ") + usage);
        return kExitUsage;
    }
    if (line.help) {
        printOut(usage + QStringLiteral("\n\n") + helpText());
        return finishOutput() ? kExitOk : kExitFailure;
    }

    StderrUi ui;
    RecoverySession session(ui);
    session.drives().setPaths(line.drivePaths);
    CommandContext context{session, ui, line};
    // The tables are bounded by what the drive holds; should memory still run
    // out, the command fails with a reason instead of aborting.
    try {
        for (const CliCommand& command : cliCommands())
            if (command.syntax.name == line.command)
                return command.run(context);
    } catch (const std::bad_alloc&) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: %1: out of memory").arg(line.command));
        return kExitFailure;
    }
    return kExitUsage;
}
