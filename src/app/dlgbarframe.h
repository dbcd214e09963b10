// The controller status bar along the bottom of the main window: whether the link is online, six
// bits of the controller's status byte as coloured indicators, and two message lines, one for link
// errors and one for the current alarm.
#pragma once

#include <QColor>
#include <QHash>
#include <QWidget>
#include <cstdint>

class QLabel;

namespace krn {

class CStatusDlgBar : public QWidget {
    Q_OBJECT

public:
    // Size of the template in dialog units.
    static constexpr int kWidthUnits = 413;
    static constexpr int kHeightUnits = 28;
    // The message lines end this far left of the bar's right edge.
    static constexpr int kRightMargin = 4;

    static inline const QColor kWhite{255, 255, 255};
    static inline const QColor kGreen{0, 200, 0};
    static inline const QColor kRed{200, 0, 0};

    explicit CStatusDlgBar(QWidget* parent = nullptr);

    // Online: the indicators show green for a clear bit and red for a set one. Offline: white.
    // Going offline clears both message lines.
    void SetOnline(bool online);
    bool IsOnline() const { return online_; }

    // Shows a new status byte: every indicator takes the text of its bit. A byte that shows a
    // communication error or an alarm has ended clears its message line.
    void SetStatus(std::uint8_t status);
    std::uint8_t LastStatus() const { return lastStatus_; }

    void SetErrorText(const QString& text);
    void SetAlarmText(const QString& text);
    void ClearMessages();

    // The static control with resource number `id`, or nullptr.
    QLabel* Control(int id) const;
    // The colour a control is drawn on, or an invalid colour for the default background.
    QColor Background(int id) const;
    // The text colour on a background: white on red, black otherwise.
    static QColor TextColor(const QColor& background);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Recolor();
    void ClearLines();
    void Paint(QLabel* label, const QColor& color);

    QHash<int, QLabel*> controls_;
    std::uint8_t lastStatus_ = 0;
    bool alarmSeen_ = false;  // a byte showed an alarm, no answered byte has cleared it since
    bool online_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace krn
