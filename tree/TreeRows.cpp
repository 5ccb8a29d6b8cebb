#include "tree/TreeRows.h"

namespace vexlo {

QString CreationDateText(int year, int month, int day)
{
    return QStringLiteral("%1年%2月%3日").arg(year).arg(month).arg(day);
}

QString LastAccessText(int year, int month, int day, int hour, int minute, int second)
{
    return QStringLiteral("%1/%2/%3 %4:%5:%6").arg(year).arg(month).arg(day).arg(hour).arg(minute).arg(second);
}

} // namespace vexlo
