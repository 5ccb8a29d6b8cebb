/*
 * Ticks rows of a small tree and checks what this does to other rows, the session and the status
 * line. In the fixture, a check state set on a row reaches the attached handler, which clears the
 * status and the computed size, lets the event loop run once, and carries the state down to the
 * rows below and up to the ancestors. session.rowWork guards this: ticks that arrive while it is
 * not Idle stay where they are. The TickRoutines tests call the walks directly, with no handler
 * attached.
 */
#include "engine/RecoverySession.h"
#include "engine/TickHandler.h"
#include "support/RecordingUi.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace vexlo;

namespace {

// P (volume)
// ├ D (dir): f1 f2 f3
// ├ E (dir)
// │ ├ S (dir): s1 s2
// │ └ g1
// └ h
const QStringList kOrder{"P", "D", "f1", "f2", "f3", "E", "S", "s1", "s2", "g1", "h"};

class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler.attach(session.tree());
        build();
    }

    // Runs from SetUp and again for each table case, on the same tree, so the handler stays
    // attached. items is emptied along with the tree, because its entries refer to rows that the
    // reset removes.
    void build()
    {
        items.clear();
        model.tree().reset();
        TreeItem p = model.itemOf(model.tree().appendVolume(NtfsVolume("P")));
        items["P"] = p;
        TreeItem d = dir(p, "D");
        file(d, "f1");
        file(d, "f2");
        file(d, "f3");
        TreeItem e = dir(p, "E");
        TreeItem s = dir(e, "S");
        file(s, "s1");
        file(s, "s2");
        file(e, "g1");
        file(p, "h");
    }

    TreeItem dir(TreeItem parent, const QString& name)
    {
        // The right side is evaluated before items[name] inserts its key, so the number counts the
        // rows made so far: D, after P alone, gets 1 + 64 = 65 and f1 gets 66.
        return items[name] = model.itemOf(model.tree().appendDirectory(parent, EntryNamed(name, uint32_t(items.size() + 64))));
    }
    TreeItem file(TreeItem parent, const QString& name)
    {
        return items[name] = model.itemOf(model.tree().appendFile(parent, EntryNamed(name, uint32_t(items.size() + 64))));
    }

    // The states in kOrder as digits: 0 unchecked, 1 partly, 2 checked.
    std::string states() const
    {
        std::string out;
        for (const QString& name : kOrder)
            out += char('0' + CheckStateOf(items.value(name)));
        return out;
    }

    // The handler runs inside setCheckState, so the propagation is finished when tick returns and
    // a test can compare states() at once.
    void tick(const QString& name, Qt::CheckState state) { items.value(name)->setCheckState(state); }

    // Declaration order matters: session takes ui, model takes the session's tree and handler
    // takes session, so each is built after what it refers to and destroyed before it.
    test::RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    TickHandler handler{session};
    QMap<QString, TreeItem> items;
};

struct TickCase {
    const char* what;
    std::vector<std::pair<const char*, Qt::CheckState>> ticks;
    const char* expected; // P D f1 f2 f3 E S s1 s2 g1 h
};

} // namespace

TEST_F(TickTest, PropagationTable)
{
    const Qt::CheckState on = Qt::Checked, off = Qt::Unchecked, part = Qt::PartiallyChecked;
    // In the case with P on and s1 off, s2 is still checked, so S becomes partly checked; E then
    // does too although g1 is checked, and so does P, giving 12222110222.
    const TickCase cases[] = {
        {"a directory ticks its files; the volume is partly checked", {{"D", on}}, "12222000000"},
        {"unticking one file makes the directory partly checked", {{"D", on}, {"f1", off}}, "11022000000"},
        {"unticking all three makes it unchecked", {{"D", on}, {"f1", off}, {"f2", off}, {"f3", off}}, "00000000000"},
        {"everything ticked makes the volume checked", {{"D", on}, {"E", on}, {"h", on}}, "22222222222"},
        {"the last unticked file of a partly checked directory",
         {{"D", on}, {"E", on}, {"h", on}, {"f1", off}, {"f1", on}}, "22222222222"},
        {"a partly checked child makes its ancestors partly checked", {{"P", on}, {"s1", off}}, "12222110222"},
        {"a directory set partly checked by code changes nothing below", {{"D", on}, {"D", part}}, "11222000000"},
        {"a file changes only its ancestors", {{"h", on}}, "10000000002"},
        {"one file of three", {{"f1", on}}, "11200000000"},
        {"the volume ticks everything", {{"P", on}}, "22222222222"},
        {"unticking the volume clears everything", {{"P", on}, {"P", off}}, "00000000000"},
        {"a nested directory", {{"S", on}}, "10000122200"},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        for (const auto& [name, state] : c.ticks)
            tick(QString::fromLatin1(name), state);
        EXPECT_EQ(states(), c.expected);
        // The session is shared by all cases, so a state other than Idle left here would keep the
        // next case's ticks from propagating.
        EXPECT_EQ(session.rowWork, RecoverySession::RowWork::Idle);
    }
}

TEST_F(TickTest, AnyTickClearsTheStatusAndTheComputedSize)
{
    ui.setStatusText(QStringLiteral("选中文件大小 1.00MB"));
    session.selectedSize = 1048576;
    tick("f2", Qt::Checked);
    EXPECT_EQ(ui.status, QString());
    EXPECT_EQ(session.selectedSize, 0);
    // The event loop ran once for the one handled change; the nested changes
    // fired by the propagation returned at once.
    EXPECT_EQ(ui.processEventsCalls, 1);
}

TEST_F(TickTest, ChangesOfCellsThatAreNotCheckableDoNothing)
{
    ui.setStatusText(QStringLiteral("kept"));
    session.selectedSize = 77;
    TreeItem d = items["D"];
    // Listing changes reach the tree without touching a check state. Going to Listed and back
    // makes at least one of the two calls a real change, whatever the row started with.
    model.tree().setListing(d, Listing::Listed);
    model.tree().setListing(d, Listing::NotListed);
    EXPECT_EQ(ui.status, QStringLiteral("kept"));
    EXPECT_EQ(session.selectedSize, 77);
    EXPECT_EQ(session.rowWork, RecoverySession::RowWork::Idle);
}

TEST_F(TickTest, NoPropagationWhileAnotherOperationRuns)
{
    session.rowWork = RecoverySession::RowWork::Running;
    ui.setStatusText(QStringLiteral("扫描中"));
    session.selectedSize = 5;
    tick("D", Qt::Checked);
    // D keeps the tick set on it, but its files and P stay 0, since neither walk is run.
    EXPECT_EQ(states(), "02000000000");
    EXPECT_EQ(ui.status, QStringLiteral("扫描中"));
    EXPECT_EQ(session.selectedSize, 5);
    EXPECT_EQ(session.rowWork, RecoverySession::RowWork::Running);
    EXPECT_EQ(ui.processEventsCalls, 0);
}

TEST_F(TickTest, ATickArrivingWhileThePropagationWaitsIsNotPropagated)
{
    bool once = true;
    ui.onProcessEvents = [&] {
        if (once) {
            once = false;
            tick("E", Qt::Checked); // the user's click, delivered by processEvents
        }
    };
    tick("D", Qt::Checked);
    // E shows its tick but its rows were not touched; D's propagation ran and
    // saw E checked among the volume's children.
    EXPECT_EQ(states(), "12222200000");
    EXPECT_EQ(session.rowWork, RecoverySession::RowWork::Idle);
}

// The ticked row no longer exists when processEvents returns, so the handler has to check for it
// before walking the tree, and has to reach Idle on that path too.
TEST_F(TickTest, ARowRemovedWhileEventsRunIsLeftAlone)
{
    ui.onProcessEvents = [&] {
        ui.onProcessEvents = nullptr;
        model.tree().removeTopLevel(0); // the volume and everything under it go
    };
    tick("f1", Qt::Checked);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(session.rowWork, RecoverySession::RowWork::Idle);
}

TEST(TickRoutines, RecursionSkipsRowsWithoutACheckBoxButNotTheirChildren)
{
    // A lost partition's caption row has no check box; the rows below it do.
    RecoveryTree tree;
    VolumeCells caption;
    caption.caption = QStringLiteral("恢复的分区1");
    caption.checkable = false;
    const RowId top = tree.appendVolume(caption);
    const RowId dir = tree.appendDirectory(top, EntryNamed("dir", 64));
    const RowId leaf = tree.appendFile(dir, EntryNamed("leaf", 65));

    SetCheckStateRecursive(tree, top, true);
    EXPECT_EQ(tree.checkState(top), Qt::Unchecked);
    EXPECT_EQ(tree.checkState(dir), Qt::Checked);
    EXPECT_EQ(tree.checkState(leaf), Qt::Checked);
    SetCheckStateRecursive(tree, RowId(), true);

    // A top-level row judges by its own state.
    EXPECT_EQ(ParentStateFromSiblings(tree, top), Qt::Unchecked);
    EXPECT_EQ(ParentStateFromSiblings(tree, leaf), Qt::Checked);

    // The walk stops below a parent it cannot change.
    tree.setCheckState(leaf, Qt::Unchecked);
    // With no handler attached, setCheckState changes leaf alone, so the walk up is called by
    // hand. dir follows its only child to Unchecked.
    UpdateAncestors(tree, leaf);
    EXPECT_EQ(tree.checkState(dir), Qt::Unchecked);
    EXPECT_EQ(tree.checkState(top), Qt::Unchecked);
}

TEST(TickRoutines, OnlyTristateParentsBecomePartlyChecked)
{
    RecoveryTree tree;
    const RowId volume = tree.appendVolume(NtfsVolume("C:"));
    // A recycled file's row can hold rows of its own; it is not tristate.
    EntryCells cells = EntryNamed("not tristate", 64);
    cells.checked = true;
    const RowId parent = tree.appendFile(volume, cells);
    const RowId first = tree.appendFile(parent, cells);
    cells.checked = false;
    tree.appendFile(parent, cells);
    // first is checked and its sibling is not, a mix that would make a tristate parent partly
    // checked; this one keeps the state it had.
    UpdateAncestors(tree, first);
    EXPECT_EQ(tree.checkState(parent), Qt::Checked);

    // The same mix under a row from appendDirectory does give the partly checked state.
    const RowId dir = tree.appendDirectory(volume, EntryNamed("dir", 65));
    const RowId on = tree.appendFile(dir, EntryNamed("on", 66));
    tree.appendFile(dir, EntryNamed("off", 67));
    tree.setCheckState(on, Qt::Checked);
    UpdateAncestors(tree, on);
    EXPECT_EQ(tree.checkState(dir), Qt::PartiallyChecked);
}
