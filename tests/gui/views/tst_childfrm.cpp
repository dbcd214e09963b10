/*
 * Checks the document window and its command bar against a FakeHost whose state each test sets by
 * hand. The bar's controls are checked for their ids, texts, group boxes and pixel geometry, and
 * for which of them are enabled in each host state. Clicks and address changes must reach the
 * host, and the address a host sets must reach every frame. Other tests cover the
 * quarter/three-quarter splitter, scrolling the bar in a low window, wheel handling, title and
 * focus, and a rendered picture. Each test function gets a new host and a new document of code 110
 * from init(), and builds its frames through MakeFrame.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "data/krnt20doc.h"
#include "fakehost.h"
#include "resources/ids.h"
#include "views/dialogunits.h"
#include "views/krnt20paramview.h"
#include "views/krnt20pointview.h"

using namespace krn;
using namespace krn::test;

namespace {

// The state the enabling cases treat as detected: only this value turns on the link commands, and
// state 1 behaves like 0.
constexpr int kDetected = 256;

// The fifteen bar buttons, five per row as written. buttonsReachTheHost clicks them in this order
// and expects the host's commands in the same order.
const QList<int> kButtons = {
    ids::IDC_BAR_PARAM_EDIT,  ids::IDC_BAR_POINT_EDIT, ids::IDC_BAR_POINT_MOVE,
    ids::IDC_BAR_CONTINUOUS,  ids::IDC_BAR_INCHING,    ids::IDC_BAR_PARAM_VERIFY,
    ids::IDC_BAR_PARAM_WRITE, ids::IDC_BAR_PARAM_READ, ids::IDC_BAR_POINT_VERIFY,
    ids::IDC_BAR_POINT_WRITE, ids::IDC_BAR_POINT_READ, ids::IDC_BAR_IO_MONITOR,
    ids::IDC_BAR_SYSTEM,      ids::IDC_BAR_DETECT,     ids::IDC_BAR_TUNING,
};
// Buttons the enabling cases expect on in every host state, even with the link open and nothing
// detected.
const QList<int> kAlwaysEnabled = {ids::IDC_BAR_PARAM_EDIT, ids::IDC_BAR_POINT_EDIT,
                                   ids::IDC_BAR_SYSTEM, ids::IDC_BAR_DETECT, ids::IDC_BAR_TUNING};

// Returns the first descendant whose id property equals id, or null. The id property is what ties
// a widget to its resource number, independent of object names.
QWidget* FindById(QWidget* root, int id) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->property(ids::kIdProperty).toInt() == id) {
            return w;
        }
    }
    return nullptr;
}

// Returns the enabled controls sorted, so that it compares against expectations regardless of
// layout order. A missing control aborts the run, because it would otherwise just look disabled.
QList<int> EnabledControls(QWidget* bar) {
    QList<int> enabled;
    for (const int id : kButtons + QList<int>{ids::IDC_ADDRESS}) {
        QWidget* w = FindById(bar, id);
        if (w == nullptr) {
            qFatal("control %d missing", id);
        }
        if (w->isEnabled()) {
            enabled.append(id);
        }
    }
    std::sort(enabled.begin(), enabled.end());
    return enabled;
}

}  // namespace

// Members are rebuilt per test function: init() replaces host_, which also drops the frame
// pointers a finished test left in host_.frames.
class TestChildFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void barControls_data();
    void barControls();
    void barFitsItsTexts();
    void enabling_data();
    void enabling();
    void buttonsReachTheHost();
    void addressListInStepAcrossWindows();
    void initialSplit_data();
    void initialSplit();
    void barScrollsInALowWindow();
    void wheelOverTheBarScrollsIt();
    void titleAndActiveView();
    void renders();

private:
    // Registers the frame with host_.frames so that FakeHost::SetAddress forwards the selection to
    // it. The returned frame is destroyed at the end of the test function, before cleanup() resets
    // the document it views.
    std::unique_ptr<CChildFrame> MakeFrame(CKrnT20Doc* doc) {
        auto frame = std::make_unique<CChildFrame>(doc, &host_, nullptr);
        host_.frames.push_back(frame.get());
        return frame;
    }

    QTemporaryDir dir_;
    FakeHost host_;
    std::unique_ptr<CKrnT20Doc> doc_;
};

void TestChildFrame::initTestCase() {
    UseDialogFonts();
    QVERIFY(dir_.isValid());
}

// Code 110 is the A20 section of the tests' setting.ini, which is rewritten into dir_ for each
// test function.
void TestChildFrame::init() {
    host_ = FakeHost{};
    doc_ = std::make_unique<CKrnT20Doc>();
    doc_->SetSettingIniPath(WriteSettingIni(dir_));
    doc_->OnNewDocument(110);
}

void TestChildFrame::cleanup() {
    doc_.reset();
}

// The ids are written as literal numbers rather than ids:: constants, so that the resource numbers
// themselves are checked; each row is tagged with its id. An empty group means the control must
// lie in no group box, and 1040 is the address list, which has no text.
void TestChildFrame::barControls_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("tip");

    const auto row = [](int id, const char* text, const char* group, const char* tip) {
        QTest::addRow("%d", id) << id << QString::fromUtf8(text) << QString::fromUtf8(group)
                                << QString::fromUtf8(tip);
    };
    row(1016, "パラメータ", "編集", "パラメータ編集");
    row(1024, "ポイント", "編集", "ポイント編集");
    row(1027, "ポイント指定", "動作", "ポイント指定動作");
    row(1031, "連続", "動作", "連続動作");
    row(1006, "インチング", "動作", "インチング動作");
    row(1019, "照合", "パラメータ", "パラメータ照合");
    row(1020, "書込", "パラメータ", "パラメータ書込み");
    row(1018, "読出", "パラメータ", "パラメータ読出し");
    row(1028, "照合", "ポイント", "ポイント照合");
    row(1029, "書込", "ポイント", "ポイント書込み");
    row(1026, "読出", "ポイント", "ポイント読出し");
    row(1040, "", "アドレス", "コントローラアドレス選択");
    row(1012, "I/O表示", "", "I/Oモニタ表示開始");
    row(1032, "システム", "", "システム設定");
    row(1033, "接続", "", "接続");
    row(1034, "調整", "", "調整");
}

// Each control is found by its number, shows its text and tip, and lies inside its group box
// (and inside none when it has no group).
void TestChildFrame::barControls() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, group);
    QFETCH(QString, tip);

    auto frame = MakeFrame(doc_.get());
    CDlgBarChild* bar = frame->Bar();
    QCOMPARE(bar->property(ids::kIdProperty).toInt(), ids::IDD_DLGBAR_CHILD);
    // The control must be reachable three ways and all must agree: by object name "id<number>", by
    // the id property and by CDlgBarChild::Control.
    QWidget* control = bar->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
    QVERIFY(control != nullptr);
    QCOMPARE(control, FindById(bar, id));
    QCOMPARE(bar->Control(id), control);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
    } else {
        auto* list = qobject_cast<QComboBox*>(control);
        QVERIFY(list != nullptr);
        // Sixteen addresses shown as two upper-case hex digits: index 10 gives "0A" and index 15
        // gives "0F".
        QCOMPARE(list->count(), 16);
        QCOMPARE(list->itemText(0), QStringLiteral("00"));
        QCOMPARE(list->itemText(10), QStringLiteral("0A"));
        QCOMPARE(list->itemText(15), QStringLiteral("0F"));
    }
    QCOMPARE(control->toolTip(), tip);
    QCOMPARE(control->statusTip(), tip);

    QStringList containing;
    // A control counts as inside a group box when its rectangle lies within the box's rectangle.
    // Expecting exactly one title also rules out two overlapping boxes both holding it.
    for (const QGroupBox* box : bar->findChildren<QGroupBox*>()) {
        if (box->geometry().contains(control->geometry())) {
            containing.append(box->title());
        }
    }
    QCOMPARE(containing, group.isEmpty() ? QStringList{} : QStringList{group});
}

// The bar is as wide as its template, and every button is wide enough for its text in the
// dialog font (the buttons are narrow; a wrong dialog unit would cut "ポイント指定").
void TestChildFrame::barFitsItsTexts() {
    auto frame = MakeFrame(doc_.get());
    CDlgBarChild* bar = frame->Bar();
    // Dialog units are derived from the bar's own font. The width may exceed the template width
    // converted to pixels by up to 4 pixels, to allow for rounding.
    const DialogUnits units(bar->font());
    QCOMPARE(bar->width(), bar->sizeHint().width());
    QVERIFY(bar->width() >= units.X(CDlgBarChild::kWidthUnits));
    QVERIFY(bar->width() <= units.X(CDlgBarChild::kWidthUnits) + 4);
    for (const int id : kButtons) {
        auto* button = qobject_cast<QPushButton*>(bar->Control(id));
        QVERIFY(button != nullptr);
        // Each button's pixel rectangle must be exactly its template rectangle converted through
        // the same dialog units.
        QCOMPARE(button->geometry(),
                 units.Rect(CDlgBarChild::ControlUnits(id).x(), CDlgBarChild::ControlUnits(id).y(),
                            CDlgBarChild::ControlUnits(id).width(),
                            CDlgBarChild::ControlUnits(id).height()));
        // Strictly less, so the widest text still leaves at least one pixel inside the button.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                 qPrintable(button->text()));
    }
    // "書込" and "読出" share a row and touch without overlapping.
    QCOMPARE(bar->Control(ids::IDC_BAR_PARAM_WRITE)->geometry().right() + 1,
             bar->Control(ids::IDC_BAR_PARAM_READ)->geometry().left());
}

// Each case gives the host's state and the sorted-later list of controls expected enabled. Only
// kDetected with the link closed enables everything; an open link takes away the address list.
void TestChildFrame::enabling_data() {
    QTest::addColumn<int>("detected");
    QTest::addColumn<bool>("linkOpen");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<bool>("monitorOpen");

    QList<int> all = kButtons + QList<int>{ids::IDC_ADDRESS};
    QList<int> allButAddress = kButtons;
    QList<int> idle = kAlwaysEnabled + QList<int>{ids::IDC_ADDRESS};
    QTest::newRow("before detection") << 0 << false << QList<int>{} << idle << false;
    QTest::newRow("detected") << kDetected << false << QList<int>{} << all << false;
    QTest::newRow("detected, link open")
        << kDetected << true << QList<int>{} << allButAddress << false;
    QTest::newRow("link open, not detected")
        << 0 << true << QList<int>{} << kAlwaysEnabled << false;
    // Any detected state other than 256 behaves like 0.
    QTest::newRow("another state than 256") << 1 << false << QList<int>{} << idle << false;
    QList<int> partial = all;
    partial.removeAll(ids::IDC_BAR_IO_MONITOR);
    partial.removeAll(ids::IDC_BAR_SYSTEM);
    // Commands the host reports as missing through HasCommand stay disabled even when detected.
    QTest::newRow("commands not built yet")
        << kDetected << false << QList<int>{ids::IDC_BAR_IO_MONITOR, ids::IDC_BAR_SYSTEM} << partial
        << false;
    // A hidden monitor holds the link after a new document that did not connect: its button is
    // the way back to it.
    QTest::newRow("monitor open, not detected")
        << 0 << true << QList<int>{} << kAlwaysEnabled + QList<int>{ids::IDC_BAR_IO_MONITOR}
        << true;
}

// Showing the window applies the host's state; each later change applies with UpdateCommandUi.
void TestChildFrame::enabling() {
    QFETCH(int, detected);
    QFETCH(bool, linkOpen);
    QFETCH(QList<int>, missing);
    QFETCH(QList<int>, enabled);
    QFETCH(bool, monitorOpen);
    // EnabledControls returns a sorted list, so the expectation is sorted too.
    std::sort(enabled.begin(), enabled.end());

    auto frame = MakeFrame(doc_.get());
    // The state is set after the frame is built but before show(), so the first check proves that
    // showing applies the host's state by itself.
    host_.detectedState = detected;
    host_.linkOpen = linkOpen;
    host_.monitorOpen = monitorOpen;
    host_.missingCommands = {missing.begin(), missing.end()};
    frame->resize(800, 600);
    frame->show();
    QCOMPARE(EnabledControls(frame->Bar()), enabled);

    // Back to the idle state and once more to the case's state, through the main window's call.
    host_ = FakeHost{};
    frame->UpdateCommandUi();
    QList<int> idle = kAlwaysEnabled + QList<int>{ids::IDC_ADDRESS};
    std::sort(idle.begin(), idle.end());
    QCOMPARE(EnabledControls(frame->Bar()), idle);
    host_.detectedState = detected;
    host_.linkOpen = linkOpen;
    host_.monitorOpen = monitorOpen;
    host_.missingCommands = {missing.begin(), missing.end()};
    frame->UpdateCommandUi();
    QCOMPARE(EnabledControls(frame->Bar()), enabled);
}

// A second frame exists, so every recorded command must name the frame that was clicked rather
// than just any registered frame. Only the first frame is shown and clicked.
void TestChildFrame::buttonsReachTheHost() {
    host_.detectedState = kDetected;
    auto frame = MakeFrame(doc_.get());
    auto other = MakeFrame(doc_.get());
    frame->show();
    for (const int id : kButtons) {
        QTest::mouseClick(frame->Bar()->Control(id), Qt::LeftButton);
    }
    QCOMPARE(host_.commands.size(), size_t(kButtons.size()));
    for (size_t i = 0; i < host_.commands.size(); ++i) {
        QCOMPARE(host_.commands[i].first, frame.get());
        QCOMPARE(host_.commands[i].second, kButtons[qsizetype(i)]);
    }
    // A disabled button sends nothing.
    host_.commands.clear();
    // With state 0 and after UpdateCommandUi, PARAM_WRITE is disabled; a mouse click on a disabled
    // QPushButton emits nothing.
    host_.detectedState = 0;
    frame->UpdateCommandUi();
    QTest::mouseClick(frame->Bar()->Control(ids::IDC_BAR_PARAM_WRITE), Qt::LeftButton);
    QVERIFY(host_.commands.empty());
}

// The host's address, 9, is set before the frames are built, so both lists start at 09 without any
// call to SetAddress.
void TestChildFrame::addressListInStepAcrossWindows() {
    host_.address = 9;
    CKrnT20Doc otherDoc;
    otherDoc.SetSettingIniPath(doc_->settingIniPath());
    otherDoc.OnNewDocument(110);
    auto first = MakeFrame(doc_.get());
    auto second = MakeFrame(&otherDoc);
    QCOMPARE(first->Bar()->AddressSelection(), 9);
    QCOMPARE(second->Bar()->AddressSelection(), 9);
    first->show();
    second->show();

    // The user steps the first window's list from 09 to 0A.
    auto* list = qobject_cast<QComboBox*>(first->Bar()->Control(ids::IDC_ADDRESS));
    // Down steps index 9 to 10. The frame calls the host's SetAddress once, and the host pushes 10
    // to both registered frames, which is why the second list shows "0A".
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(host_.address, 10);
    QCOMPARE(host_.setAddressCalls, 1);
    QCOMPARE(list->currentText(), QStringLiteral("0A"));
    auto* otherList = qobject_cast<QComboBox*>(second->Bar()->Control(ids::IDC_ADDRESS));
    QCOMPARE(otherList->currentText(), QStringLiteral("0A"));

    // Selecting from the main window does not call back into it.
    second->SetAddressSelection(15);
    QCOMPARE(otherList->currentText(), QStringLiteral("0F"));
    QCOMPARE(host_.setAddressCalls, 1);
    QCOMPARE(host_.address, 10);
}

// Expected pairs from InitialSplit: 600 gives 150/450; 603 gives 150 by integer division and 450,
// three times that, so the 3 leftover pixels are in neither part; 520 gives 130/390.
void TestChildFrame::initialSplit_data() {
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("lower");
    QTest::newRow("600") << 600 << 150 << 450;
    QTest::newRow("603") << 603 << 150 << 450;
    QTest::newRow("520") << 520 << 130 << 390;
}

// A quarter above, three quarters below (integer division); the point list takes what the
// splitter bar leaves. The split follows the window's height (a window is often shown before it
// has its final size) until the user moves the bar; from then on a taller window gives its extra
// height to the point list.
void TestChildFrame::initialSplit() {
    QFETCH(int, clientHeight);
    QFETCH(int, upper);
    QFETCH(int, lower);
    // Checks the pure function first, then the real window, where the point list gets the client
    // height minus the upper part minus the splitter handle rather than the computed lower value.
    QCOMPARE(CChildFrame::InitialSplit(clientHeight), std::make_pair(upper, lower));

    auto frame = MakeFrame(doc_.get());
    frame->resize(800, clientHeight);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QSplitter* splitter = frame->Splitter();
    QCOMPARE(splitter->height(), clientHeight);
    QCOMPARE(splitter->widget(0), static_cast<QWidget*>(frame->ParamView()));
    QCOMPARE(frame->ParamView()->height(), upper);
    QCOMPARE(frame->PointView()->height(), clientHeight - upper - splitter->handleWidth());

    // Before any drag the split follows resizes: 600 + 200 = 800 gives an upper part of 200.
    const int taller = clientHeight + 200;
    frame->resize(800, taller);
    QTRY_COMPARE(frame->ParamView()->height(), CChildFrame::InitialSplit(taller).first);
    QCOMPARE(frame->PointView()->height(),
             taller - CChildFrame::InitialSplit(taller).first - splitter->handleWidth());

    // The user drags the bar 40 pixels down.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 40));
    // After the drag the upper part is fixed at its dragged height, and the next 100 extra pixels
    // all go to the point list.
    const int dragged = CChildFrame::InitialSplit(taller).first + 40;
    QTRY_COMPARE(frame->ParamView()->height(), dragged);
    frame->resize(800, taller + 100);
    QTRY_COMPARE(frame->PointView()->height(), taller + 100 - dragged - splitter->handleWidth());
    QCOMPARE(frame->ParamView()->height(), dragged);
    // The minimum height 520 is also the lowest height in the split cases.
    QCOMPARE(CChildFrame::kMinimumSize, QSize(640, 520));
}

// A window lower than the bar scrolls the bar, so that the last buttons stay within reach; a
// window tall enough shows the bar whole, without a scroll bar.
void TestChildFrame::barScrollsInALowWindow() {
    auto frame = MakeFrame(doc_.get());
    CDlgBarChild* bar = frame->Bar();
    // The bar sits inside the scroller's viewport, so the scroller is two parents up.
    auto* scroller = qobject_cast<CDlgBarScroller*>(bar->parentWidget()->parentWidget());
    QVERIFY(scroller != nullptr);
    QScrollBar* scroll = scroller->verticalScrollBar();

    // Fifty pixels taller than the bar's hint: the bar stretches to the window's height and no
    // scroll bar appears.
    frame->resize(800, bar->sizeHint().height() + 50);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QTRY_COMPARE(bar->height(), frame->height());
    QVERIFY(!scroll->isVisible());
    QCOMPARE(scroller->width(), bar->width());

    // At 300 pixels the bar keeps its hint height and the scroller has to scroll it.
    frame->resize(800, 300);
    QTRY_VERIFY(scroll->isVisible());
    QCOMPARE(bar->height(), bar->sizeHint().height());
    // The scroll bar stands beside the buttons, not over them.
    QTRY_COMPARE(scroller->viewport()->width(), bar->width());
    // Scrolled to the end, the last button, the tuning button, must lie wholly inside the
    // viewport.
    scroll->setValue(scroll->maximum());
    QWidget* last = bar->Control(ids::IDC_BAR_TUNING);
    const QRect shown(last->mapTo(scroller->viewport(), QPoint(0, 0)), last->size());
    QVERIFY2(scroller->viewport()->rect().contains(shown),
             qPrintable(QStringLiteral("%1,%2").arg(shown.y()).arg(shown.bottom())));
}

// The wheel over the bar scrolls it, also when the address list comes under the pointer: the
// list takes wheel steps only while it has the keyboard focus.
void TestChildFrame::wheelOverTheBarScrollsIt() {
    auto frame = MakeFrame(doc_.get());
    CDlgBarChild* bar = frame->Bar();
    auto* scroller = qobject_cast<CDlgBarScroller*>(bar->parentWidget()->parentWidget());
    QVERIFY(scroller != nullptr);
    frame->resize(800, 300);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QScrollBar* scroll = scroller->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    auto* list = qobject_cast<QComboBox*>(bar->Control(ids::IDC_ADDRESS));
    QVERIFY(list != nullptr);
    // StrongFocus (unlike WheelFocus) means the wheel does not give the list focus. That lets the
    // wheel events below pass to the bar's scroller.
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
    const int address = list->currentIndex();
    const auto wheelDown = [list] {
        const QPointF at = QRectF(list->rect()).center();
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
    };
    // Six wheel notches down over the unfocused list leave its index and the host's address
    // unchanged while the bar scrolls.
    for (int step = 0; step < 6; ++step) {
        wheelDown();
    }
    QCOMPARE(list->currentIndex(), address);
    QVERIFY(scroll->value() > 0);
    QCOMPARE(host_.address, address);
    // The scroll bar's handle stands out from its groove.
    QStyleOptionSlider option;
    option.initFrom(scroll);
    option.orientation = Qt::Vertical;
    option.minimum = scroll->minimum();
    option.maximum = scroll->maximum();
    option.sliderPosition = option.sliderValue = scroll->value();
    option.pageStep = scroll->pageStep();
    option.singleStep = scroll->singleStep();
    const QRect handle = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                         QStyle::SC_ScrollBarSlider, scroll);
    const QImage picture = scroll->grab().toImage();
    // Mean lightness of the pixels down the rectangle's centre column. max(1, ...) keeps a
    // zero-height rectangle from dividing by zero.
    const auto lightness = [&picture](const QRect& r) {
        long long sum = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            sum += picture.pixelColor(r.center().x(), y).lightness();
        }
        return sum / std::max(1, r.height());
    };
    // The free part of the groove, above or below the handle, whichever is longer.
    const QRect track = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        QStyle::SC_ScrollBarGroove, scroll);
    // Margins of 2 pixels from the groove's ends and 3 from the handle keep borders and edge
    // shading out of the samples. The handle is likewise trimmed by 3 pixels at each end below.
    const QRect above(QPoint(handle.left(), track.top() + 2),
                      QPoint(handle.right(), handle.top() - 3));
    const QRect below(QPoint(handle.left(), handle.bottom() + 3),
                      QPoint(handle.right(), track.bottom() - 2));
    const QRect groove = above.height() > below.height() ? above : below;
    QVERIFY(groove.height() > 0);
    // At least 30 apart on the 0–255 lightness scale, in either direction.
    QVERIFY2(std::abs(lightness(handle.adjusted(0, 3, 0, -3)) - lightness(groove)) >= 30,
             qPrintable(QStringLiteral("%1 against %2")
                            .arg(lightness(handle.adjusted(0, 3, 0, -3)))
                            .arg(lightness(groove))));
    // Chosen with the keyboard focus in it, the wheel steps the list as usual.
    scroll->setValue(0);
    // Activating the window first lets setFocus actually take effect; once the list has focus, one
    // notch steps it by exactly one index.
    frame->activateWindow();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    wheelDown();
    QCOMPARE(list->currentIndex(), address + 1);
}

// The title is the document's title, with ":n" added once the frame has a window number; after a
// save, the file name replaces the title and the suffix stays.
void TestChildFrame::titleAndActiveView() {
    auto frame = MakeFrame(doc_.get());
    QCOMPARE(frame->windowTitle(), doc_->GetTitle());
    frame->SetWindowNumber(2);
    QCOMPARE(frame->windowTitle(), doc_->GetTitle() + QStringLiteral(":2"));
    const QString path = dir_.filePath(QStringLiteral("gripper.krd"));
    QString error;
    QVERIFY2(doc_->OnSaveDocument(path, &error), qPrintable(error));
    QCOMPARE(frame->windowTitle(), QStringLiteral("gripper.krd:2"));

    frame->show();
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    // On activation the parameter list takes the focus, and ActiveView follows whichever view has
    // the focus.
    QTRY_VERIFY(frame->ParamView()->hasFocus());
    QCOMPARE(frame->ActiveView(), static_cast<QWidget*>(frame->ParamView()));
    frame->PointView()->setFocus();
    QTRY_COMPARE(frame->ActiveView(), static_cast<QWidget*>(frame->PointView()));
    // The window's own focus goes on to the parameter list.
    frame->setFocus();
    QTRY_VERIFY(frame->ParamView()->hasFocus());
}

// The window drawn with a document: the picture is kept when KRN_SHOT_DIR names a folder.
void TestChildFrame::renders() {
    // Detected state and address 3 are set so that the rendered bar shows its enabled state and a
    // selected address.
    host_.detectedState = kDetected;
    host_.address = 3;
    doc_->points[0].mode = 'A';
    doc_->points[0].moveAmount = 1250;
    doc_->points[0].speed = 80;
    doc_->points[0].comment = QByteArray("\x8a\x4a\x82\xad", 4);  // 開く
    doc_->points[1].mode = 'C';
    doc_->points[1].speed = 30;
    doc_->points[1].gripForce = 60;
    doc_->points[2].mode = 'K';
    doc_->points[2].speed = 20;
    doc_->points[2].gripForce = 50;
    doc_->points[2].zonRange1 = 200;
    doc_->points[2].zonRange2 = -150;
    doc_->points[3].mode = 'M';
    doc_->points[3].moveAmount = 900;
    doc_->points[3].speed = 100;
    doc_->points[3].zonRange1 = 850;
    doc_->points[3].zonRange2 = 950;
    doc_->UpdateAllViews();

    auto frame = MakeFrame(doc_.get());
    frame->resize(1024, 700);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    frame->PointView()->topLevelItem(1)->setSelected(true);
    // grab() returns device pixels, hence the size is compared through the device pixel ratio. The
    // files are written only when KRN_SHOT_DIR is set, so a normal run saves nothing.
    const QPixmap picture = frame->grab();
    QCOMPARE(picture.size(), frame->size() * picture.devicePixelRatio());
    const QString shots = qEnvironmentVariable("KRN_SHOT_DIR");
    if (!shots.isEmpty()) {
        QVERIFY(picture.save(QDir(shots).filePath(QStringLiteral("childframe.png"))));
        QVERIFY(frame->Bar()->grab().save(QDir(shots).filePath(QStringLiteral("dlgbar.png"))));
    }
}

QTEST_MAIN(TestChildFrame)
#include "tst_childfrm.moc"
