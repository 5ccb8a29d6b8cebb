#include "output/SafeName.h"

#include <QFile>

#include <climits>
#include <sys/stat.h>
#include <cstdlib>

namespace vexlo {

namespace {

int utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

// The longest prefix of `text` that fits in `bytes` UTF-8 bytes, never
// splitting a surrogate pair.
QString prefixWithin(const QString& text, int bytes)
{
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        const int width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int cost = utf8Bytes(text.mid(i, width));
        if (used + cost > bytes)
            break;
        used += cost;
        i += width;
    }
    return text.left(i);
}

} // namespace

QString SafePathComponent(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QLatin1Char('_') + safe;
    if (utf8Bytes(safe) <= kMaxComponentBytes)
        return safe;

    // Keep an extension of reasonable length; the stem takes what is left.
    QString extension;
    const int dot = safe.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && utf8Bytes(safe.mid(dot)) <= 32)
        extension = safe.mid(dot);
    const QString stem = prefixWithin(safe.left(safe.size() - extension.size()),
                                      kMaxComponentBytes - utf8Bytes(extension));
    // A stem cut to nothing cannot happen (the extension is at most 32 bytes),
    // but "." alone must never come out.
    return stem.isEmpty() ? QLatin1Char('_') + extension : stem + extension;
}

QString RealFolderPath(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), resolved))
        return QString();
    const QString path = QFile::decodeName(resolved);
    struct stat st;
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return QString();
    return path;
}

bool FolderLiesInside(const QString& folder, const QString& root)
{
    if (root.isEmpty())
        return false;
    const QString real = RealFolderPath(folder);
    if (real.isEmpty())
        return false;
    if (real == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return real.startsWith(prefix);
}

} // namespace vexlo
