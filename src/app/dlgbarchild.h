// The tool dialog bar on the left of every document window: the buttons that start editing,
// operations and controller transfers, grouped under "編集", "動作", "パラメータ" and "ポイント",
// the bus address list under "アドレス", and the I/O monitor, system, connection and tuning
// buttons. Every control carries its resource number (property krnId, object name "id<number>"),
// shows the string of that number as its tool tip and as the fly-by text of the main window's
// status line, and sends its number to the main window when pressed.
#pragma once

#include <QScrollArea>
#include <QWidget>

namespace krn {

class CChildFrame;
class IChildHost;
class DialogUnits;

class CDlgBarChild : public QWidget {
    Q_OBJECT

public:
    // Size of the template in dialog units.
    static constexpr int kWidthUnits = 49;
    static constexpr int kHeightUnits = 332;

    // Builds the controls and selects the host's current bus address. The bar reports its button
    // presses for `frame`; it owns neither the frame nor the host.
    CDlgBarChild(CChildFrame* frame, IChildHost* host, QWidget* parent = nullptr);

    // Enables each control by the host's state: the operation, transfer and I/O buttons need a
    // detected controller, the address list a closed link, and every button needs the host to
    // have its command at all. The main window calls this whenever its state changes; the bar
    // also calls it when it is shown.
    void UpdateCommandUi();

    // Selects entry `address` (0..15) of the address list without telling the host.
    void SetAddressSelection(int address);
    int AddressSelection() const;

    // The control with resource number `id`, or nullptr.
    QWidget* Control(int id) const;

    // The rectangle of a control of the template, in dialog units (empty for an unknown id).
    static QRect ControlUnits(int id);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateControls(const DialogUnits& units);

    CChildFrame* frame_;
    IChildHost* host_;
    int width_ = 0;
    int height_ = 0;
};

// Holds the bar on the left edge of a document window and scrolls it when the window is lower than
// the bar (a small screen, a restored or cascaded window), so that no button is ever out of reach.
// It is as wide as the bar, plus the scroll bar while one is shown.
class CDlgBarScroller : public QScrollArea {
    Q_OBJECT

public:
    // Takes `bar` as its contents.
    explicit CDlgBarScroller(CDlgBarChild* bar, QWidget* parent = nullptr);

    CDlgBarChild* Bar() const { return bar_; }

private:
    void FitWidth();

    CDlgBarChild* bar_;
};

}  // namespace krn
