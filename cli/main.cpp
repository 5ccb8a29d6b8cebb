#include "cli/Commands.h"

#include <QCoreApplication>

using namespace vexlo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QVector<CommandSpec> specs;
    for (const CliCommand& command : cliCommands())
        specs << command.spec;
    const QString usage = usageLine(specs);

    CommandLine line;
    QString error;
    const bool parsed = parseCommandLine(app.arguments().mid(1), specs, &line, &error);
    if (parsed && line.drivePaths.size() > DriveTable::kMaxDrives)
        error = QStringLiteral("at most %1 drives (-d)").arg(DriveTable::kMaxDrives);
    if (!parsed || !error.isEmpty()) {
        StderrUi::printLine(QStringLiteral("vexlo-cli: ") + error + QStringLiteral("; ") + usage);
        return kExitUsage;
    }
    if (line.help) {
        printOut(usage);
        return kExitOk;
    }

    StderrUi ui;
    RecoverySession session(ui);
    session.drives().setPaths(line.drivePaths);
    CommandContext context{session, ui, line};
    for (const CliCommand& command : cliCommands())
        if (command.spec.name == line.command)
            return command.run(context);
    return kExitUsage;
}
