#include "app/dlgbarframe.h"

#include <QLabel>
#include <QPainter>

#include "link/commandcodes.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

struct Indicator {
    int id;
    std::uint8_t bit;
    const char16_t* whenSet;
    const char16_t* whenClear;
};

constexpr Indicator kIndicators[] = {
    {ids::IDC_STAT_BUSY, 0x01, u"動作中", u"完了"},
    {ids::IDC_STAT_INPOS, 0x02, u"範囲外", u"範囲内"},
    {ids::IDC_STAT_SERVO, 0x04, u"ｵﾌ", u"ｵﾝ"},
    {ids::IDC_STAT_CMD_ERROR, 0x20, u"ｴﾗｰ", u"正常"},
    {ids::IDC_STAT_ALARM, 0x40, u"ｴﾗｰ", u"正常"},
    {ids::IDC_STAT_COMM_ERROR, 0x80, u"ｴﾗｰ", u"正常"},
};

// Template 141: statics in two rows, each indicator beside its label, the message lines on the
// right. Labels have no number.
struct Static {
    int id;
    const char16_t* text;
    int x, y, width, height;
    bool sunken;
};

constexpr int kRow1 = 3;
constexpr int kRow2 = 15;
constexpr int kRowHeight = 10;

constexpr Static kStatics[] = {
    {ids::IDC_STAT_ONLINE, u"ｵﾌﾗｲﾝ", 4, kRow1, 34, kRow2 + kRowHeight - kRow1, true},
    {0, u"動作", 42, kRow1, 38, kRowHeight, false},
    {0, u"ｲﾝﾎﾟｼﾞｼｮﾝ", 42, kRow2, 38, kRowHeight, false},
    {ids::IDC_STAT_BUSY, u"未完了", 82, kRow1, 30, kRowHeight, true},
    {ids::IDC_STAT_INPOS, u"範囲外", 82, kRow2, 30, kRowHeight, true},
    {0, u"ｻｰﾎﾞ状態", 116, kRow1, 36, kRowHeight, false},
    {0, u"ｺﾏﾝﾄﾞｴﾗｰ", 116, kRow2, 36, kRowHeight, false},
    {ids::IDC_STAT_SERVO, u"ｵﾝ", 154, kRow1, 26, kRowHeight, true},
    {ids::IDC_STAT_CMD_ERROR, u"正常", 154, kRow2, 26, kRowHeight, true},
    {0, u"ｱﾗｰﾑ", 184, kRow1, 28, kRowHeight, false},
    {0, u"通信ｴﾗｰ", 184, kRow2, 28, kRowHeight, false},
    {ids::IDC_STAT_ALARM, u"正常", 214, kRow1, 26, kRowHeight, true},
    {ids::IDC_STAT_COMM_ERROR, u"正常", 214, kRow2, 26, kRowHeight, true},
    {ids::IDC_STAT_ERROR_LINE, u"", 244, kRow1, 165, kRowHeight, true},
    {ids::IDC_STAT_ALARM_LINE, u"", 244, kRow2, 165, kRowHeight, true},
};

// The status bits of a failed exchange and of an alarm (the alarm bit, an alarm code to read).
constexpr std::uint8_t kCommErrorBit = STATUS_COMM_ERROR;
constexpr std::uint8_t kAlarmBits = STATUS_ALARM | STATUS_ALARM_CODE;

bool IsMessageLine(int id) {
    return id == ids::IDC_STAT_ERROR_LINE || id == ids::IDC_STAT_ALARM_LINE;
}

const Indicator* FindIndicator(int id) {
    for (const Indicator& indicator : kIndicators) {
        if (indicator.id == id) {
            return &indicator;
        }
    }
    return nullptr;
}

}  // namespace

CStatusDlgBar::CStatusDlgBar(QWidget* parent) : QWidget(parent) {
    SetControlId(this, ids::IDD_STATUS_BAR);
    setFont(DialogFont());
    const DialogUnits units(font());
    for (const Static& s : kStatics) {
        auto* label = new QLabel(QString::fromUtf16(s.text), this);
        label->setGeometry(units.Rect(s.x, s.y, s.width, s.height));
        if (s.sunken) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        if (IsMessageLine(s.id)) {
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setIndent(units.X(2));
        } else {
            label->setAlignment(Qt::AlignCenter);
        }
        if (s.id != 0) {
            SetControlId(label, s.id);
            controls_.insert(s.id, label);
        }
    }
    height_ = units.Y(kHeightUnits);
    width_ = units.X(kWidthUnits);
    setFixedHeight(height_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Recolor();
}

QSize CStatusDlgBar::sizeHint() const {
    return {width_, height_};
}

QColor CStatusDlgBar::TextColor(const QColor& background) {
    // Black reads well on white and on the green; on the dark red only white does.
    return background == kRed ? QColor(Qt::white) : QColor(Qt::black);
}

QLabel* CStatusDlgBar::Control(int id) const {
    return controls_.value(id, nullptr);
}

QColor CStatusDlgBar::Background(int id) const {
    const QLabel* label = Control(id);
    if (label == nullptr || !label->autoFillBackground()) {
        return {};
    }
    return label->palette().color(QPalette::Window);
}

void CStatusDlgBar::SetOnline(bool online) {
    if (online_ && !online) {
        // What the lines say is about a link that is gone: a later connection must not show it.
        ClearLines();
    }
    online_ = online;
    Control(ids::IDC_STAT_ONLINE)
        ->setText(online ? QStringLiteral("ｵﾝﾗｲﾝ") : QStringLiteral("ｵﾌﾗｲﾝ"));
    Recolor();
}

void CStatusDlgBar::SetStatus(std::uint8_t status) {
    // A message line goes when the condition it reports is seen to end, not on every byte: a
    // status byte forwarded by an operation dialog may arrive after the message of a later
    // exchange. The communication error ends when a byte without its bit follows one with it;
    // the alarm when an answered byte shows neither alarm bit after one that showed them (a
    // failed exchange carries no news about the alarm).
    const bool answered = (status & kCommErrorBit) == 0;
    if (answered && (lastStatus_ & kCommErrorBit) != 0) {
        Control(ids::IDC_STAT_ERROR_LINE)->clear();
    }
    if ((status & kAlarmBits) != 0) {
        alarmSeen_ = true;
    } else if (answered && alarmSeen_) {
        alarmSeen_ = false;
        Control(ids::IDC_STAT_ALARM_LINE)->clear();
    }
    lastStatus_ = status;
    // Every indicator shows the byte received, not only those whose bit changed: the first byte
    // is compared with the start value 0, so an idle gripper in position (0x00) would otherwise
    // go on showing the template's "未完了" and "範囲外" in green.
    for (const Indicator& indicator : kIndicators) {
        const bool set = (status & indicator.bit) != 0;
        Control(indicator.id)
            ->setText(QString::fromUtf16(set ? indicator.whenSet : indicator.whenClear));
    }
    Recolor();
}

void CStatusDlgBar::SetErrorText(const QString& text) {
    Control(ids::IDC_STAT_ERROR_LINE)->setText(text);
    Recolor();
}

void CStatusDlgBar::SetAlarmText(const QString& text) {
    Control(ids::IDC_STAT_ALARM_LINE)->setText(text);
    Recolor();
}

void CStatusDlgBar::ClearMessages() {
    ClearLines();
    Recolor();
}

void CStatusDlgBar::ClearLines() {
    Control(ids::IDC_STAT_ERROR_LINE)->clear();
    Control(ids::IDC_STAT_ALARM_LINE)->clear();
}

void CStatusDlgBar::Paint(QLabel* label, const QColor& color) {
    // The bar is recoloured with every poll cycle; a label that already shows its colour is left
    // as it is, so that an unchanged status costs next to nothing.
    if (label->autoFillBackground() == color.isValid() &&
        (!color.isValid() || label->palette().color(QPalette::Window) == color)) {
        return;
    }
    if (!color.isValid()) {
        label->setAutoFillBackground(false);
        label->setPalette(QPalette());
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::WindowText, TextColor(color));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

void CStatusDlgBar::Recolor() {
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        const int id = it.key();
        QColor color;
        if (IsMessageLine(id)) {
            if (!it.value()->text().isEmpty()) {
                color = kRed;
            }
        } else if (!online_) {
            color = kWhite;
        } else if (const Indicator* indicator = FindIndicator(id)) {
            color = (lastStatus_ & indicator->bit) != 0 ? kRed : kGreen;
        } else if (id == ids::IDC_STAT_ONLINE) {
            color = kGreen;
        }
        Paint(it.value(), color);
    }
}

void CStatusDlgBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int right = width() - kRightMargin;
    for (int id : {ids::IDC_STAT_ERROR_LINE, ids::IDC_STAT_ALARM_LINE}) {
        QLabel* line = Control(id);
        if (right > line->x()) {
            line->resize(right - line->x(), line->height());
        }
    }
}

void CStatusDlgBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The border along the top edge that sets the bar off from the windows above it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

}  // namespace krn
