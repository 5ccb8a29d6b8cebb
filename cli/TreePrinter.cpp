#include "cli/TreePrinter.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <vector>

namespace vexlo {

QString EscapePathComponent(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (const QChar c : caption) {
        switch (c.unicode()) {
        case '%': out += QLatin1String("%25"); break;
        case '/': out += QLatin1String("%2F"); break;
        case '\t': out += QLatin1String("%09"); break;
        case '\n': out += QLatin1String("%0A"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

struct Pending {
    QStandardItem* item;
    QString parentPath;
    bool topLevel;
};

QString cellText(const QStandardItem* parent, const RecoveryTreeModel& model, int row, int column)
{
    const QStandardItem* cell = parent ? parent->child(row, column) : model.item(row, column);
    return cell ? cell->text() : QString();
}

} // namespace

void PrintTree(const RecoveryTreeModel& model, std::FILE* out)
{
    // Depth-first without recursion: trees from damaged disks can be deep.
    std::vector<Pending> stack;
    for (int row = model.rowCount() - 1; row >= 0; --row)
        if (QStandardItem* item = model.item(row, 0))
            stack.push_back({item, QString(), true});
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        QStandardItem* item = pending.item;
        const QString path = pending.topLevel
            ? EscapePathComponent(item->text())
            : pending.parentPath + QLatin1Char('/') + EscapePathComponent(item->text());
        QString line = path;
        for (int column = 1; column < kTreeColumnCount; ++column)
            line += QLatin1Char('\t') + cellText(item->parent(), model, item->row(), column);
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        for (int row = item->rowCount() - 1; row >= 0; --row)
            if (QStandardItem* child = item->child(row, 0))
                stack.push_back({child, path, false});
    }
    std::fflush(out);
}

} // namespace vexlo
