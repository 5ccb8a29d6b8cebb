/*
 * Turns the arguments into drive paths, a help flag or an error line in one pass from left to
 * right. The first bad argument ends the pass, and main tests the error before help, so "-h -x"
 * reports the unknown option. Paths are not checked against the disk here.
 */
#include "app/CommandLine.h"

namespace vexlo {

WindowCommandLine ParseWindowArguments(const QStringList& arguments)
{
    WindowCommandLine result;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            result.drivePaths << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("-d") || arg == QLatin1String("--drive")) {
            if (i + 1 >= arguments.size()) {
                result.error = QStringLiteral("vexlo: %1 needs a path").arg(arg);
                return result;
            }
            // Takes the next argument whatever it looks like, so "-d -h" names a drive "-h".
            result.drivePaths << arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("-d")) && arg.size() > 2 && !arg.startsWith(QLatin1String("--"))) {
            // The joined form: "-d/dev/sda" gives "/dev/sda".
            result.drivePaths << arg.mid(2);
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            result.help = true;
        } else {
            result.error = QStringLiteral("vexlo: unknown option %1").arg(arg);
            return result;
        }
    }
    // An empty argument has no leading "-" and lands among the paths, so it is caught here.
    for (const QString& path : result.drivePaths) {
        if (path.isEmpty()) {
            result.error = QStringLiteral("vexlo: empty drive path");
            return result;
        }
    }
    return result;
}

QString WindowUsage()
{
    return QStringLiteral("usage: vexlo [-d PATH]... [PATH]...  (PATH: a disk image or block device; "
                          "without paths the machine's disks are listed)");
}

} // namespace vexlo
