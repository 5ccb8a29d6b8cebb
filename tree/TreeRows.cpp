#include "tree/TreeRows.h"

#include <QStandardItem>
#include <QStandardItemModel>

namespace vexlo {

namespace {

// Check behaviour is set before the item joins the model: setting it later
// would fire itemChanged on a half-built row.
QStandardItem* newNameItem(const QIcon& icon, const QString& text, bool tristate, bool checked)
{
    auto* item = new QStandardItem(icon, text);
    item->setCheckable(true);
    if (tristate)
        item->setAutoTristate(true);
    if (checked)
        item->setCheckState(Qt::Checked);
    return item;
}

// Where a row keeps the name of the index entry it was listed from.
constexpr int kLinkNameRole = Qt::UserRole + 1;

using RowCells = QList<QStandardItem*>;

RowCells emptyRow()
{
    RowCells row;
    row.reserve(kTreeColumnCount);
    for (int c = 0; c < kTreeColumnCount; ++c)
        row.append(nullptr);
    return row;
}

void put(RowCells& row, TreeColumn column, const std::optional<QString>& text)
{
    if (text)
        row[col(column)] = new QStandardItem(*text);
}

// The whole row joins the model in one insertion: cells set one by one with
// setChild would each fire itemChanged. Trailing empty cells are left out.
RowCells trimmed(RowCells row)
{
    while (row.size() > 1 && !row.constLast())
        row.removeLast();
    return row;
}

QStandardItem* appendEntryRow(QStandardItem* parent, const QIcon& icon, const EntryCells& cells, bool tristate)
{
    if (!parent)
        return nullptr;
    RowCells row = emptyRow();
    QStandardItem* item = newNameItem(icon, cells.name, tristate, cells.checked);
    if (cells.linkName)
        item->setData(*cells.linkName, kLinkNameRole);
    row[col(TreeColumn::Name)] = item;
    put(row, TreeColumn::Size, cells.sizeText);
    put(row, TreeColumn::Created, cells.created);
    if (cells.recordNumber)
        put(row, TreeColumn::RecordNumber, QString::number(*cells.recordNumber));
    put(row, TreeColumn::ReadState, cells.readState);
    put(row, TreeColumn::LastAccess, cells.lastAccess);
    parent->appendRow(trimmed(row));
    return item;
}

} // namespace

QStandardItem* AppendVolumeRow(RecoveryTreeModel& model, const QIcon& icon, const VolumeCells& cells)
{
    RowCells row = emptyRow();
    QStandardItem* item = newNameItem(icon, cells.caption, true, false);
    row[col(TreeColumn::Name)] = item;
    put(row, TreeColumn::FileSystem, TreeText::FileSystemNtfs);
    put(row, TreeColumn::PartitionStart, QString::number(cells.partitionStartSector));
    put(row, TreeColumn::MftStart, QString::number(cells.mftStartSector));
    put(row, TreeColumn::SectorsPerCluster, QString::number(cells.sectorsPerCluster));
    put(row, TreeColumn::ReadState, cells.scanKind);
    model.appendRow(trimmed(row));
    return item;
}

QStandardItem* AppendDirectoryRow(QStandardItem* parent, const QIcon& icon, const EntryCells& cells)
{
    return appendEntryRow(parent, icon, cells, true);
}

QStandardItem* AppendFileRow(QStandardItem* parent, const QIcon& icon, const EntryCells& cells)
{
    return appendEntryRow(parent, icon, cells, false);
}

void SetCell(QStandardItem* item, TreeColumn column, const QString& text)
{
    if (!item)
        return;
    const int row = item->row();
    if (QStandardItem* parent = item->parent()) {
        parent->setChild(row, col(column), new QStandardItem(text));
    } else if (QStandardItemModel* model = item->model()) {
        model->setItem(row, col(column), new QStandardItem(text));
    }
}

QString CreationDateText(int year, int month, int day)
{
    return QStringLiteral("%1年%2月%3日").arg(year).arg(month).arg(day);
}

QString LastAccessText(int year, int month, int day, int hour, int minute, int second)
{
    return QStringLiteral("%1/%2/%3 %4:%5:%6").arg(year).arg(month).arg(day).arg(hour).arg(minute).arg(second);
}

QModelIndex TopLevelIndex(const QModelIndex& index)
{
    QModelIndex top = index;
    while (top.parent().isValid())
        top = top.parent();
    if (!top.isValid() || top.column() == 0)
        return top;
    return top.sibling(top.row(), 0);
}

QString CellText(const QModelIndex& index, TreeColumn column)
{
    if (!index.isValid())
        return {};
    return index.sibling(index.row(), col(column)).data(Qt::DisplayRole).toString();
}

int64_t CellNumber(const QModelIndex& index, TreeColumn column)
{
    bool ok = false;
    const qlonglong value = CellText(index, column).toLongLong(&ok, 10);
    return ok ? value : 0;
}

uint32_t RecordNumberOf(const QModelIndex& index)
{
    bool ok = false;
    const uint value = CellText(index, TreeColumn::RecordNumber).toUInt(&ok, 10);
    return ok ? value : 0;
}

VolumeGeometry VolumeGeometryOf(const QModelIndex& index)
{
    VolumeGeometry g;
    const QModelIndex volume = TopLevelIndex(index);
    if (!volume.isValid())
        return g;
    g.volumeRow = volume.row();
    g.isNtfs = CellText(volume, TreeColumn::FileSystem) == TreeText::FileSystemNtfs;
    g.partitionStartSector = CellNumber(volume, TreeColumn::PartitionStart);
    g.mftStartSector = CellNumber(volume, TreeColumn::MftStart);
    bool ok = false;
    const int spc = CellText(volume, TreeColumn::SectorsPerCluster).toInt(&ok, 10);
    g.sectorsPerCluster = ok ? spc : 0;
    return g;
}

bool IsListed(const QModelIndex& index)
{
    return CellText(index, TreeColumn::ReadState) == ListedState::Listed;
}

bool IsDirectoryOrVolume(const QStandardItem* item)
{
    return item && item->isAutoTristate();
}

int CheckStateOf(const QStandardItem* item)
{
    if (!item)
        return 0;
    bool ok = false;
    const int state = item->data(Qt::CheckStateRole).toInt(&ok);
    return ok ? state : 0;
}

std::optional<QString> LinkNameOf(const QModelIndex& index)
{
    const QVariant name = index.sibling(index.row(), col(TreeColumn::Name)).data(kLinkNameRole);
    if (!name.isValid())
        return std::nullopt;
    return name.toString();
}

} // namespace vexlo
