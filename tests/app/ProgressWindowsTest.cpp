/*
 * Checks the look and behaviour of three Qt windows, two for progress and one for preview. Each
 * test builds its own window, so no state passes between tests, and a QApplication must already
 * exist, which the test main creates before running them. The form tests find child widgets by
 * object name and compare geometry, text and flags with exact values. The behaviour tests call the
 * window's setters in the order a scan or copy would and read the results back from the bars and
 * labels.
 */
#include "app/CopyFileProgress.h"
#include "app/Painter.h"
#include "app/ScanProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using namespace vexlo;

TEST(ScanProgress, FormAndFlags)
{
    ScanProgress w;
    EXPECT_EQ(w.objectName(), QStringLiteral("ScanProgress"));
    EXPECT_EQ(w.size(), QSize(813, 300));
    EXPECT_EQ(w.minimumSize(), QSize(813, 300));
    EXPECT_EQ(w.maximumSize(), QSize(813, 300));
    // The comparison is exact, so the missing space before 33 and the final newline are part of
    // the expected value.
    EXPECT_EQ(w.styleSheet(), QStringLiteral("background-color: rgb(207, 255,33);\n"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vexlo数据恢复-扫描进度"));
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowModal));
    EXPECT_TRUE(w.isWindow());
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));

    auto* bar = w.findChild<QProgressBar*>(QStringLiteral("progressBar_Scan"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar, w.bar());
    EXPECT_EQ(bar->geometry(), QRect(20, 120, 781, 23));
    // A new QProgressBar has value -1, so 24 must have been set while the window was built.
    EXPECT_EQ(bar->value(), 24);
}

TEST(ScanProgress, RangeAndValue)
{
    ScanProgress w;
    w.SetScanValue(70); // before any range: the bar's own 0..100
    EXPECT_EQ(w.bar()->value(), 70);
    w.SetScanRange(10, 20);
    EXPECT_EQ(w.bar()->minimum(), 10);
    EXPECT_EQ(w.bar()->maximum(), 20);
    // Setting the range alone would not give 10: QProgressBar resets a value outside the new
    // range, here 70, to one below the minimum, which is 9. SetScanRange must therefore also move
    // the value to the minimum.
    EXPECT_EQ(w.bar()->value(), 10);
    w.SetScanValue(15);
    EXPECT_EQ(w.bar()->value(), 15);
    w.SetScanValue(30); // outside the range: the bar ignores it
    EXPECT_EQ(w.bar()->value(), 15);
}

TEST(ScanProgress, TheUserCannotCloseItButTheProgramCan)
{
    ScanProgress w;
    w.show();
    ASSERT_TRUE(w.isVisible());

    // A close request from the window system (a button the window manager
    // drew anyway) arrives as a spontaneous event; sendEvent would clear that
    // mark, so the event goes to the widget's handler directly.
    QCloseEvent fromUser;
    QSpontaneKeyEvent::setSpontaneous(&fromUser);
    // event() is protected in QWidget but public in QObject, so the cast makes the call legal, and
    // virtual dispatch still reaches the window's own handler.
    static_cast<QObject&>(w).event(&fromUser);
    // A QCloseEvent starts out accepted, so a false here means the handler actively ignored it.
    EXPECT_FALSE(fromUser.isAccepted());
    EXPECT_TRUE(w.isVisible());

    QCloseEvent fromProgram;
    static_cast<QObject&>(w).event(&fromProgram);
    EXPECT_TRUE(fromProgram.isAccepted());
    // Handing over the event directly hides nothing; QWidget::close() hides the window once its
    // own, non-spontaneous event is accepted.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(813, 300));
}

TEST(CopyFileProgress, Form)
{
    CopyFileProgress w;
    EXPECT_EQ(w.objectName(), QStringLiteral("CopyFileProgress"));
    EXPECT_EQ(w.size(), QSize(742, 300));
    EXPECT_EQ(w.minimumSize(), QSize(742, 300));
    EXPECT_EQ(w.maximumSize(), QSize(742, 300));
    EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(w.styleSheet(), QStringLiteral(" \nbackground-color: rgb(207, 255,33);\nfont: 75 13pt \"楷体\";\ncolor: rgb(255, 0, 0);"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vexlo数据恢复软件-复制文件进度窗口"));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(w.isWindow());

    // A null text marks a progress bar, and only then is value compared. An empty but non-null
    // text, as for label_complete, still means a label.
    struct Child { const char* name; QRect geometry; const char* text; int value; };
    const Child children[] = {
        {"progressBar_File", {100, 146, 621, 23}, nullptr, 100},
        {"progressBar_Total", {100, 196, 621, 23}, nullptr, 0},
        {"label", {20, 150, 71, 16}, "文件进度", 0},
        {"label_2", {20, 200, 81, 16}, "总 进 度", 0},
        {"label_3", {20, 30, 71, 16}, "保存路径", 0},
        {"label_4", {20, 60, 71, 16}, "文 件 名", 0},
        {"label_FileName", {110, 57, 581, 21}, "TextLabel", 0},
        {"label_FileSavePath", {110, 27, 581, 21}, "TextLabel", 0},
        {"label_5", {20, 90, 71, 16}, "文件大小", 0},
        {"label_FileSize", {110, 87, 131, 21}, "TextLabel", 0},
        {"label_complete", {103, 250, 571, 31}, "", 0},
    };
    for (const Child& c : children) {
        SCOPED_TRACE(c.name);
        QWidget* child = w.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->geometry(), c.geometry);
        if (c.text) {
            auto* label = qobject_cast<QLabel*>(child);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        } else {
            auto* bar = qobject_cast<QProgressBar*>(child);
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->value(), c.value);
        }
    }
    const QFont font = w.completeLabel()->font();
    EXPECT_EQ(font.family(), QStringLiteral("楷体"));
    EXPECT_EQ(font.pointSize(), 13);
    EXPECT_FALSE(font.italic());
    // This matches the 75 in the style sheet: on Qt's 0 to 99 weight scale a numeric style sheet
    // weight is divided by 8, and 75 / 8 is 9 in integers.
    EXPECT_EQ(font.weight(), 9);
    // The labels that show names from a disk take plain text.
    for (const char* name : {"label_FileName", "label_FileSavePath", "label_FileSize", "label_complete"})
        EXPECT_EQ(w.findChild<QLabel*>(QString::fromLatin1(name))->textFormat(), Qt::PlainText) << name;
}

TEST(CopyFileProgress, SavePathDropsOneTrailingSlash)
{
    CopyFileProgress w;
    // At most one forward slash is removed, so a doubled one keeps its first, a backslash stays,
    // and the root path becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"D:/out/", "D:/out"},
        {"D:/out//", "D:/out/"},
        {"D:\\out\\", "D:\\out\\"},
        {"/media/usb/恢复", "/media/usb/恢复"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, shown] : cases) {
        w.SetSavePath(QString::fromUtf8(path));
        EXPECT_EQ(w.savePathLabel()->text(), QString::fromUtf8(shown)) << path;
    }
}

TEST(CopyFileProgress, OperationsAndFinish)
{
    CopyFileProgress w;
    // Modality takes effect when a window is shown, so it is set before show(), which returns at
    // once and lets the test go on.
    w.setAttribute(Qt::WA_ShowModal, true);
    w.show();
    w.StartTotal(12);
    EXPECT_EQ(w.totalBar()->minimum(), 0);
    EXPECT_EQ(w.totalBar()->maximum(), 12);
    EXPECT_EQ(w.totalBar()->value(), 0);
    w.StartFile(3);
    EXPECT_EQ(w.fileBar()->maximum(), 3);
    // The form leaves this bar at 100, beyond the new maximum of 3, so StartFile has to rewind the
    // value as well as set the range.
    EXPECT_EQ(w.fileBar()->value(), 0);
    // Both values come after the Start calls because a bar ignores values outside its range: 2
    // fits 0..3 and 7 fits 0..12.
    w.SetFileValue(2);
    w.SetTotalValue(7);
    EXPECT_EQ(w.fileBar()->value(), 2);
    EXPECT_EQ(w.totalBar()->value(), 7);
    // text() returns the string as set, tags included; drawing them literally depends on the plain
    // text format checked in the Form test.
    w.SetFileName(QStringLiteral("<b>报告.doc</b>"));
    w.SetFileSize(QStringLiteral("1.00MB"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("label_FileName"))->text(), QStringLiteral("<b>报告.doc</b>"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("label_FileSize"))->text(), QStringLiteral("1.00MB"));

    w.FinishCopy();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.completeLabel()->text(), QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！"));
    // The bars stood at 2 of 3 and 7 of 12, so finishing replaces the ranges with 0..100 instead
    // of just filling them.
    for (QProgressBar* bar : {w.fileBar(), w.totalBar()}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 100);
    }
    // Shown again, the window presents a close button.
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The next copy starts with an empty final message.
    w.StartTotal(1);
    EXPECT_EQ(w.completeLabel()->text(), QString());
    w.close();
}

TEST(Painter, Form)
{
    Painter w;
    EXPECT_EQ(w.objectName(), QStringLiteral("Painter"));
    EXPECT_EQ(w.size(), QSize(530, 316));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("预览"));
    QLabel* label = w.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label, w.label());
    // The label is one pixel wider than the 530 pixel window and five pixels shorter than its
    // height of 316.
    EXPECT_EQ(label->geometry(), QRect(0, 0, 531, 311));
    EXPECT_EQ(label->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
