#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace vexlo {

// An option of a command: "--expand" (a flag) or "--tick P" (with a value).
struct OptionSpec {
    QString name;
    bool takesValue = false;
    bool repeatable = false;
};

// A command of vexlo-cli. `usage` is its part of the usage line, such as
// "scan ROW [--expand] [--save FILE]"; `arguments` names its positional
// arguments in order (all required).
struct CommandSpec {
    QString name;
    QString usage;
    QStringList arguments;
    QVector<OptionSpec> options;
};

// A parsed command line: the drive paths of the -d options (repeatable, in
// order, anywhere on the line), the command, its positional arguments and
// its options.
struct CommandLine {
    QStringList drivePaths;
    QString command;
    QStringList arguments;
    QHash<QString, QStringList> options;
    bool help = false;

    bool has(const QString& option) const { return options.contains(option); }
    QString value(const QString& option) const { return options.value(option).value(0); }
    QStringList values(const QString& option) const { return options.value(option); }
};

// Parses the arguments after the program name. False with a one-line
// reason in *error on a usage error.
bool parseCommandLine(const QStringList& args, const QVector<CommandSpec>& commands, CommandLine* out,
                      QString* error);

// "usage: vexlo-cli [-d PATH]... list | scan ROW …", on one line.
QString usageLine(const QVector<CommandSpec>& commands);

// A row number as the commands take it: decimal, 0 or more; -1 otherwise.
int parseRowNumber(const QString& text);

} // namespace vexlo
