/*
 * Checks ParseWindowArguments against a table of argument lists, each with the drives expected or
 * a failure, and then the help flag.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace vexlo;

TEST(WindowCommandLine, DrivesFromOptionsAndBarePaths)
{
    struct Case { QStringList args; QStringList drives; bool error; };
    // Drives keep command-line order whether bare or after -d, and "--" lets a path begin with a
    // dash.
    const Case cases[] = {
        {{}, {}, false},
        {{"-d", "/tmp/a.img"}, {"/tmp/a.img"}, false},
        {{"-d", "a.img", "-d", "/dev/sdb"}, {"a.img", "/dev/sdb"}, false},
        {{"a.img", "-d", "b.img", "c.img"}, {"a.img", "b.img", "c.img"}, false},
        {{"-dsome.img"}, {"some.img"}, false},
        {{"--", "-odd-name.img"}, {"-odd-name.img"}, false},
        {{"-d"}, {}, true},
        {{"-x"}, {}, true},
        {{"--verbose"}, {}, true},
        {{"-d", ""}, {}, true},
    };
    for (const Case& c : cases) {
        const WindowCommandLine parsed = ParseWindowArguments(c.args);
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // A rejected row needs a non-empty error without a newline; its drives are not compared.
        EXPECT_EQ(parsed.error.isEmpty(), !c.error);
        if (!c.error)
            EXPECT_EQ(parsed.drivePaths, c.drives);
        else
            EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(ParseWindowArguments({"--help"}).help);
}
