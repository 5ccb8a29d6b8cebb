// The texts that teach the command line: --help, and the usage error of a
// row number past the end of the disk list.
#include "cli/Commands.h"

namespace vexlo {

// Words the command line's help and the error for a row number outside the disk list. The error
// goes to stderr at once, while the help is only returned, and main() prints it on stdout after
// the usage line. Rows count from 0, so with 3 rows the message names 0 to 2, and an empty list
// has its own wording because "0 to -1" would make no sense.
void printRowOutsideList(const QString& command, int row, int rows)
{
    // Each arg() fills the lowest-numbered marker still left, so the calls must stay in the order
    // of %1, %2 and %3.
    StderrUi::printLine(rows > 0 ? QStringLiteral("vexlo-cli: %1: no row %2; `list` shows rows 0 to %3")
                                       .arg(command)
                                       .arg(row)
                                       .arg(rows - 1)
                                 : QStringLiteral("vexlo-cli: %1: no row %2; the disk list is empty")
                                       .arg(command)
                                       .arg(row));
}

// The text ends without a line break because printOut() adds one. It is fixed wording that nothing
// checks against the parser or the commands, so a changed option, output column or exit status has
// to be changed here by hand as well.
QString helpText()
{
    // The limit of 20 drives is typed in here, while main() tests against DriveTable::kMaxDrives;
    // the two must agree. The same goes for "column 9", which follows from kTreeColumnCount in
    // PrintTree().
    return QStringLiteral(
        "vexlo-cli: recovers files from NTFS volumes, reading drives and images read-only.\n"
        "\n"
        "Options (anywhere on the line):\n"
        "  -d PATH        A drive or image to read instead of the machine's disks; give it\n"
        "                 again for more drives (at most 20). Drive N of the list is the\n"
        "                 N-th -d, counted from 0. PATH:4096 or PATH:512 sets the drive's\n"
        "                 sector size where it cannot be found out (an image of a 4Kn disk).\n"
        "                   vexlo-cli -d disk.img -d 4kn.img:4096 list\n"
        "  --help, -h     This text.\n"
        "\n"
        "Commands:\n"
        "  list           The disk list, one row per partition and per whole disk:\n"
        "                 ROW<TAB>TEXT. ROW is what scan, size and copy take.\n"
        "                   vexlo-cli -d disk.img list\n"
        "  scan ROW       Scans row ROW of the list as a double-click would and prints the\n"
        "                 tree: PATH<TAB>column 1<TAB>...<TAB>column 9, one row a line.\n"
        "    --expand     Opens every folder first, so the whole tree is printed.\n"
        "    --save FILE  Also saves the scan record (.dscn) to FILE, never onto the\n"
        "                 drive being read.\n"
        "                   vexlo-cli -d disk.img scan 0 --expand --save /tmp/disk.dscn\n"
        "  load FILE      Rebuilds the tree from a saved scan record and prints it; the\n"
        "                 drives it names must be given again with -d, in the same order.\n"
        "    --expand     Opens every folder first, as for scan.\n"
        "                   vexlo-cli -d disk.img load /tmp/disk.dscn --expand\n"
        "  size ROW       Scans row ROW, ticks rows and prints the size of what is ticked\n"
        "                 and the number of records counted.\n"
        "    --tick TREEPATH  Ticks the row at TREEPATH (a PATH as scan prints it; give\n"
        "                 it again for more rows). Without --tick every top-level row is\n"
        "                 ticked.\n"
        "                   vexlo-cli -d disk.img size 0 --tick 'E:/docs'\n"
        "  copy ROW --to DIR  Scans row ROW, ticks rows as size does and copies them into\n"
        "                 the folder DIR, which must lie on another drive than the one\n"
        "                 being read.\n"
        "    --tick TREEPATH  As for size.\n"
        "                   vexlo-cli -d disk.img copy 0 --to /tmp/out --tick 'E:/docs'\n"
        "\n"
        "Exit status: 0 done; 1 a drive, file or copy failed; 2 a usage error (such as a\n"
        "row number that is not in the list).");
}

} // namespace vexlo
