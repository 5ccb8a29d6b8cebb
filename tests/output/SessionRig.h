#pragma once

#include "engine/RecoverySession.h"
#include "engine/TickHandler.h"
#include "support/RecordingUi.h"
#include "tree/TreeRows.h"

#include "OutputFixture.h"
#include "support/TreeItem.h"

#include <QTemporaryDir>

namespace vexlo::test {

// A session that has scanned the first row of an output fixture, with its
// model and its tick handler.
struct SessionRig {
    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    TickHandler ticks{session};

    bool scan(const QString& image)
    {
        session.drives().setPaths({fixturePath(image)});
        session.on_ReloadButton_released();
        session.on_listWidget_doubleClicked(0);
        ticks.attach(session.tree());
        return session.reader().isOpen() && model.rowCount() > 0;
    }

    TreeItem volumeRow() { return model.item(0, 0); }
    // Where the preview put the file of a suffix.
    QString previewFile(const QString& suffix) { return session.contentWriter().previewFileFor(suffix); }

    // The row below `parent` called `name` (a double-click opens `parent`
    // first when its entries are not listed yet).
    TreeItem child(TreeItem parent, const QString& name)
    {
        if (parent->parent() && !IsListed(parent))
            session.on_treeView_doubleClicked(parent);
        for (int r = 0; r < parent->rowCount(); ++r)
            if (parent->child(r, 0) && parent->child(r, 0)->text() == name)
                return parent->child(r, 0);
        return nullptr;
    }

    TreeItem row(const QString& path)
    {
        TreeItem item = volumeRow();
        for (const QString& part : path.split(QLatin1Char('/'))) {
            if (!item)
                return nullptr;
            item = child(item, part);
        }
        return item;
    }
};

} // namespace vexlo::test
