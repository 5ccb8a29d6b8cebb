#include "cli/Commands.h"

namespace vexlo {

const QVector<CliCommand>& cliCommands()
{
    // Later commands: scan ROW [--expand] [--save FILE], load FILE [--expand],
    // size ROW [--tick P]..., copy ROW --to DIR [--tick P]...
    static const QVector<CliCommand> commands = {
        {{QStringLiteral("list"), QStringLiteral("list"), {}, {}}, runList},
        {{QStringLiteral("scan"), QStringLiteral("scan ROW [--expand]"), {QStringLiteral("ROW")},
          {{QStringLiteral("--expand")}}},
         runScan},
    };
    return commands;
}

} // namespace vexlo
