/*
 * Passes drawing on to Qt's Windows style and steps in for one case, a check box in the
 * State_NoChange state. CreateClassicStyle builds the proxy around that style. It returns null
 * when Qt cannot create it, and main then leaves the default style in place.
 */
#include "app/ClassicStyle.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace vexlo {

namespace {

class ClassicStyle : public QProxyStyle {
public:
    explicit ClassicStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const bool checkBox = element == PE_IndicatorItemViewItemCheck || element == PE_IndicatorCheckBox;
        if (!checkBox || !(option->state & State_NoChange)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The empty box, then a filled square inside it.
        QStyleOption empty(*option);
        // The option is const, so a copy drops the flag that would bring the base style's own
        // mark.
        empty.state &= ~State_NoChange;
        empty.state |= State_Off;
        QProxyStyle::drawPrimitive(element, &empty, painter, widget);
        const QRect box = option->rect;
        // A 13 × 13 box gives 6; a 6 × 6 box gives 4, not 3.
        const int side = qMax(4, qMin(box.width(), box.height()) / 2);
        QRect mark(0, 0, side, side);
        mark.moveCenter(box.center());
        painter->save();
        painter->fillRect(mark, option->palette.brush(QPalette::Text));
        painter->restore();
    }
};

} // namespace

QStyle* CreateClassicStyle()
{
    QStyle* base = QStyleFactory::create(QStringLiteral("Windows"));
    if (!base)
        return nullptr;
    return new ClassicStyle(base);
}

} // namespace vexlo
