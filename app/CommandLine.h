#pragma once

#include <QString>
#include <QStringList>

namespace vexlo {

// The window's command line: `vexlo [-d PATH]... [PATH]...`. Every -d PATH
// and every bare path becomes a drive, in the order given; "--" ends the
// options, so a path may start with "-".
struct WindowCommandLine {
    QStringList drivePaths;
    bool help = false;
    QString error;   // one line; empty when the arguments are fine
};

// `arguments` without the program's name, after QApplication took its own.
WindowCommandLine ParseWindowArguments(const QStringList& arguments);

QString WindowUsage();

} // namespace vexlo
