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
    for (int i = 0; i < safe.size(); ++i) {
        const QChar c = safe.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) {
            safe[i] = QLatin1Char('_');
        } else if (c.isHighSurrogate() && i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate()) {
            ++i;  // a whole pair
        } else if (c.isSurrogate()) {
            // A lone half has no encoding: it is written as U+FFFD anyway,
            // and two such names must be seen to meet.
            safe[i] = QChar(0xFFFD);
        }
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

QString NumberedName(const QString& safeName, int k)
{
    if (k <= 1)
        return safeName;
    // A leading dot starts a hidden name and a trailing one ends it: neither
    // is an extension.
    QString extension;
    const int dot = safeName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < safeName.size() - 1 && utf8Bytes(safeName.mid(dot)) <= 32)
        extension = safeName.mid(dot);
    const QString tail = QStringLiteral(" (%1)").arg(k) + extension;
    const QString stem = prefixWithin(safeName.left(safeName.size() - extension.size()),
                                      kMaxComponentBytes - utf8Bytes(tail));
    return stem + tail;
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

} // namespace vexlo
