// "コントローラI/O": the controller's input and output lines as coloured squares and the current
// position, live. The window is modeless; the program's connection management opens it and passes
// it the I/O state and position messages of the session's polling; it sends nothing itself. While
// it exists the link stays open; when it is destroyed the link is closed.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <array>
#include <cstdint>
#include <optional>

class QLabel;

namespace krn {

class IFrameLink;

// One indicator: a small square filled with the colour its line asks for. It paints without
// erasing first, and only when the monitor invalidates it.
class CIoLamp : public QFrame {
    Q_OBJECT

public:
    explicit CIoLamp(QWidget* parent = nullptr);
    void SetColor(const QColor& color) { color_ = color; }
    QColor Color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

class CMonitorDlg : public QDialog {
    Q_OBJECT

public:
    static inline const QColor kWhite{255, 255, 255};
    static inline const QColor kGreen{0, 200, 0};
    // Bit 5 of output byte 1: the origin return is complete; only then is the position shown.
    static constexpr std::uint8_t kOriginDoneBit = 0x20;

    // `link` tells whether the link is open; messages that arrive while it is closed are ignored.
    explicit CMonitorDlg(const IFrameLink* link, QWidget* parent = nullptr);

    // The bus address as "%02X"; set once when the monitor opens.
    void SetAddress(int address);

    // "隠す" keeps the window and its place; this shows it again where it was.
    void HideKeepingPlace();
    void ShowAgain();

    // UM_IO_STATUS and UM_POSITION, as the session's polling reports them.
    void OnIoStatus(std::intptr_t lParam);
    void OnPosition(std::int32_t position);

    std::uint8_t StateByte(int byte) const { return state_.at(static_cast<std::size_t>(byte)); }
    std::uint8_t ChangeMask(int byte) const { return changed_.at(static_cast<std::size_t>(byte)); }
    // The indicator of a line (by control number) and the colour it is drawn in.
    CIoLamp* Lamp(int id) const;
    QColor LampColor(int id) const;
    // How many indicators were invalidated since the window opened: each update adds the
    // indicators whose line changed.
    int InvalidatedCount() const { return invalidated_; }

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Recolor(int byte, std::uint8_t mask);

    const IFrameLink* link_;
    std::optional<QPoint> hiddenAt_;  // where the window stood when it was hidden
    std::array<std::uint8_t, 3> state_{};
    std::array<std::uint8_t, 3> changed_{0xFF, 0xFF, 0xFF};
    std::array<std::array<CIoLamp*, 8>, 3> lamps_{};  // [byte][bit]
    QLabel* address_ = nullptr;
    QLabel* position_ = nullptr;
    int invalidated_ = 0;
};

}  // namespace krn
