#pragma once

#include <QIcon>
#include <QString>

namespace vexlo {

// The icon the system shows for a file called `name`: a temporary file with
// the same name (so the same extension) is made, the icon provider is asked
// about it, and the file is removed again. A null icon when no temporary
// file can be made ("failed to write temporary file…" goes to Qt's warning
// channel). Needs a QGuiApplication.
QIcon fileTypeIcon(const QString& name);

} // namespace vexlo
