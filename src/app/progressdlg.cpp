/*
 * Implements the caption-less progress window. It starts with a label and a 0–100 bar, which the
 * owner rescales with SetRange and advances with SetPosition, calling Pump between steps so the
 * changes paint.
 */
#include "app/progressdlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include "resources/ids.h"
#include "views/dlgtemplate.h"

namespace krn {

CProgressDlg::CProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    DialogTemplate t(this, ids::IDD_PROGRESS, 174, 36);
    text_ = t.Text(QString(), ids::IDC_PROGRESS_TEXT, 7, 6, 160, 10);
    bar_ = t.Place(new QProgressBar(this), ids::IDC_PROGRESS_BAR, 7, 19, 160, 10);
    bar_->setTextVisible(false);
    bar_->setRange(0, 100);
    bar_->setValue(0);
}

void CProgressDlg::ShowOver(QWidget* over) {
    if (over != nullptr) {
        const QRect area = over->frameGeometry();
        // Shifting by the difference of the two centres puts the window's middle on the frame's
        // middle. With a null `over` the window shows where it already is.
        move(area.center() - rect().center());
    }
    show();
}

void CProgressDlg::SetText(const QString& text) {
    text_->setText(text);
}

QString CProgressDlg::Text() const {
    return text_->text();
}

void CProgressDlg::SetRange(int range) {
    bar_->setRange(0, range);
}

void CProgressDlg::SetPosition(int position) {
    bar_->setValue(position);
}

void CProgressDlg::Pump() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CProgressDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Without a caption the window needs an edge of its own.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // The rectangle is one pixel smaller on the right and bottom because drawRect with a one-pixel
    // pen covers width+1 by height+1 pixels, which would put those edges outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace krn
