#pragma once

#include <QString>

namespace vexlo {

// Natural order of device names: runs of digits compare by value and the
// drive letters of sd/vd/hd/xvd names in bijective base 26, so
// sdb < sdc < sdz < sdaa and nvme2n1 < nvme10n1.
bool naturalNameLess(const QString& a, const QString& b);

} // namespace vexlo
