/*
 * Turns the session's interface calls into lines on stderr. Texts are flattened and escaped in
 * printLine(), while scan and copy progress share one percentage filter. A range or total has to
 * be set before its values, because a maximum of 0 prints nothing.
 */
#include "cli/StderrUi.h"

#include "cli/TreePrinter.h"

#include <cstdio>

namespace vexlo {

void StderrUi::printLine(const QString& text)
{
    // A message is one line, even when a text from a disk holds a line
    // break, and no text from a disk reaches the terminal as a control code.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QByteArray line = EscapeMessageControls(flat).toUtf8();
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void StderrUi::setStatusText(const QString& text)
{
    // Blank texts are stored too, though not printed, so statusText() returns what was last set.
    status_ = text;
    if (!text.trimmed().isEmpty())
        printLine(text.trimmed());
}

void StderrUi::progress(const char* what, int value, int maximum)
{
    if (!showProgress || maximum <= 0)
        return;
    // Multiplied in 64 bits: 30000000 of 40000000 gives 75, but the product 3000000000 would
    // overflow an int.
    const int percent = int(qint64(value) * 100 / maximum);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    printLine(QString::fromLatin1(what) + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'));
}

void StderrUi::SetScanRange(int, int maximum)
{
    scanMaximum_ = maximum;
    // No percentage of a run equals -1, so its first value prints even if the previous run ended
    // on the same number.
    lastPercent_ = -1;
}

void StderrUi::SetScanValue(int value) { progress("scan", value, scanMaximum_); }

void StderrUi::StartTotal(int maximum)
{
    totalMaximum_ = maximum;
    lastPercent_ = -1;
    completeText_.clear();
}

void StderrUi::SetTotalValue(int value) { progress("copy", value, totalMaximum_); }

void StderrUi::FinishCopy()
{
    completeText_ = QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！");
}

void StderrUi::information(const QString& title, const QString& text)
{
    printLine(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
}

} // namespace vexlo
