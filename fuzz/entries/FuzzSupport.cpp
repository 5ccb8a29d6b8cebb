/*
 * Gives the fuzz targets one shared application object, a capped copy of the input, and named
 * folders under a single temporary root.
 */
#include "fuzz/entries/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace vexlo::fuzz {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "vexlo-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QByteArray inputBytes(const uint8_t* data, size_t size, size_t limit)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(std::min(size, limit)));
}

QString scratchRoot()
{
    // Deleted at normal exit; std::abort skips that and leaves the files.
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vexlo-fuzz-XXXXXX"));
    return root.path();
}

QString scratchFolder(const QString& name)
{
    const QString path = scratchRoot() + QLatin1Char('/') + name;
    // Asking for the same name again wipes the earlier files.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace vexlo::fuzz
