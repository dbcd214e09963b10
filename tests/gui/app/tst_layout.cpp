// Every window of the program on the screens it is used on (run at 1366x768 and again at scale 2
// on 2732x1536): each control lies inside its dialog, a combo box is one line high and opens its
// list right under it, the mode pictures are drawn for the screen's pixel density, and the main
// window shows a document without scrolling its document area.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/aboutdlg.h"
#include "app/childfrm.h"
#include "app/confirmdlg.h"
#include "app/newfiledlg.h"
#include "app/portsetdlg.h"
#include "app/progressdlg.h"
#include "app/seekdlg.h"
#include "app/timingdlg.h"
#include "app/typeseldlg.h"
#include "apptestkit.h"
#include "data/krnt20doc.h"
#include "data/paramdata.h"
#include "operation/alarmhistdlg.h"
#include "operation/jogsetdlg.h"
#include "operation/monitordlg.h"
#include "operation/movedlg.h"
#include "operation/pointdlg.h"
#include "operation/systemdlg.h"
#include "operation/timingadjustdlg.h"
#include "operation/trafficmonitordlg.h"
#include "operation/writehistorydlg.h"
#include "resources/ids.h"
#include "views/dialogunits.h"
#include "views/dlgtemplate.h"
#include "views/modepicture.h"
#include "views/paramsheet.h"
#include "views/pointeditdlg.h"

using namespace krn;
using namespace krn::test;

namespace {

using MakeDialog = std::function<std::unique_ptr<QWidget>(AppFixture&)>;

// Where `widget` lies in `dialog`'s coordinates.
QRect RectIn(const QWidget* widget, const QWidget* dialog) {
    return {widget->mapTo(dialog, QPoint(0, 0)), widget->size()};
}

// Whether `widget` is the contents of a scroll area inside `dialog` (a list's rows, a scrolled
// page): those may extend beyond what the area shows.
bool InsideScrollArea(const QWidget* widget, const QWidget* dialog) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != dialog;
         w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(w) != nullptr) {
            return true;
        }
    }
    return false;
}

// The shown controls of `dialog` that stick out of it, by name and place.
QStringList OutsideControls(const QWidget* dialog) {
    QStringList out;
    const QRect inside = dialog->rect();
    for (const QWidget* w : dialog->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(dialog) || InsideScrollArea(w, dialog)) {
            continue;
        }
        const QRect r = RectIn(w, dialog);
        if (!inside.contains(r)) {
            out << QStringLiteral("%1 %2 (%3,%4 %5x%6) in %7x%8")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(inside.width())
                       .arg(inside.height());
        }
    }
    return out;
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlsInsideTheirDialog_data();
    void controlsInsideTheirDialog();
    void deviceListOpensUnderItsField();
    void modePictureAtTheScreensDensity();
    void documentFitsTheMainWindow();
    void trafficMonitorBesideTheMainWindow();
};

void TestLayout::initTestCase() {
    // The program's look: "ＭＳ Ｐゴシック" in the IPA face at 9 pt.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QApplication::setFont(DialogFont());
    qInfo("screen %dx%d at device pixel ratio %g",
          QGuiApplication::primaryScreen()->geometry().width(),
          QGuiApplication::primaryScreen()->geometry().height(),
          QGuiApplication::primaryScreen()->devicePixelRatio());
}

void TestLayout::controlsInsideTheirDialog_data() {
    QTest::addColumn<MakeDialog>("make");
    const auto row = [](const char* name, MakeDialog make) {
        QTest::newRow(name) << std::move(make);
    };
    static CParamData work;
    static ParamLimits limits;
    static CPointData point;
    static std::array<std::uint8_t, CAlarmHistoryDlg::kReplySize> reply{};
    row("start-up choice", [](AppFixture&) { return std::make_unique<CNewFileDlg>(0); });
    row("no response", [](AppFixture&) { return std::make_unique<CConfirmDlg>(0); });
    row("port settings", [](AppFixture&) {
        std::vector<platform::SerialPortInfo> devices(2);
        devices[0].path = "/dev/ttyUSB0";
        devices[0].byIdPath = "/dev/serial/by-id/usb-FTDI_USB_RS485_Cable_FT1234AB-if00-port0";
        devices[1].path = "/dev/ttyS0";
        return std::make_unique<CPortSetDlg>(
            0, 0, [](const QString&) { return QStringLiteral("/dev/ttyUSB0"); }, devices);
    });
    row("progress", [](AppFixture&) { return std::make_unique<CProgressDlg>(); });
    row("search", [](AppFixture&) { return std::make_unique<CSeekDlg>(); });
    row("link timing", [](AppFixture& f) {
        return std::make_unique<CTimingDlg>(f.session->Settings(), &f.prompts);
    });
    row("actuator type", [](AppFixture&) { return std::make_unique<CTypeSelectDlg>(111, true); });
    row("about", [](AppFixture& f) { return std::make_unique<CAboutDlg>(f.session); });
    row("parameter sheet",
        [](AppFixture& f) { return std::make_unique<CParamSheet>(work, limits, &f.prompts); });
    row("point editor", [](AppFixture& f) {
        return std::make_unique<CPointEditDlg>(QStringLiteral("０１"), point, limits, &f.prompts);
    });
    row("password", [](AppFixture&) { return std::make_unique<CAdminDlg>(); });
    row("alarm history", [](AppFixture& f) {
        return std::make_unique<CAlarmHistoryDlg>(reply.data(), f.session, &f.prompts, &f.choices);
    });
    row("inching", [](AppFixture& f) {
        return std::make_unique<CJogSetDlg>(f.session, &f.prompts, 0, PointTable{}, limits);
    });
    row("point operation", [](AppFixture& f) {
        return std::make_unique<CPointDlg>(f.session, &f.prompts, 0, PointTable{});
    });
    row("continuous operation", [](AppFixture& f) {
        return std::make_unique<CMoveDlg>(f.session, &f.prompts, 0, PointTable{});
    });
    row("system", [](AppFixture& f) {
        auto* doc = new CKrnT20Doc(f.app.get());
        return std::make_unique<CSystemDlg>(f.session, &f.prompts, &f.choices, doc, 0);
    });
    row("timing adjustment", [](AppFixture& f) {
        return std::make_unique<CTimingAdjustDlg>(
            TimingAdjustment{QStringLiteral("10"), QStringLiteral("20"), false}, TimingBounds{},
            &f.prompts);
    });
    row("I/O monitor", [](AppFixture& f) { return std::make_unique<CMonitorDlg>(f.session); });
    row("write history",
        [](AppFixture& f) { return std::make_unique<CWriteHistoryDlg>(f.session, &f.prompts); });
    row("traffic monitor", [](AppFixture& f) {
        return std::make_unique<CTrafficMonitorDlg>(f.session->FrameSource());
    });
}

void TestLayout::controlsInsideTheirDialog() {
    QFETCH(MakeDialog, make);
    AppFixture f;
    std::unique_ptr<QWidget> dialog = make(f);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The whole dialog fits the screen it opens on.
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->width() <= screen.width() && dialog->height() <= screen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(dialog->width()).arg(dialog->height())));
    // A property sheet shows one page at a time: every page is looked at.
    auto* sheet = qobject_cast<CParamSheet*>(dialog.get());
    const int pages = sheet != nullptr ? sheet->PageCount() : 1;
    for (int page = 0; page < pages; ++page) {
        if (sheet != nullptr) {
            sheet->SetActivePage(page);
        }
        const QStringList outside = OutsideControls(dialog.get());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }
    // A combo box is as high as a line, whatever its template says of its open list.
    for (const QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        QVERIFY2(combo->height() <= combo->sizeHint().height() * 3 / 2,
                 qPrintable(combo->objectName()));
    }
}

// The port dialog's editable device list: its field shows inside the dialog above the
// "デバイス : …" line, and Alt+Down opens the list right under the field.
void TestLayout::deviceListOpensUnderItsField() {
    std::vector<platform::SerialPortInfo> devices(1);
    devices[0].path = "/dev/ttyUSB0";
    CPortSetDlg dialog(
        0, 0, [](const QString&) { return QStringLiteral("/dev/ttyUSB0"); }, devices);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* list = FindControl<QComboBox>(&dialog, ids::IDC_PORT_DEVICE);
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("deviceText"));
    QVERIFY(list != nullptr && text != nullptr);
    QVERIFY(list->geometry().bottom() < text->geometry().top());
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("/dev/ttyUSB0"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QWidget* popup = list->view()->window();
    QTRY_VERIFY(popup->isVisible());
    const int fieldBottom = list->mapToGlobal(QPoint(0, list->height())).y();
    const int gap = popup->geometry().top() - fieldBottom;
    QVERIFY2(gap >= -list->height() && gap <= 4, qPrintable(QString::number(gap)));
    list->hidePopup();
}

// The point editor's pictures have as many pixels as the screen shows for them.
void TestLayout::modePictureAtTheScreensDensity() {
    CPointData point;
    point.mode = 'J';
    ParamLimits limits;
    CPointEditDlg dialog(QStringLiteral("０１"), point, limits, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap picture = FindControl<QLabel>(&dialog, ids::IDC_POINT_PICTURE)->pixmap();
    QCOMPARE(picture.devicePixelRatio(), dialog.devicePixelRatioF());
    QCOMPARE(picture.deviceIndependentSize().toSize(), kModePictureSize);
}

// Shown as the program starts, the main window holds a document without scrolling its document
// area: the document window's minimum height fits.
void TestLayout::documentFitsTheMainWindow() {
    AppFixture f;
    CKrnT20App::ShowMainFrame(f.frame);
    QVERIFY(QTest::qWaitForWindowExposed(f.frame));
    f.choices.startup = [](int*) { return StartupChoice::NewFile; };
    f.choices.selectType = [](qint32*) { return true; };
    f.app->OnFileNew();
    QMdiArea* area = f.frame->MdiArea();
    QTRY_VERIFY(area->activeSubWindow() != nullptr);
    QVERIFY2(area->height() >= CChildFrame::kMinimumSize.height(),
             qPrintable(QString::number(area->height())));
    QTRY_COMPARE(area->verticalScrollBar()->maximum(), 0);
}

// The traffic monitor watches what the main window does: it opens beside it, not over it.
void TestLayout::trafficMonitorBesideTheMainWindow() {
    AppFixture f;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    f.frame->setGeometry(screen.left(), screen.top(), screen.width() / 2, screen.height() - 40);
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame));
    f.frame->Action(ids::ID_VIEW_TRAFFIC_MONITOR)->trigger();
    QWidget* monitor = f.frame->TrafficMonitor();
    QVERIFY(monitor != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(monitor));
    QVERIFY2(!monitor->frameGeometry().intersects(f.frame->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(monitor->x())
                            .arg(monitor->y())
                            .arg(monitor->width())
                            .arg(monitor->height())));
    QVERIFY2(screen.contains(monitor->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 min %5x%6")
                            .arg(monitor->frameGeometry().x())
                            .arg(monitor->frameGeometry().y())
                            .arg(monitor->frameGeometry().width())
                            .arg(monitor->frameGeometry().height())
                            .arg(monitor->minimumSizeHint().width())
                            .arg(monitor->minimumSizeHint().height())));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
