#pragma once

#include "tree/RecoveryTree.h"

#include <QString>

namespace vexlo {

// The creation-date and last-access texts of the tree, unpadded:
// 2015年3月7日 and 2015/3/7 9:5:0.
QString CreationDateText(int year, int month, int day);
QString LastAccessText(int year, int month, int day, int hour, int minute, int second);

} // namespace vexlo
