#include "tree/TreeRows.h"

namespace vexlo {

namespace {
// Decimal digits without QString::arg's placeholder parsing: a listing makes
// two of these texts for each of a million rows.
void appendNumber(QString& out, int number)
{
    long long value = number;
    if (value < 0) {
        out += QLatin1Char('-');
        value = -value;
    }
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 11);
    while (n > 0)
        out += QLatin1Char(digits[--n]);
}
} // namespace

QString CreationDateText(int year, int month, int day)
{
    QString text;
    text.reserve(12);
    appendNumber(text, year);
    text += QChar(0x5E74);  // 年
    appendNumber(text, month);
    text += QChar(0x6708);  // 月
    appendNumber(text, day);
    text += QChar(0x65E5);  // 日
    return text;
}

QString LastAccessText(int year, int month, int day, int hour, int minute, int second)
{
    QString text;
    text.reserve(20);
    appendNumber(text, year);
    text += QLatin1Char('/');
    appendNumber(text, month);
    text += QLatin1Char('/');
    appendNumber(text, day);
    text += QLatin1Char(' ');
    appendNumber(text, hour);
    text += QLatin1Char(':');
    appendNumber(text, minute);
    text += QLatin1Char(':');
    appendNumber(text, second);
    return text;
}

} // namespace vexlo
