#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

class QLabel;
namespace Ui { class Painter; }

namespace vexlo {

// The preview window: shows the picture or the text of the file last clicked
// in the tree, from its preview file in the session's preview folder. It
// is read once, when it is set: a picture through ReadPreviewPicture (scaled
// down to fit, refused when it would decode too large), a text's first
// megabyte. The program's neutral picture stands in for a picture that
// cannot be shown and lies behind text. Its label shows text read from a
// disk, so it takes plain text only.
class Painter : public QWidget {
    Q_OBJECT
public:
    explicit Painter(QWidget* parent = nullptr);
    ~Painter() override;

    QLabel* label() const;

    // What the window shows: the preview file, the clicked row's name (the
    // title) and its lower-case suffix (the kind).
    void setPreview(const QString& previewFile, const QString& previewName, const QString& previewSuffix);
    // Why the picture last set could not be shown; empty when it was.
    const QString& problem() const { return problem_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::Painter> ui;
    QString previewName_;
    QString previewSuffix_;
    QPixmap picture_;
    QPixmap background_;
    QString problem_;
};

} // namespace vexlo
