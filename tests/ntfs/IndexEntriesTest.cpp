/*
 * Runs the two index-entry walks, over an index root inside a record and over an index block, on
 * entries built by hand. Both helpers build the buffer, let the case damage it, walk it and return
 * the child record numbers in the order given. The table test feeds the same entries and rules to
 * both walks and compares each list with its own expectation. A last test checks that an entry's
 * name can be read during the walk.
 */
#include "IndexBuilder.h"
#include "RecordBuilder.h"

#include "ntfs/IndexEntries.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Both the default parent in child() and the folder given to the walks, so entries pass the parent
// check unless a case names another parent, as record 23 does with 99.
constexpr uint32_t kFolder = 40;

QByteArray child(uint32_t record, const QString& name, uint8_t nameSpace = 1, uint32_t parent = kFolder)
{
    return indexEntry(record, name, nameSpace, parent);
}

// Changes only the stored length; the entry keeps its bytes, so the one added after it stays where
// it was.
QByteArray ofLength(QByteArray entry, uint16_t length)
{
    putU16(entry, 8, length);
    return entry;
}

// The rules every case starts from; each case changes what it is about.
IndexEntryRules baseRules()
{
    IndexEntryRules rules;
    rules.leftOut = IndexEntryRules::LeftOut::RootFolder;
    rules.recordZero = IndexEntryRules::RecordZero::EndsWalk;
    rules.keyParent = IndexEntryRules::KeyParent::Any;
    rules.zeroLength = IndexEntryRules::ZeroLength::EndsBeforeIt;
    rules.rootFirstEntry = IndexEntryRules::Width::Bits16;
    rules.blockEntriesEnd = IndexEntryRules::Width::Bits32;
    return rules;
}

std::vector<uint32_t> rootWalk(const QList<QByteArray>& entries, const IndexEntryRules& rules,
                               const std::function<void(QByteArray&)>& damage)
{
    // Damage is applied to the content before it goes into the record, so its offsets count from
    // the start of the content: 16 for the first entry, 20 for the bytes in use.
    QByteArray content = indexRoot(entries);
    if (damage)
        damage(content);
    RecordBuilder record(kFolder, 3);
    record.standardInformation();
    const int root = record.resident(0x90, content);
    record.end();
    std::vector<uint32_t> given;
    const ByteView view(reinterpret_cast<const uint8_t*>(record.bytes.constData()), size_t(record.bytes.size()));
    ForEachRootEntry(view, root, kFolder, rules, [&](const IndexEntryRef& e) { given.push_back(e.child); });
    return given;
}

std::vector<uint32_t> blockWalk(const QList<QByteArray>& entries, const IndexEntryRules& rules,
                                const std::function<void(QByteArray&)>& damage)
{
    IndexBlockBuilder builder;
    for (const QByteArray& e : entries)
        builder.add(e);
    // Here offsets count from the start of the block, so the end of the entries is at 28. The
    // damage comes after the last add(), which would otherwise write that field again.
    if (damage)
        damage(builder.bytes);
    IndexBlock block;
    // The bytes are copied in their true form, not from disk(), so no update sequence has to be
    // undone before the walk.
    std::copy(builder.bytes.begin(), builder.bytes.end(), block.bytes.begin());
    std::vector<uint32_t> given;
    ForEachBlockEntry(block, kFolder, rules, [&](const IndexEntryRef& e) { given.push_back(e.child); });
    return given;
}

} // namespace

// Each rule of the index-entry walks on crafted entries, in the root and in
// a block alike (the header fields are each walk's own).
TEST(IndexEntries, Rules)
{
    using R = IndexEntryRules;
    // Record 22 is in name space 2, a DOS name, and is missing from every expected list, whatever
    // the rule.
    const QList<QByteArray> mixed = {child(21, "a"), child(5, "."), child(7, "$Boot"), child(22, "A~1", 2),
                                     child(23, "other", 1, 99), child(24, "b"), lastEntry()};
    // Two entries for record 0 tell the rules apart: ending at the first gives 21, excusing only
    // "$MFT" gives 21 and 24, and stepping over both reaches 25.
    const QList<QByteArray> zeros = {child(21, "a"), child(0, "$MFT"), child(24, "b"), child(0, "zero"),
                                     child(25, "c"), lastEntry()};
    const QList<QByteArray> zeroLength = {child(21, "a"), ofLength(child(26, "d"), 0), child(27, "e"), lastEntry()};
    const QList<QByteArray> plain = {child(21, "a"), child(24, "b"), lastEntry()};
    // 88 bytes: a 16-byte header, 66 bytes of fixed key fields and 2 for the name make 84, rounded
    // up to a multiple of 8. The second entry of a block therefore starts at 64 + 88 = 152. Set as
    // the root's bytes in use, 88 counts from 16 and ends at 104, past the first entry's start at
    // 32 but before the second's at 120, so only 21 is given.
    const int firstLength = child(21, "a").size();

    struct Case {
        const char* what;
        QList<QByteArray> entries;
        std::function<void(R&)> rule;
        std::vector<uint32_t> root;
        std::vector<uint32_t> block;
        std::function<void(QByteArray&)> damageRoot = nullptr;   // the root's content
        std::function<void(QByteArray&)> damageBlock = nullptr;  // the block
    };
    // The width cases set the upper half of a field to 1. The root's first-entry offset is then 16
    // in 16 bits but 65552 in 32, outside the record, so nothing is given. The block's end is 152
    // in 16 bits, which stops before the second entry, but 65688 in 32, where the last entry ends
    // the walk instead.
    const Case cases[] = {
        {"record 5 left out; DOS names never given", mixed, [](R&) {}, {21, 7, 23, 24}, {21, 7, 23, 24}},
        {"records 1-20 left out", mixed, [](R& r) { r.leftOut = R::LeftOut::SystemFiles; }, {21, 23, 24},
         {21, 23, 24}},
        {"the key must name the folder", mixed, [](R& r) { r.keyParent = R::KeyParent::MustBeFolder; },
         {21, 7, 24}, {21, 7, 24}},
        {"record 0 ends the walk", zeros, [](R&) {}, {21}, {21}},
        {"record 0 ends the walk unless it is the $MFT's entry", zeros,
         [](R& r) { r.recordZero = R::RecordZero::EndsWalkUnlessMft; }, {21, 24}, {21, 24}},
        {"record 0 stepped over", zeros, [](R& r) { r.recordZero = R::RecordZero::SteppedOver; }, {21, 24, 25},
         {21, 24, 25}},
        {"length 0 ends the walk before the entry", zeroLength, [](R&) {}, {21}, {21}},
        {"length 0 gives the entry, then ends", zeroLength,
         [](R& r) { r.zeroLength = R::ZeroLength::GivenThenEnds; }, {21, 26}, {21, 26}},
        {"root first-entry offset read in 16 bits", plain, [](R&) {}, {21, 24}, {21, 24},
         [](QByteArray& c) { putU16(c, 18, 1); }},
        {"root first-entry offset read in 32 bits", plain, [](R& r) { r.rootFirstEntry = R::Width::Bits32; },
         {}, {21, 24}, [](QByteArray& c) { putU16(c, 18, 1); }},
        {"block entries' end read in 32 bits", plain, [](R&) {}, {21, 24}, {21, 24}, nullptr,
         [&](QByteArray& b) { putU16(b, 28, uint16_t(64 + firstLength)); putU16(b, 30, 1); }},
        {"block entries' end read in 16 bits", plain, [](R& r) { r.blockEntriesEnd = R::Width::Bits16; },
         {21, 24}, {21}, nullptr,
         [&](QByteArray& b) { putU16(b, 28, uint16_t(64 + firstLength)); putU16(b, 30, 1); }},
        {"root: the bytes in use end the walk", plain, [](R&) {}, {21}, {21, 24},
         [&](QByteArray& c) { putU32(c, 20, uint32_t(firstLength)); }},
    };
    for (const Case& c : cases) {
        // Started afresh for each case, so that a rule changed by one row does not carry over to
        // the next.
        IndexEntryRules rules = baseRules();
        c.rule(rules);
        EXPECT_EQ(rootWalk(c.entries, rules, c.damageRoot), c.root) << "root: " << c.what;
        EXPECT_EQ(blockWalk(c.entries, rules, c.damageBlock), c.block) << "block: " << c.what;
    }
}

// The entry given is the one in the buffer: its name is read from there.
TEST(IndexEntries, GivesTheEntryWithItsName)
{
    std::vector<QString> names;
    IndexBlockBuilder builder;
    builder.add(child(21, "first.txt"));
    builder.add(child(22, "second.txt"));
    builder.add(lastEntry());
    IndexBlock block;
    std::copy(builder.bytes.begin(), builder.bytes.end(), block.bytes.begin());
    // Names are taken inside the callback, while the walk stands on that entry and the block is
    // still alive.
    ForEachBlockEntry(block, kFolder, baseRules(), [&](const IndexEntryRef& e) { names.push_back(e.name()); });
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(names, (std::vector<QString>{"first.txt", "second.txt"}));
}
