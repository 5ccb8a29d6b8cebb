#include "output/FileTypeIcon.h"

#include "output/SafeName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtGlobal>

namespace vexlo {

QIcon fileTypeIcon(const QString& name)
{
    // The name goes after the random part, so the file keeps its extension.
    // It comes from a disk: a "/" in it must not reach another folder.
    QString safe = SafePathComponent(name);
    const QString base = QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("_XXXXXX");
    // The whole component (random part included) must stay within 255 bytes.
    const int room = kMaxComponentBytes - QFileInfo(base).fileName().toUtf8().size();
    if (safe.toUtf8().size() > room) {
        const int dot = safe.lastIndexOf(QLatin1Char('.'));
        safe = dot >= 0 ? safe.mid(dot) : QString();
        if (safe.toUtf8().size() > room)
            safe.clear();
    }
    QTemporaryFile file(base + safe);
    file.setAutoRemove(false);
    if (!file.open()) {
        qWarning("failed to write temporary file%s", qPrintable(file.fileName()));
        return QIcon();
    }
    const QString path = file.fileName();
    file.close();
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    QFile::remove(path);
    return icon;
}

} // namespace vexlo
