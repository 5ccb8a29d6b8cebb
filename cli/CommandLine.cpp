/*
 * Turns the argument list into a CommandLine in one pass from left to right, guided by the table
 * of commands it is given. The first word that is neither help nor -d picks the command, whose
 * spec then decides which options and how many positional arguments may follow. Missing arguments
 * can only be noticed after the pass.
 */
#include "cli/CommandLine.h"

#include <algorithm>

namespace vexlo {

namespace {
// The result points into the command's own option list; null means the command has no such option.
const OptionSpec* findOption(const CommandSpec& command, const QString& name)
{
    for (const OptionSpec& option : command.options)
        if (option.name == name)
            return &option;
    return nullptr;
}
} // namespace

bool parseCommandLine(const QStringList& args, const QVector<CommandSpec>& commands, CommandLine* out,
                      QString* error)
{
    // Filled here and copied to *out only on success, so a usage error leaves *out as it was.
    CommandLine line;
    const CommandSpec* command = nullptr;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Parsing goes on, so a wrong option elsewhere on the line is still an error; only a
        // missing command or argument is forgiven.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            line.help = true;
            continue;
        }
        if (arg == QLatin1String("-d")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = QStringLiteral("-d needs a path");
                return false;
            }
            line.drivePaths << args.at(++i);
            continue;
        }
        if (!command) {
            if (arg.startsWith(QLatin1Char('-'))) {
                *error = QStringLiteral("unknown option '%1'").arg(arg);
                return false;
            }
            for (const CommandSpec& candidate : commands)
                if (candidate.name == arg)
                    command = &candidate;
            if (!command) {
                *error = QStringLiteral("unknown command '%1'").arg(arg);
                return false;
            }
            line.command = arg;
            continue;
        }
        // A single dash does not make an option here: in "scan -1" the "-1" becomes the ROW
        // argument.
        if (arg.startsWith(QLatin1String("--"))) {
            const OptionSpec* option = findOption(*command, arg);
            if (!option) {
                *error = QStringLiteral("%1 has no option '%2'").arg(command->name, arg);
                return false;
            }
            if (line.options.contains(arg) && !option->repeatable) {
                *error = QStringLiteral("%1 given twice").arg(arg);
                return false;
            }
            // Creates the entry even for a flag, whose list stays empty; has() relies on that.
            QStringList& values = line.options[arg];
            if (option->takesValue) {
                if (i + 1 >= args.size()) {
                    *error = QStringLiteral("%1 needs a value").arg(arg);
                    return false;
                }
                // Takes the next word whatever it looks like, so "--save --help" saves to
                // "--help".
                values << args.at(++i);
            }
            continue;
        }
        if (line.arguments.size() >= command->arguments.size()) {
            *error = QStringLiteral("unexpected argument '%1'").arg(arg);
            return false;
        }
        line.arguments << arg;
    }
    if (line.help) {
        *out = line;
        return true;
    }
    if (!command) {
        *error = QStringLiteral("no command given");
        return false;
    }
    // Names the first missing one: "scan" alone gives "scan needs ROW".
    if (line.arguments.size() < command->arguments.size()) {
        *error = QStringLiteral("%1 needs %2").arg(command->name, command->arguments.at(line.arguments.size()));
        return false;
    }
    *out = line;
    return true;
}

QString usageLine(const QVector<CommandSpec>& commands)
{
    QStringList forms;
    for (const CommandSpec& command : commands)
        forms << command.usage;
    return QStringLiteral("usage: vexlo-cli [-d PATH]... ") + forms.join(QStringLiteral(" | "));
}

int parseRowNumber(const QString& text)
{
    bool ok = false;
    const int row = text.toInt(&ok, 10);
    // toInt alone would accept "+3" or blanks around the number. A number too large for int fails
    // through ok.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return ok && digitsOnly && row >= 0 ? row : -1;
}

} // namespace vexlo
