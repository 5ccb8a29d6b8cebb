#pragma once

// The Sleuth Kit's view of a volume (fls -r -p, as the fixture manifests keep
// it), reduced to what a listing shows: per directory record, the records of
// its live entries, one per name.
#include <QMap>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace vexlo::test {

struct FlsTree {
    QMap<QString, uint32_t> recordOfPath;          // "" is the root, record 5
    QMap<uint32_t, QVector<uint32_t>> children;    // sorted records of live entries
    QMap<uint32_t, QStringList> childNames;

    explicit FlsTree(const QStringList& lines)
    {
        recordOfPath.insert(QString(), 5);
        struct Line { QString path; uint32_t record; };
        QVector<Line> live;
        for (const QString& line : lines) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            const QString head = line.left(tab);
            const QString path = line.mid(tab + 1);
            if (head.contains(QLatin1String(" * ")))
                continue;  // deleted
            const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (last.contains(QLatin1Char(':')) || path.startsWith(QLatin1String("$OrphanFiles")))
                continue;  // a stream, or TSK's own folder
            QString inode = head.split(QLatin1Char(' ')).last();
            inode.chop(1);
            const uint32_t record = inode.section(QLatin1Char('-'), 0, 0).toUInt();
            if (!recordOfPath.contains(path))
                recordOfPath.insert(path, record);
            live.append({path, record});
        }
        for (const Line& l : live) {
            const int slash = l.path.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : l.path.left(slash);
            if (!recordOfPath.contains(parent))
                continue;
            children[recordOfPath.value(parent)].append(l.record);
            childNames[recordOfPath.value(parent)].append(l.path.mid(slash + 1));
        }
        for (auto& v : children)
            std::sort(v.begin(), v.end());
    }
};

} // namespace vexlo::test
