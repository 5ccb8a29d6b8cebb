#include "cli/Commands.h"

namespace vexlo {

const QVector<CliCommand>& cliCommands()
{
    // Later commands: size ROW [--tick P]..., copy ROW --to DIR [--tick P]...
    static const QVector<CliCommand> commands = {
        {{QStringLiteral("list"), QStringLiteral("list"), {}, {}}, runList},
        {{QStringLiteral("scan"), QStringLiteral("scan ROW [--expand] [--save FILE]"), {QStringLiteral("ROW")},
          {{QStringLiteral("--expand")}, {QStringLiteral("--save"), true}}},
         runScan},
        {{QStringLiteral("load"), QStringLiteral("load FILE [--expand]"), {QStringLiteral("FILE")},
          {{QStringLiteral("--expand")}}},
         runLoad},
    };
    return commands;
}

} // namespace vexlo
