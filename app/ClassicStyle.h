#pragma once

class QStyle;

namespace vexlo {

// The look of the window: the classic Windows style, which the form's
// gradients and colours were drawn for (under Fusion the main style sheet
// paints the tab captions and the check boxes black). Under that style sheet
// the classic style draws a partly checked box exactly like a checked one,
// so partly checked rows get a filled square instead of the tick.
QStyle* CreateClassicStyle();

} // namespace vexlo
