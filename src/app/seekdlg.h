// The detection window shown while the program looks for a controller. Its "ｷｬﾝｾﾙ" only records
// the request (the window stays); the automatic search looks at it between two addresses.
#pragma once

#include <QDialog>

class QLabel;

namespace krn {

class CSeekDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSeekDlg(QWidget* parent = nullptr);

    // Centres the window on `over`, shows it and lets it paint.
    void ShowOver(QWidget* over);

    // Centres `window` on `over` as ShowOver centres the detection window, so that a larger
    // window shown over the detection window (the no-response dialog) hides it whole. The
    // platform's own placement of a dialog may leave a strip of the detection window showing.
    static void CentreOver(QWidget* window, const QWidget* over);

    // Whether "ｷｬﾝｾﾙ" has been pressed since the window opened. Never withdrawn.
    bool CancelRequested() const { return cancelRequested_; }
    void RequestCancel() { cancelRequested_ = true; }

    QString Text() const;

protected:
    // UM_SEEK_PROGRESS: the address being tried.
    void customEvent(QEvent* event) override;
    // The window closes only with its owner; Escape and the close box record a cancel instead.
    void reject() override;

private:
    QLabel* text_;
    bool cancelRequested_ = false;
};

}  // namespace krn
