/*
 * Builds the I/O monitor from a fixed dialog-unit layout: three groups of eight indicator squares,
 * one for each bit of the three I/O state bytes, plus the address and position boxes and the 隠す
 * and 閉じる buttons. customEvent routes the posted UM_IO_STATUS and UM_POSITION messages to
 * OnIoStatus and OnPosition. OnIoStatus keeps the last state bytes in state_ and, through Recolor,
 * repaints only the lamps whose bit changed. The position is shown only while the origin-done
 * output bit is set. Hidden with 隠す, the window keeps its place for ShowAgain; closing it destroys
 * it.
 */
#include "operation/monitordlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "data/framelink.h"
#include "link/commands.h"
#include "link/messages.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

constexpr int kWidthUnits = 194;
constexpr int kHeightUnits = 239;

// The three groups side by side; within a group the lines run from bit 7 at the top to bit 0.
constexpr int kGroupY = 7;
constexpr int kGroupWidth = 58;
constexpr int kGroupHeight = 143;
constexpr int kGroupX[] = {7, 68, 129};
constexpr int kFirstRowY = 20;
constexpr int kRowStep = 16;
constexpr int kLampSize = 12;  // dialog units, square
constexpr int kLampX = 6;      // from the group's left edge
constexpr int kLabelX = 21;
constexpr int kLabelWidth = 35;
constexpr int kBitsPerByte = 8;
constexpr int kLedRows = 3;  // LED ALM, LED RDY, LED RUN share a frame

const int kFirstId[] = {ids::IDC_MON_INPUT0, ids::IDC_MON_OUTPUT0, ids::IDC_MON_LED0};
const char16_t* const kGroupTitle[] = {u"入力", u"出力", u"出力"};

// Rows run from bit 7 at the top down to bit 0: bit 7 gives y 20, and bit 0 gives 20 + 7 × 16 =
// 132.
int RowY(int bit) {
    return kFirstRowY + (kBitsPerByte - 1 - bit) * kRowStep;
}

}  // namespace

// A lamp starts white, the colour of a line that is off.
CIoLamp::CIoLamp(QWidget* parent) : QFrame(parent), color_(CMonitorDlg::kWhite) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The square is filled completely, so nothing needs erasing before it paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CIoLamp::paintEvent(QPaintEvent* event) {
    {
        // The painter fills the whole widget, border area included, with the window colour, then
        // fills the contents rectangle with the lamp colour. The base paintEvent then draws the
        // sunken panel border over both. The block ends this painter before the base class paints
        // on the same widget.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(contentsRect(), color_);
    }
    QFrame::paintEvent(event);
}

CMonitorDlg::CMonitorDlg(const IFrameLink* link, QWidget* parent) : QDialog(parent), link_(link) {
    setWindowTitle(QStringLiteral("コントローラI/O"));
    // Closing destroys the window; only a window hidden with 隠す stays alive for ShowAgain.
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate t(this, ids::IDD_IO_MONITOR, kWidthUnits, kHeightUnits);

    // Lines are indexed byte × 8 + bit, so lines[10] is byte 1, bit 2. Group `byte` takes
    // kGroupX[byte] as its left edge.
    const auto lines = IoSignals();
    for (int byte = 0; byte < kIoStateLength; ++byte) {
        const int x = kGroupX[byte];
        t.Place(new QGroupBox(QString::fromUtf16(kGroupTitle[byte]), this), 0, x, kGroupY,
                kGroupWidth, kGroupHeight);
        if (byte == 2) {
            // A frame without text around the three LED lines.
            auto* frame = new QFrame(this);
            frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
            // The frame starts 3 units above the bit 7 row (y 17) and is 3 × 16 + 1 = 49 units
            // tall, so it encloses the rows of bits 7, 6 and 5.
            t.Place(frame, 0, x + 3, RowY(kBitsPerByte - 1) - 3, kGroupWidth - 6,
                    kLedRows * kRowStep + 1);
        }
        for (int bit = kBitsPerByte - 1; bit >= 0; --bit) {
            const IoSignal& line = lines[static_cast<std::size_t>(byte * kBitsPerByte + bit)];
            // A lamp's control number is the group's first id plus the bit, which is how Lamp maps
            // it back. Unused lines still get a lamp, only hidden, so lamps_ has no null entry for
            // Recolor to touch.
            auto* lamp = t.Place(new CIoLamp(this), kFirstId[byte] + bit, x + kLampX, RowY(bit),
                                 kLampSize, kLampSize);
            QLabel* label =
                t.Text(line.shown ? QString::fromLatin1(line.name) : QStringLiteral("未使用"), 0,
                       x + kLabelX, RowY(bit), kLabelWidth, kLampSize);
            if (!line.shown) {
                lamp->hide();
                label->hide();
            }
            lamps_[static_cast<std::size_t>(byte)][static_cast<std::size_t>(bit)] = lamp;
        }
    }

    auto whiteBox = [&t](int id, int x, int y, int width) {
        QLabel* box = t.Text(QString(), id, x, y, width, kLampSize, Qt::AlignCenter);
        box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, kWhite);
        palette.setColor(QPalette::WindowText, Qt::black);
        box->setPalette(palette);
        box->setAutoFillBackground(true);
        return box;
    };
    t.Text(QStringLiteral("アドレス"), 0, 14, 162, 36, 10);
    address_ = whiteBox(ids::IDC_MON_ADDRESS, 54, 161, 36);
    t.Text(QStringLiteral("現在位置"), 0, 14, 180, 36, 10);
    position_ = whiteBox(ids::IDC_MON_POSITION, 54, 179, 60);
    t.Text(QStringLiteral("mm"), 0, 118, 180, 20, 10);

    QPushButton* hide = t.Button(QStringLiteral("隠す"), ids::IDC_MON_HIDE, 40, 214, 50, 14);
    QPushButton* close = t.Button(QStringLiteral("閉じる"), ids::IDC_MON_CLOSE, 104, 214, 50, 14);
    connect(hide, &QPushButton::clicked, this, &CMonitorDlg::HideKeepingPlace);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // state_ starts all zero, so a full mask paints every lamp white. Each lamp adds one to
    // invalidated_.
    for (int byte = 0; byte < kIoStateLength; ++byte) {
        Recolor(byte, 0xFF);
    }
}

void CMonitorDlg::HideKeepingPlace() {
    hiddenAt_ = pos();
    hide();
}

void CMonitorDlg::ShowAgain() {
    // The window manager would place a window shown again by its frame's offset once more (lower
    // each time): it goes back to the place it was hidden from.
    if (hiddenAt_.has_value() && isHidden()) {
        move(*hiddenAt_);
    }
    show();
    if (hiddenAt_.has_value()) {
        move(*hiddenAt_);
        hiddenAt_.reset();
    }
    raise();
    activateWindow();
}

void CMonitorDlg::SetAddress(int address) {
    // Upper-case hex, at least two digits: address 10 shows as 0A.
    address_->setText(QString::asprintf("%02X", address));
}

CIoLamp* CMonitorDlg::Lamp(int id) const {
    for (int byte = 0; byte < kIoStateLength; ++byte) {
        // An id belongs to the first group whose first id is at most the id and fewer than eight
        // below it. Ids of no group give nullptr, and LampColor then returns an invalid QColor.
        const int bit = id - kFirstId[byte];
        if (bit >= 0 && bit < kBitsPerByte) {
            return lamps_[static_cast<std::size_t>(byte)][static_cast<std::size_t>(bit)];
        }
    }
    return nullptr;
}

QColor CMonitorDlg::LampColor(int id) const {
    const CIoLamp* lamp = Lamp(id);
    return lamp != nullptr ? lamp->Color() : QColor();
}

void CMonitorDlg::Recolor(int byte, std::uint8_t mask) {
    const auto b = static_cast<std::size_t>(byte);
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
        // Only the bits set in mask are repainted, and each repaint counts toward invalidated_.
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        CIoLamp* lamp = lamps_[b][static_cast<std::size_t>(bit)];
        lamp->SetColor((state_[b] & (1u << bit)) != 0 ? kGreen : kWhite);
        lamp->update();
        ++invalidated_;
    }
}

void CMonitorDlg::OnIoStatus(std::intptr_t lParam) {
    // With no link given, messages are always taken.
    if (link_ != nullptr && !link_->IsLinkOpen()) {
        return;
    }
    for (int byte = 0; byte < kIoStateLength; ++byte) {
        const auto b = static_cast<std::size_t>(byte);
        const std::uint8_t value = IoStateByte(lParam, byte);
        // XOR with the previous byte marks the lines that changed: 0x05 followed by 0x04 gives
        // 0x01, so only the bit 0 lamp is repainted.
        changed_[b] = static_cast<std::uint8_t>(value ^ state_[b]);
        state_[b] = value;
        Recolor(byte, changed_[b]);
    }
}

void CMonitorDlg::OnPosition(std::int32_t position) {
    if (link_ != nullptr && !link_->IsLinkOpen()) {
        return;
    }
    // state_[1] is the output byte. The position arrives in hundredths, so 12345 shows as 123.45
    // mm; without the bit the box is emptied.
    if ((state_[1] & kOriginDoneBit) != 0) {
        position_->setText(QString::asprintf("%.02f", static_cast<double>(position) / 100.0));
    } else {
        position_->clear();
    }
}

void CMonitorDlg::customEvent(QEvent* event) {
    const int message = static_cast<int>(event->type());
    // The event type carries the message number. Both messages arrive as CMessageEvents with their
    // value in LParam.
    if (message == UM_IO_STATUS) {
        OnIoStatus(static_cast<CMessageEvent*>(event)->LParam());
    } else if (message == UM_POSITION) {
        OnPosition(static_cast<std::int32_t>(static_cast<CMessageEvent*>(event)->LParam()));
    } else {
        QDialog::customEvent(event);
    }
}

void CMonitorDlg::closeEvent(QCloseEvent* event) {
    // The close box destroys the window (it is deleted on close); it is not ended like a modal
    // dialog, which would only hide it.
    event->accept();
}

// Escape also goes through close, so it destroys the window instead of only hiding it as
// QDialog::reject would.
void CMonitorDlg::reject() {
    close();
}

}  // namespace krn
