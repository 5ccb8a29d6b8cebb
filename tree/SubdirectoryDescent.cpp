// The two helpers for a directory whose index lies in another record than
// its own (named by its attribute list): they walk the index there and treat
// each child as the directory's own walk would.
#include "tree/TreeBuilder.h"

namespace vexlo {

namespace {
// The index attribute is the first attribute of its type among the first
// twelve of the record.
AttributeWalkResult findIndexAttribute(const Record& record, uint32_t type)
{
    AttributeWalkRule rule;
    rule.maxSteps = 11;
    return FindAttribute(record.view(), record.firstAttributeOffset(), type, rule);
}
} // namespace

bool TreeBuilder::openIndexRecord(uint32_t indexRecord, uint32_t type, QString& path, const QString& name,
                                  uint32_t baseRecord, Record& record, int64_t& indexAttribute)
{
    if (!mft_.readRecord(indexRecord, record))
        return false;
    if (copying()) {
        if (!contentWriter)
            return false;
        const QString folder = contentWriter->makeFolder(path, name, baseRecord);
        if (folder.isEmpty())
            return false;
        path = folder;
    }
    const AttributeWalkResult found = findIndexAttribute(record, type);
    if (!found.found())
        return false;
    indexAttribute = found.offset;
    return true;
}

bool TreeBuilder::enterIndexAllocation(RowId parentItem, const VolumeLocation& volume, uint32_t indexRecord,
                                       Walk walk, ListInto into, QString& path, const QString& name,
                                       uint32_t baseRecord, int depth)
{
    Record record;
    int64_t allocation = -1;
    if (!openIndexRecord(indexRecord, AttributeType::IndexAllocation, path, name, baseRecord, record,
                         allocation))
        return false;
    // The children count one level deeper than the directory.
    walkIndexBlocks(record, allocation, baseRecord, parentItem, parentItem, volume, walk, into, path, depth + 1);
    return true;
}

bool TreeBuilder::enterIndexRoot(RowId parentItem, const VolumeLocation& volume, uint32_t indexRecord, Walk walk,
                                 ListInto into, QString& path, const QString& name, uint32_t baseRecord, int depth)
{
    Record record;
    int64_t root = -1;
    if (!openIndexRecord(indexRecord, AttributeType::IndexRoot, path, name, baseRecord, record, root))
        return false;
    // Listed in every mode: the entries of a small directory live only here.
    walkRootEntries(record, root, baseRecord, parentItem, parentItem, volume, walk, into, path, depth + 1);
    return true;
}

} // namespace vexlo
