// The longest stall of the window's event loop while it scans a volume: the
// window opened offscreen with one drive, its first partition double-clicked
// in the disk list as a user does it, and a probe timer ticking every 5 ms
// the whole time. The longest gap between two ticks is the longest the
// window could not repaint or answer a click.
//
//   QT_QPA_PLATFORM=offscreen window_stall_bench DISK
//
// Prints the longest stall in ms, the scan's time (and when the double-click
// returned) and the rows the tree holds after it. Only widgets found by their object names and the Qt model of the
// tree view are used, so the bench outlives changes to the model behind them.
// Build it without sanitizers for true figures (bench/scan_bench does).

#include "app/MainWindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace vexlo;

namespace {

// Ticks every 5 ms and keeps the longest time between two ticks.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longest_ / 1000000; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Rows the model holds now, without asking it to fetch more.
int64_t rowsBelow(const QAbstractItemModel& model, const QModelIndex& parent)
{
    int64_t rows = model.rowCount(parent);
    for (int r = 0, n = model.rowCount(parent); r < n; ++r)
        rows += rowsBelow(model, model.index(r, 0, parent));
    return rows;
}

// A window other than the main one is up: a progress window or a message.
bool anotherWindowShown(const QWidget* main)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [main](const QWidget* w) { return w != main && w->isVisible() && w->isWindow(); });
}

// Accepts any message box the scan raises, so the bench never waits on one.
void answerMessageBoxes()
{
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_stall_bench DISK (with QT_QPA_PLATFORM=offscreen)\n");
        return 2;
    }
    MainWindowOptions options;
    options.drivePaths = QStringList{QString::fromLocal8Bit(argv[1])};
    options.desktopSize = QSize(1280, 800);
    MainWindow window(options);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    auto* list = window.findChild<QListWidget*>(QStringLiteral("listWidget"));
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list || !tree || list->count() < 1) {
        std::fprintf(stderr, "window_stall_bench: no disk list or no partition row\n");
        return 1;
    }

    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, answerMessageBoxes);
    answers.start(50);

    QElapsedTimer scan;
    scan.start();
    StallProbe probe;
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const double clickSeconds = scan.elapsed() / 1000.0;
    // The scan may go on after the click returns (on a worker, or in slices):
    // it has ended when the tree holds its volume row and no other window is up.
    while (!tree->model() || tree->model()->rowCount() == 0 || anotherWindowShown(&window)) {
        if (scan.elapsed() > 15 * 60 * 1000) {
            std::fprintf(stderr, "window_stall_bench: the scan did not end in 15 minutes\n");
            return 1;
        }
        QTest::qWait(5);
    }
    const double seconds = scan.elapsed() / 1000.0;
    std::printf("longest event-loop stall %lld ms during a scan of %.2f s (the double-click returned after "
                "%.2f s); tree rows %lld\n",
                static_cast<long long>(probe.longestMs()), seconds, clickSeconds,
                static_cast<long long>(rowsBelow(*tree->model(), QModelIndex())));
    return 0;
}
