#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>

class QLabel;
namespace Ui { class Painter; }

namespace vexlo {

// The preview window: shows the picture or the text of the file last clicked
// in the tree, from the preview files of the data folder ("temp" for
// pictures, "temp3" for text, "temp2" as the fallback picture and the
// background of text). Its label shows text read from a disk, so it takes
// plain text only.
class Painter : public QWidget {
    Q_OBJECT
public:
    explicit Painter(QWidget* parent = nullptr);
    ~Painter() override;

    QLabel* label() const;

    // What the next paints show: the data folder, the clicked row's name
    // (the title) and its lower-case suffix (the kind).
    void setPreview(const QString& dataDir, const QString& previewName, const QString& previewSuffix);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the file changed since the label last took it (a label that
    // takes a new picture repaints this window, which would take it again).
    bool changed(const QString& path);

    std::unique_ptr<Ui::Painter> ui;
    QString dataDir_;
    QString previewName_;
    QString previewSuffix_;
    QString shownPath_;
    QDateTime shownTime_;
    qint64 shownSize_ = -1;
};

} // namespace vexlo
