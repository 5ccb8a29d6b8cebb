#include "tree/TreeBuilder.h"

namespace vexlo {

TreeBuilder::TreeBuilder(MftReader& mft, IndexReader& index, UserInterface& ui, SweepTables& sweep,
                         RecoveryTreeModel*& model)
    : mft_(mft), index_(index), ui_(ui), sweep_(sweep), model_(model)
{
    sincePump_.start();
}

// The listing itself follows in DirectoryExpansion.cpp, EntryRow.cpp,
// SubdirectoryDescent.cpp and ExtensionName.cpp; until then these do nothing.
void TreeBuilder::ExpandRecord(QStandardItem*, int64_t, int64_t, uint32_t, int, int, int, QString&, int) {}
void TreeBuilder::AddEntryRow(QStandardItem*, int64_t, int64_t, uint32_t, int, int, int, const QString&, int) {}
QString TreeBuilder::ReadExtensionName(QStandardItem*, int64_t, int64_t, uint32_t, int, int, uint32_t)
{
    return QString();
}
void TreeBuilder::enterIndexAllocation(QStandardItem*, int64_t, int64_t, uint32_t, int, int, int, QString&,
                                       const QString&, uint32_t, int) {}
void TreeBuilder::enterIndexRoot(QStandardItem*, int64_t, int64_t, uint32_t, int, int, int, QString&,
                                 const QString&, uint32_t, int) {}
void TreeBuilder::extractFile(QStandardItem*, int64_t, int64_t, uint32_t, int, int, int, const QString&,
                              const QString&, uint32_t) {}

} // namespace vexlo
