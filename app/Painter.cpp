#include "app/Painter.h"

#include "ui_Painter.h"

namespace vexlo {

Painter::Painter(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Painter>())
{
    ui->setupUi(this);
}

Painter::~Painter() = default;

QLabel* Painter::label() const
{
    return ui->label;
}

} // namespace vexlo
