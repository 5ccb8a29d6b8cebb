#include "tree/PathRepair.h"

#include "disk/SizeText.h"
#include "tree/ElapsedPump.h"
#include "tree/TreeRows.h"

#include <QHash>
#include <QStandardItem>

namespace vexlo {

namespace {

constexpr int kRootRecord = 5;

// Restores the reader's mode however the repair ends.
class PathRepairModeScope {
public:
    explicit PathRepairModeScope(MftReader& mft) : mft_(mft) { mft_.pathRepairMode = 1; }
    ~PathRepairModeScope() { mft_.pathRepairMode = 0; }
    PathRepairModeScope(const PathRepairModeScope&) = delete;
    PathRepairModeScope& operator=(const PathRepairModeScope&) = delete;

private:
    MftReader& mft_;
};

class Repair {
public:
    Repair(MftReader& mft, UserInterface& ui, const SweepTables& tables)
        : mft_(mft), ui_(ui), tables_(tables), pump_(ui)
    {
    }

    void run()
    {
        const PerRecordTable& table = tables_.RecordTable;
        if (!table.at(kRootRecord).item)
            return;
        deletedFilesRow_ = table.at(kRootRecord).item;
        folderIcon_ = ui_.folderIcon();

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
        QStandardItem* current = deletedFilesRow_;
        for (int i = 1; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            if (QStandardItem* existing = child(current, part)) {
                current = existing;
                continue;
            }
            EntryCells cells;
            cells.name = part;
            cells.recordNumber = data;
            cells.readState = ListedState::Listed;
            if (i + 1 < parts.size()) {
                current = AppendDirectoryRow(current, folderIcon_, cells);
            } else {
                const bool isFile = entry.flags == 0 || entry.flags == 1;
                const int64_t size = isFile ? entry.size : 0;
                if (size != 0)
                    cells.sizeText = BytesToSizeText(uint64_t(size));
                current = AppendFileRow(current, isFile ? ui_.fileIcon(part) : folderIcon_, cells);
            }
            remember(current);
        }
    }

    // The first child of `parent` whose caption is `name`, as a walk of the
    // children in row order finds it. The children of each row are indexed
    // once; rows this repair appends join the index as they are made.
    QStandardItem* child(QStandardItem* parent, const QString& name)
    {
        auto index = children_.find(parent);
        if (index == children_.end()) {
            index = children_.insert(parent, {});
            for (int row = 0; row < parent->rowCount(); ++row) {
                pump_.pump();
                QStandardItem* item = parent->child(row, 0);
                if (item && !index->contains(item->text()))
                    index->insert(item->text(), item);
            }
        }
        pump_.pump();
        return index->value(name, nullptr);
    }

    void remember(QStandardItem* item)
    {
        auto index = children_.find(item->parent());
        if (index != children_.end() && !index->contains(item->text()))
            index->insert(item->text(), item);
    }

    MftReader& mft_;
    UserInterface& ui_;
    const SweepTables& tables_;
    ElapsedPump pump_;
    QStandardItem* deletedFilesRow_ = nullptr;
    QIcon folderIcon_;
    QHash<QStandardItem*, QHash<QString, QStandardItem*>> children_;
};

} // namespace

void RepairPaths(MftReader& mft, UserInterface& ui, const SweepTables& tables, int64_t, int64_t, int)
{
    // The geometry is that of the records MftRunList already locates; the
    // information records are found through it.
    ui.setStatusText(QStringLiteral("正在修复文件路径和文件名"));
    {
        PathRepairModeScope mode(mft);
        Repair(mft, ui, tables).run();
    }
    ui.setStatusText(QStringLiteral("修复文件路径和文件名结束"));
}

} // namespace vexlo
