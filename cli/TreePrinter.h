#pragma once

#include "tree/RecoveryTree.h"

#include <QString>

#include <cstdio>

namespace vexlo {

// Control characters (C0, DEL and C1) are never printed raw: a name from a
// disk could otherwise move the cursor, clear the screen or split a line.
// They are written as %XX for each of their UTF-8 bytes, and "%" itself as
// %25, so the text can be read back exactly.
QString EscapeControlCharacters(const QString& text);
// The same for a message on stderr, but "%" stays as it is: a message is
// read, not parsed, and the names in it are escaped already.
QString EscapeMessageControls(const QString& text);

// A caption as one PATH component: the escapes above and "/" as %2F, so the
// components can be split again on "/".
QString EscapePathComponent(const QString& caption);

// Writes the tree, one line per row, parents before their children in model
// order: PATH<TAB>c1<TAB>...<TAB>c9, where PATH joins the escaped column-0
// texts from the top-level row down with "/" and cN is the display text of
// column N (empty when the row has no item there), escaped as above. UTF-8.
// False when the output could not be written (a full disk, a closed pipe).
bool PrintTree(const RecoveryTree& tree, std::FILE* out);

} // namespace vexlo
