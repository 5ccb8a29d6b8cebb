/*
 * Prints the disk list as row number, tab and text on stdout, and supplies the output helpers that
 * other commands share. Lines go out through printOut(), and finishOutput() must follow the last
 * one, since only its flush shows whether buffered text was really written. Failures are told on
 * stderr.
 */
#include "cli/Commands.h"

#include "cli/TreePrinter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexlo {

QString collapsePadding(const QString& row)
{
    // Partition rows end in blanks, "-" and the sector count.
    const int dash = row.lastIndexOf(QLatin1Char('-'));
    // A row with no dash after a blank, such as one without a sector count, comes back unchanged.
    if (dash <= 0 || row.at(dash - 1) != QLatin1Char(' '))
        return row;
    int blanks = dash;
    while (blanks > 0 && row.at(blanks - 1) == QLatin1Char(' '))
        --blanks;
    // For "a   -5" the dash is at 4 and blanks stops at 1, giving "a -5".
    return row.left(blanks) + QLatin1Char(' ') + row.mid(dash);
}

bool printOut(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
}

bool finishOutput()
{
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written)
        StderrUi::printLine(QStringLiteral("vexlo-cli: cannot write the output: ")
                            + QString::fromLocal8Bit(std::strerror(errno)));
    return written;
}

void PrintUnopenedDrives(RecoverySession& session)
{
    const DriveTable& drives = session.drives();
    for (int n = 0; n < drives.count() && n < DriveTable::kMaxDrives; ++n)
        if (!drives.openError(n).isEmpty())
            StderrUi::printLine(QStringLiteral("vexlo-cli: drive %1: %2: %3")
                                    .arg(QString::number(n), drives.devicePath(n), drives.openError(n)));
}

int runList(CommandContext& context)
{
    RecoverySession& session = context.session;
    session.on_ReloadButton_released();
    // Volume labels come from the disks: their control characters are escaped.
    for (int row = 0; row < session.diskRows.size(); ++row)
        printOut(QString::number(row) + QLatin1Char('\t')
                 + EscapeControlCharacters(collapsePadding(session.diskRows.at(row))));
    // Flushed before the drive errors, so the rows come out ahead of them.
    const bool printed = finishOutput();
    PrintUnopenedDrives(session);
    return printed && !session.diskList.isEmpty() ? kExitOk : kExitFailure;
}

} // namespace vexlo
