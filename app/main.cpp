#include "app/ClassicStyle.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>

namespace {

// Without a desktop session Qt falls back to the bare "hicolor" theme, which
// has no drive or folder icons. Take a full theme that the install script
// puts on the machine, so the tree and the disk list show their icons.
void chooseIconTheme()
{
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    for (const char* theme : {"Adwaita", "oxygen"}) {
        for (const QString& base : QIcon::themeSearchPaths()) {
            if (QDir(base + QLatin1Char('/') + QLatin1String(theme)).exists(QStringLiteral("index.theme"))) {
                QIcon::setThemeName(QLatin1String(theme));
                return;
            }
        }
    }
}

// The window takes the classic look (ClassicStyle.h) unless the user chose a
// style with -style or QT_STYLE_OVERRIDE.
bool styleChosenByUser(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-style" || arg == "--style" || arg.startsWith("-style=") || arg.startsWith("--style="))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool keepStyle = styleChosenByUser(argc, argv);
    QApplication app(argc, argv);
    if (!keepStyle) {
        if (QStyle* classic = vexlo::CreateClassicStyle())
            QApplication::setStyle(classic);
    }

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const vexlo::WindowCommandLine commandLine = vexlo::ParseWindowArguments(arguments);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(commandLine.error), qPrintable(vexlo::WindowUsage()));
        return 2;
    }
    if (commandLine.help) {
        std::printf("%s\n", qPrintable(vexlo::WindowUsage()));
        return 0;
    }

    chooseIconTheme();

    vexlo::MainWindowOptions options;
    options.drivePaths = commandLine.drivePaths;
    vexlo::MainWindow window(options);
    window.show();
    return app.exec();
}
