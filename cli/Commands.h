#pragma once

#include "cli/CommandLine.h"
#include "cli/StderrUi.h"
#include "engine/RecoverySession.h"

#include <QVector>

namespace vexlo {

// Exit codes of vexlo-cli.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Everything a command needs: the session (its drive table already holds the
// -d paths), the stderr interface and the parsed line.
struct CommandContext {
    RecoverySession& session;
    StderrUi& ui;
    const CommandLine& line;
};

using CommandHandler = int (*)(CommandContext&);

// A command: how it parses and what runs it. Adding a command is one more
// entry in cliCommands().
struct CliCommand {
    CommandSpec syntax;
    CommandHandler run;
};

const QVector<CliCommand>& cliCommands();

// The command handlers.
int runList(CommandContext& context);
int runScan(CommandContext& context);
int runLoad(CommandContext& context);
int runSize(CommandContext& context);
int runCopy(CommandContext& context);

// Opens every directory row whose column 8 is "N", as a double-click opens
// it, until none is left (--expand of scan and load).
void OpenAllDirectories(RecoverySession& session);

// Saves the tree's record to `fileName` as the record button would (--save);
// false, with the reason on stderr, when nothing was saved.
bool SaveRecordTo(RecoverySession& session, const QString& fileName);

// A row of the disk list as `list` prints it: the run of padding blanks
// before the sector count collapsed to one blank.
QString collapsePadding(const QString& row);

// One line on stdout, UTF-8. False when it could not be written.
bool printOut(const QString& text);

// Flushes stdout; false (after saying so on stderr) when what was printed
// could not all be written: a full disk or a closed pipe is a failure, not
// a success with output lost.
bool finishOutput();

// One line for each drive of the table that could not be opened: which
// path, and why ("vexlo-cli: drive N: PATH: REASON").
void PrintUnopenedDrives(RecoverySession& session);

// After session.scanRow(row): false, with the reason on stderr, when the
// row could not be scanned (its drive would not open, is empty, or the
// partition is not NTFS) or the search of a drive found no NTFS volume.
bool ScanSucceeded(RecoverySession& session, const QString& command, int row,
                   RecoverySession::ScanOutcome outcome);

// The usage error of a ROW past the end of the disk list (`rows` rows), on
// one line naming the rows there are.
void printRowOutsideList(const QString& command, int row, int rows);

// What --help prints: every command and option, each with an example.
QString helpText();

} // namespace vexlo
