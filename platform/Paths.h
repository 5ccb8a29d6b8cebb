#pragma once

#include <QString>

namespace vexlo {

// Joins the program's own path literals ("data", "temp", a folder the user
// chose and a name) with "/". It never looks inside `name`: names read from
// a disk are checked by the copy before they reach here.
inline QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace vexlo
