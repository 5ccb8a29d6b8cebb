#pragma once

// The recovery tree flattened for the scan and sweep tests: one entry per
// row, parents before children, with the path of column-0 texts joined by
// "/" (as vexlo-cli scan prints it, without the escaping) and the ten cells.
#include "tree/RecoveryTree.h"
#include "support/TreeItem.h"

#include <QStringList>

#include <vector>

namespace vexlo::test {

struct DumpedRow {
    QString path;
    QStringList cells;          // ten texts, empty where the row has no item
    QVector<bool> hasCell;      // whether there is an item in the column
    TreeItem item = nullptr;

    QString cell(TreeColumn c) const { return cells.at(col(c)); }
    bool has(TreeColumn c) const { return hasCell.at(col(c)); }
    bool tristate() const { return item->isAutoTristate(); }
    int depth() const { return path.count(QLatin1Char('/')); }
};

inline std::vector<DumpedRow> DumpTree(const TestTreeModel& model)
{
    std::vector<DumpedRow> rows;
    struct Pending { TreeItem item; QString parentPath; bool top; };
    std::vector<Pending> stack;
    for (int r = model.rowCount() - 1; r >= 0; --r)
        stack.push_back({model.item(r, 0), QString(), true});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        DumpedRow row;
        row.item = p.item;
        row.path = p.top ? p.item->text() : p.parentPath + QLatin1Char('/') + p.item->text();
        for (int c = 0; c < kTreeColumnCount; ++c) {
            TreeItem cell = p.item->parent() ? p.item->parent()->child(p.item->row(), c)
                                                         : model.item(p.item->row(), c);
            row.cells << (cell ? cell->text() : QString());
            row.hasCell << (cell != nullptr);
        }
        rows.push_back(row);
        for (int r = p.item->rowCount() - 1; r >= 0; --r)
            stack.push_back({p.item->child(r, 0), row.path, false});
    }
    return rows;
}

// The first row with `path`; nullptr when there is none.
inline const DumpedRow* FindRow(const std::vector<DumpedRow>& rows, const QString& path)
{
    for (const DumpedRow& row : rows)
        if (row.path == path)
            return &row;
    return nullptr;
}

// Every row whose path starts with `prefix` + "/".
inline std::vector<DumpedRow> RowsBelow(const std::vector<DumpedRow>& rows, const QString& prefix)
{
    std::vector<DumpedRow> out;
    for (const DumpedRow& row : rows)
        if (row.path.startsWith(prefix + QLatin1Char('/')))
            out.push_back(row);
    return out;
}

inline QStringList Paths(const std::vector<DumpedRow>& rows)
{
    QStringList out;
    for (const DumpedRow& row : rows)
        out << row.path;
    return out;
}

} // namespace vexlo::test
