#pragma once

#include "tree/TreeModel.h"

#include <QString>

#include <cstdio>

namespace vexlo {

// A caption as one PATH component: "%", "/", TAB and newline are written
// %25, %2F, %09 and %0A, so the components can be split again on "/".
QString EscapePathComponent(const QString& caption);

// Writes the tree, one line per row, parents before their children in model
// order: PATH<TAB>c1<TAB>...<TAB>c9, where PATH joins the escaped column-0
// texts from the top-level row down with "/" and cN is the display text of
// column N (empty when the row has no item there). UTF-8.
void PrintTree(const RecoveryTreeModel& model, std::FILE* out);

} // namespace vexlo
