#pragma once

#include "app/MainWindow.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vexlo::test {

// A window on a wide desktop with one blank 64 MiB image (in a temporary
// folder) as its only drive, so no test reads the machine's disks.
struct WindowUnderTest {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    explicit WindowUnderTest(QSize desktop = QSize(1280, 800))
    {
        const QString image = dir.filePath(QStringLiteral("blank.img"));
        QFile file(image);
        if (file.open(QIODevice::WriteOnly)) {
            file.resize(64 << 20);
            file.close();
        }
        MainWindowOptions options;
        options.desktopSize = desktop;
        options.drivePaths = QStringList{image};
        window = std::make_unique<MainWindow>(options);
    }

    template <typename T>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace vexlo::test
