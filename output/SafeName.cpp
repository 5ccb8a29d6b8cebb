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

QString WindowsSafeName(const QString& safeName)
{
    QString name = safeName;
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|')
            name[i] = QLatin1Char('_');
    }
    for (int i = name.size() - 1; i >= 0 && (name.at(i) == QLatin1Char('.') || name.at(i) == QLatin1Char(' ')); --i)
        name[i] = QLatin1Char('_');
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString stem = (dot < 0 ? name : name.left(dot)).toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    const bool numbered = stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
    if (numbered || devices.contains(stem))
        name.insert(dot < 0 ? name.size() : dot, QLatin1Char('_'));
    // The added "_" may take a name of the longest length past it.
    return name == safeName ? name : SafePathComponent(name);
}

QStringList TargetNameForms(const QString& safeName)
{
    QStringList forms{safeName};
    const QString windows = WindowsSafeName(safeName);
    QString ascii;
    for (const char byte : windows.toUtf8()) {
        const auto u = static_cast<unsigned char>(byte);
        if (u >= 0x20 && u < 0x7F)
            ascii += QLatin1Char(byte);
        else
            ascii += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    ascii = SafePathComponent(ascii);
    for (const QString& form : {windows, ascii})
        if (!forms.contains(form))
            forms << form;
    return forms;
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
