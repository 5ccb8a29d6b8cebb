/*
 * Holds the one table that ties each command's syntax to the handler that runs it, for the parser,
 * the usage line and the dispatch to share.
 */
#include "cli/Commands.h"

namespace vexlo {

const QVector<CliCommand>& cliCommands()
{
    // Built on the first call and kept, so references into it stay valid. After an option's name
    // come takesValue and repeatable, both false when left out.
    static const QVector<CliCommand> commands = {
        {{QStringLiteral("list"), QStringLiteral("list"), {}, {}}, runList},
        {{QStringLiteral("scan"), QStringLiteral("scan ROW [--expand] [--save FILE]"), {QStringLiteral("ROW")},
          {{QStringLiteral("--expand")}, {QStringLiteral("--save"), true}}},
         runScan},
        {{QStringLiteral("load"), QStringLiteral("load FILE [--expand]"), {QStringLiteral("FILE")},
          {{QStringLiteral("--expand")}}},
         runLoad},
        {{QStringLiteral("size"), QStringLiteral("size ROW [--tick TREEPATH]..."), {QStringLiteral("ROW")},
          {{QStringLiteral("--tick"), true, true}}},
         runSize},
        {{QStringLiteral("copy"), QStringLiteral("copy ROW --to DIR [--tick TREEPATH]..."), {QStringLiteral("ROW")},
          {{QStringLiteral("--to"), true}, {QStringLiteral("--tick"), true, true}}},
         runCopy},
    };
    return commands;
}

} // namespace vexlo
