/*
 * Copies UTF-16 text out of a bounded buffer, one 16-bit unit at a time, ending early at a zero
 * unit or at the buffer's end.
 */
#include "ntfs/ByteView.h"

namespace vexlo {

QString ByteView::name(int64_t offset, int64_t count) const
{
    if (!fits(offset, 2))
        return QString();
    // Whole characters only: with 7 bytes left this is 3, and the odd last byte is not read.
    const int64_t inside = (size_ - offset) / 2;
    int64_t n = count < 1 ? 1 : count;
    if (n > inside)
        n = inside;
    QString text;
    text.reserve(static_cast<int>(n));
    text.append(QChar(u16(offset)));
    for (int64_t i = 1; i < n; ++i) {
        const uint16_t c = u16(offset + 2 * i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

QString ByteView::utf16(int64_t offset, int64_t count) const
{
    QString text;
    for (int64_t i = 0; i < count && fits(offset + 2 * i, 2); ++i) {
        const uint16_t c = u16(offset + 2 * i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

} // namespace vexlo
