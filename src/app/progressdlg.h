// The small window without a caption that a transfer shows over the main window: a text line
// above a progress bar.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace krn {

class CProgressDlg : public QDialog {
    Q_OBJECT

public:
    explicit CProgressDlg(QWidget* parent = nullptr);

    // Centres the window on `over` without resizing it and shows it.
    void ShowOver(QWidget* over);
    void SetText(const QString& text);
    QString Text() const;
    void SetRange(int range);
    void SetPosition(int position);

    // Lets the window paint while its owner is busy. Input stays with the owner's flow: a click
    // elsewhere cannot start a second transfer in the middle of this one.
    static void Pump();

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override {}  // closed only by its owner

private:
    QLabel* text_;
    QProgressBar* bar_;
};

}  // namespace krn
