#include "tree/PathRepair.h"

#include "tree/ElapsedPump.h"
#include "tree/TreeRows.h"

#include <QHash>

namespace vexlo {

namespace {

constexpr int kRootRecord = 5;

// Whole recycled paths while the repair runs; the last part again however it ends.
class WholeRecycledPaths {
public:
    explicit WholeRecycledPaths(MftReader& mft) : mft_(mft) { mft_.recycledPath = MftReader::RecycledPath::WholePath; }
    ~WholeRecycledPaths() { mft_.recycledPath = MftReader::RecycledPath::LastPart; }
    WholeRecycledPaths(const WholeRecycledPaths&) = delete;
    WholeRecycledPaths& operator=(const WholeRecycledPaths&) = delete;

private:
    MftReader& mft_;
};

class Repair {
public:
    Repair(MftReader& mft, RecoveryTree& tree, UserInterface& ui, const SweepTables& tables)
        : mft_(mft), tree_(tree), tables_(tables), pump_(ui)
    {
    }

    void run()
    {
        const PerRecordTable& table = tables_.RecordTable;
        if (!tree_.contains(table.at(kRootRecord).item))
            return;
        deletedFilesRow_ = table.at(kRootRecord).item;

        // The information records by name, in list order: every one that
        // matches a data record is used.
        QHash<QString, QVector<uint32_t>> infoByName;
        for (uint32_t info : tables_.recycleInfoRecords)
            infoByName[table.at(info).name].append(info);

        for (uint32_t data : tables_.recycledDataRecords) {
            QString infoName = table.at(data).name;
            infoName.replace(QLatin1String("$R"), QLatin1String("$I"));
            const auto found = infoByName.constFind(infoName);
            if (found == infoByName.constEnd())
                continue;
            for (uint32_t info : *found)
                repair(data, info, infoName);
        }
    }

private:
    void repair(uint32_t data, uint32_t info, const QString& infoName)
    {
        const QString path = mft_.ReadRecycledPath(info, infoName);
        // "C:\docs\plan.docx": the drive, the folders, the file's name. A
        // path that cannot be read, or the missing-name marker, has no
        // backslash and is passed over.
        const QStringList parts = path.split(QLatin1Char('\\'), Qt::KeepEmptyParts);
        if (parts.size() < 2)
            return;
        const RecordInfo& entry = tables_.RecordTable.at(data);
        RowId current = deletedFilesRow_;
        for (int i = 1; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            if (const RowId existing = child(current, part)) {
                current = existing;
                continue;
            }
            EntryCells cells;
            cells.name = part;
            cells.recordNumber = data;
            cells.listing = Listing::Listed;
            if (i + 1 < parts.size()) {
                cells.icon = RowIcon::Folder;
                current = tree_.appendDirectory(current, cells);
            } else {
                const bool isFile = entry.flags == 0 || entry.flags == 1;
                const int64_t size = isFile ? entry.size : 0;
                if (size != 0)
                    cells.size = uint64_t(size);
                cells.icon = isFile ? RowIcon::File : RowIcon::Folder;
                current = tree_.appendFile(current, cells);
            }
            if (!current)
                return;
            remember(current);
        }
    }

    // The first child of `parent` whose caption is `name`, as a walk of the
    // children in row order finds it. The children of each row are indexed
    // once; rows this repair appends join the index as they are made.
    RowId child(RowId parent, const QString& name)
    {
        auto index = children_.find(parent);
        if (index == children_.end()) {
            index = children_.insert(parent, {});
            for (int row = 0, n = tree_.childCount(parent); row < n; ++row) {
                pump_.pump();
                const RowId item = tree_.childAt(parent, row);
                const QString text = tree_.name(item);
                if (item && !index->contains(text))
                    index->insert(text, item);
            }
        }
        pump_.pump();
        return index->value(name, RowId());
    }

    void remember(RowId item)
    {
        auto index = children_.find(tree_.parentOf(item));
        const QString text = tree_.name(item);
        if (index != children_.end() && !index->contains(text))
            index->insert(text, item);
    }

    MftReader& mft_;
    RecoveryTree& tree_;
    const SweepTables& tables_;
    ElapsedPump pump_;
    RowId deletedFilesRow_;
    QHash<RowId, QHash<QString, RowId>> children_;
};

} // namespace

void RepairPaths(MftReader& mft, RecoveryTree& tree, UserInterface& ui, const SweepTables& tables)
{
    // The geometry is that of the records MftRunList already locates; the
    // information records are found through it.
    ui.setStatusText(QStringLiteral("正在修复文件路径和文件名"));
    {
        WholeRecycledPaths mode(mft);
        Repair(mft, tree, ui, tables).run();
    }
    ui.setStatusText(QStringLiteral("修复文件路径和文件名结束"));
}

} // namespace vexlo
