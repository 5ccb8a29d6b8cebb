#pragma once

#include <QWidget>

#include <memory>

class QLabel;
namespace Ui { class Painter; }

namespace vexlo {

// The preview window: shows the picture or the text of the file last clicked
// in the tree. Its label shows text read from a disk, so it takes plain text.
class Painter : public QWidget {
    Q_OBJECT
public:
    explicit Painter(QWidget* parent = nullptr);
    ~Painter() override;

    QLabel* label() const;

private:
    std::unique_ptr<Ui::Painter> ui;
};

} // namespace vexlo
