#include "app/dlgbarchild.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

#include "resources/ids.h"
#include "resources/strings.h"
#include "views/childhost.h"
#include "views/dialogunits.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

// Which state of the main window a control waits for.
enum class Needs { kNothing, kDetectedController, kClosedLink, kDetectedOrMonitor };

enum class Kind { kButton, kAddressList };

struct BarControl {
    int id;
    Kind kind;
    const char16_t* text;
    int x, y, width, height;  // dialog units
    Needs needs;
};

// Top to bottom, in tab order.
constexpr BarControl kControls[] = {
    {ids::IDC_BAR_PARAM_EDIT, Kind::kButton, u"パラメータ", 4, 12, 40, 16, Needs::kNothing},
    {ids::IDC_BAR_POINT_EDIT, Kind::kButton, u"ポイント", 4, 28, 40, 16, Needs::kNothing},
    {ids::IDC_BAR_POINT_MOVE, Kind::kButton, u"ポイント指定", 4, 64, 40, 16,
     Needs::kDetectedController},
    {ids::IDC_BAR_CONTINUOUS, Kind::kButton, u"連続", 4, 80, 40, 16, Needs::kDetectedController},
    {ids::IDC_BAR_INCHING, Kind::kButton, u"インチング", 4, 96, 40, 16, Needs::kDetectedController},
    {ids::IDC_BAR_PARAM_VERIFY, Kind::kButton, u"照合", 4, 132, 40, 16, Needs::kDetectedController},
    {ids::IDC_BAR_PARAM_WRITE, Kind::kButton, u"書込", 4, 148, 20, 16, Needs::kDetectedController},
    {ids::IDC_BAR_PARAM_READ, Kind::kButton, u"読出", 24, 148, 20, 16, Needs::kDetectedController},
    {ids::IDC_BAR_POINT_VERIFY, Kind::kButton, u"照合", 4, 184, 40, 16, Needs::kDetectedController},
    {ids::IDC_BAR_POINT_WRITE, Kind::kButton, u"書込", 4, 200, 20, 16, Needs::kDetectedController},
    {ids::IDC_BAR_POINT_READ, Kind::kButton, u"読出", 24, 200, 20, 16, Needs::kDetectedController},
    {ids::IDC_ADDRESS, Kind::kAddressList, nullptr, 4, 236, 40, 72, Needs::kClosedLink},
    // Also while the monitor exists without a detected controller (hidden, then File New without
    // connecting): it is the way to show the monitor again and close it, and the link with it.
    {ids::IDC_BAR_IO_MONITOR, Kind::kButton, u"I/O表示", 4, 256, 40, 16, Needs::kDetectedOrMonitor},
    {ids::IDC_BAR_SYSTEM, Kind::kButton, u"システム", 4, 273, 40, 16, Needs::kNothing},
    {ids::IDC_BAR_DETECT, Kind::kButton, u"接続", 4, 290, 40, 16, Needs::kNothing},
    {ids::IDC_BAR_TUNING, Kind::kButton, u"調整", 4, 307, 40, 16, Needs::kNothing},
};

struct BarGroup {
    const char16_t* title;
    int x, y, width, height;  // dialog units
};

constexpr BarGroup kGroups[] = {
    {u"編集", 0, 0, 48, 48},       {u"動作", 0, 52, 48, 64},      {u"パラメータ", 0, 120, 48, 48},
    {u"ポイント", 0, 172, 48, 48}, {u"アドレス", 0, 224, 48, 28},
};

constexpr int kDetectedState = 256;
constexpr int kAddressCount = 16;
// The template's height of the address list includes its dropped-down list; the closed list is
// about this high.
constexpr int kAddressEditUnits = 12;
// The etched line that closes the bar towards the lists.
constexpr int kBorderWidth = 2;

const BarControl* FindBarControl(int id) {
    for (const BarControl& entry : kControls) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

void Number(QWidget* widget, int id) {
    widget->setProperty(ids::kIdProperty, id);
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    widget->setToolTip(LoadString(id));
    widget->setStatusTip(LoadString(id));
}

}  // namespace

CDlgBarChild::CDlgBarChild(CChildFrame* frame, IChildHost* host, QWidget* parent)
    : QWidget(parent), frame_(frame), host_(host) {
    setProperty(ids::kIdProperty, ids::IDD_DLGBAR_CHILD);
    setObjectName(QStringLiteral("id%1").arg(ids::IDD_DLGBAR_CHILD));
    setFont(DialogFont());
    const DialogUnits units(font());
    width_ = units.X(kWidthUnits) + kBorderWidth;
    height_ = units.Y(kHeightUnits);
    // Docked on the left edge: as wide as the template, as high as the window, and never lower
    // than the template: a lower window scrolls the bar (CDlgBarScroller).
    setFixedWidth(width_);
    setMinimumHeight(height_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    CreateControls(units);
    SetAddressSelection(host_->GetAddress());
    UpdateCommandUi();
}

void CDlgBarChild::CreateControls(const DialogUnits& units) {
    // The group boxes first, so that the controls they frame lie above them.
    for (const BarGroup& group : kGroups) {
        auto* box = new QGroupBox(QString::fromUtf16(group.title), this);
        box->setGeometry(units.Rect(group.x, group.y, group.width, group.height));
        box->setFocusPolicy(Qt::NoFocus);
    }
    for (const BarControl& entry : kControls) {
        const QRect rect = units.Rect(entry.x, entry.y, entry.width, entry.height);
        if (entry.kind == Kind::kAddressList) {
            auto* list = new QComboBox(this);
            for (int address = 0; address < kAddressCount; ++address) {
                list->addItem(QString::asprintf("%02X", address));
            }
            const int editHeight = std::max(list->sizeHint().height(), units.Y(kAddressEditUnits));
            list->setGeometry(rect.x(), rect.y(), rect.width(), editHeight);
            // The rest of the template's height is the dropped-down list.
            const int itemHeight = std::max(1, list->fontMetrics().height() + 2);
            list->setMaxVisibleItems(std::max(1, (rect.height() - editHeight) / itemHeight));
            Number(list, entry.id);
            // The wheel over the bar scrolls the bar; it never steps the bus address in passing.
            GuardWheel(list);
            connect(list, &QComboBox::activated, this,
                    [this](int index) { host_->SetAddress(index); });
            continue;
        }
        auto* button = new QPushButton(QString::fromUtf16(entry.text), this);
        button->setGeometry(rect);
        // Pressing a bar button leaves the keyboard focus (and the selection it shows) in the
        // list the command works on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        Number(button, entry.id);
        const int id = entry.id;
        connect(button, &QPushButton::clicked, this,
                [this, id] { host_->OnBarCommand(frame_, id); });
    }
}

void CDlgBarChild::UpdateCommandUi() {
    const bool detected = host_->DetectedState() == kDetectedState;
    const bool linkClosed = !host_->IsLinkOpen();
    for (const BarControl& entry : kControls) {
        QWidget* control = Control(entry.id);
        if (control == nullptr) {
            continue;
        }
        bool enable = true;
        switch (entry.needs) {
            case Needs::kNothing:
                break;
            case Needs::kDetectedController:
                enable = detected;
                break;
            case Needs::kClosedLink:
                enable = linkClosed;
                break;
            case Needs::kDetectedOrMonitor:
                enable = detected || host_->IsMonitorOpen();
                break;
        }
        if (entry.kind == Kind::kButton && !host_->HasCommand(entry.id)) {
            enable = false;
        }
        control->setEnabled(enable);
    }
}

void CDlgBarChild::SetAddressSelection(int address) {
    auto* list = qobject_cast<QComboBox*>(Control(ids::IDC_ADDRESS));
    if (list != nullptr && address >= 0 && address < list->count()) {
        list->setCurrentIndex(address);
    }
}

int CDlgBarChild::AddressSelection() const {
    const auto* list = qobject_cast<const QComboBox*>(Control(ids::IDC_ADDRESS));
    return list != nullptr ? list->currentIndex() : -1;
}

QWidget* CDlgBarChild::Control(int id) const {
    return findChild<QWidget*>(QStringLiteral("id%1").arg(id), Qt::FindDirectChildrenOnly);
}

QRect CDlgBarChild::ControlUnits(int id) {
    const BarControl* entry = FindBarControl(id);
    return entry != nullptr ? QRect(entry->x, entry->y, entry->width, entry->height) : QRect();
}

QSize CDlgBarChild::sizeHint() const {
    return {width_, height_};
}

void CDlgBarChild::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateCommandUi();
}

void CDlgBarChild::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    const int x = width() - kBorderWidth;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(x, 0, x, height());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x + 1, 0, x + 1, height());
}

CDlgBarScroller::CDlgBarScroller(CDlgBarChild* bar, QWidget* parent)
    : QScrollArea(parent), bar_(bar) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar grows with the window and stops at its template's height; below that it scrolls.
    setWidgetResizable(true);
    setWidget(bar);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &CDlgBarScroller::FitWidth);
    // The style draws the handle and the groove in shades of one colour, hardly apart on a light
    // desktop: the handle is drawn dark on the window's colour, so that the user sees that the
    // bar goes on below "調整" and how far.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: palette(window); width: 14px; margin: 0; }"
        "QScrollBar::handle:vertical { background: palette(dark); min-height: 24px;"
        " border-radius: 4px; margin: 2px 3px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    FitWidth();
}

void CDlgBarScroller::FitWidth() {
    // The scroll bar comes beside the bar, not over its buttons.
    const bool scrolls = verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
    setFixedWidth(bar_->sizeHint().width() +
                  (scrolls ? verticalScrollBar()->sizeHint().width() : 0));
}

}  // namespace krn
