/*
 * Builds the system dialog: the bus address in a framed box, six maintenance buttons and a close
 * button. The point and parameter resets and the alarm history run through the dialog's
 * CMaintenance member. The port, timing and write-history buttons only emit signals for the shell
 * to act on.
 */
#include "operation/systemdlg.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "data/krnt20doc.h"
#include "resources/historyids.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"

namespace krn {

CSystemDlg::CSystemDlg(CControllerSession* session, IPrompts* prompts, IOperationChoices* choices,
                       CKrnT20Doc* doc, int address, QWidget* parent)
    : QDialog(parent), maintenance_(session, prompts, choices) {
    setWindowTitle(QStringLiteral("システム"));
    DialogTemplate t(this, ids::IDD_SYSTEM, 150, 178);

    t.Text(QStringLiteral("アドレス"), 0, 30, 11, 36, 10);
    // The address is fixed for the dialog's life; only its low byte is shown, as two hex digits.
    QLabel* shown = t.Text(QString::asprintf("%02X", address & 0xFF), ids::IDC_SYS_ADDRESS, 70, 10,
                           36, 12, Qt::AlignCenter);
    shown->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // White background and black text; the background is painted only because
    // setAutoFillBackground is on, otherwise the palette's Window color would not fill the label.
    QPalette palette = shown->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    shown->setPalette(palette);
    shown->setAutoFillBackground(true);

    // The six buttons share one column and one size, each 20 units below the one before it.
    constexpr int kX = 25;
    constexpr int kWidth = 100;
    constexpr int kHeight = 16;
    QPushButton* initPoints = t.Button(QStringLiteral("ポイントデータの初期化"),
                                       ids::IDC_SYS_INIT_POINTS, kX, 32, kWidth, kHeight);
    QPushButton* initParams = t.Button(QStringLiteral("パラメータの初期化"),
                                       ids::IDC_SYS_INIT_PARAMS, kX, 52, kWidth, kHeight);
    QPushButton* history = t.Button(QStringLiteral("アラーム履歴の表示"),
                                    ids::IDC_SYS_ALARM_HISTORY, kX, 72, kWidth, kHeight);
    QPushButton* port =
        t.Button(QStringLiteral("通信ポート設定"), ids::IDC_SYS_PORT, kX, 92, kWidth, kHeight);
    QPushButton* timing =
        t.Button(QStringLiteral("タイミング調整"), ids::IDC_SYS_TIMING, kX, 112, kWidth, kHeight);
    QPushButton* writes =
        t.Button(QStringLiteral("書込履歴"), ids::IDC_SYS_WRITE_HISTORY, kX, 132, kWidth, kHeight);
    QPushButton* close = t.Button(QStringLiteral("閉じる"), ids::IDOK, 50, 156, 50, 14, true);

    // The link settings change only while the link is closed.
    const bool linkClosed = !session->IsLinkOpen();
    // Checked only once: if the link opens or closes while the dialog is open, these two buttons
    // keep the state they got here.
    port->setEnabled(linkClosed);
    timing->setEnabled(linkClosed);

    // The lambdas pass this guarded pointer rather than the raw one, so it reads as null if the
    // document is destroyed while the dialog is open.
    const QPointer<CKrnT20Doc> watched(doc);
    connect(initPoints, &QPushButton::clicked, this,
            [this, watched] { maintenance_.InitPoints(watched, this); });
    connect(initParams, &QPushButton::clicked, this,
            [this, watched] { maintenance_.InitParameters(watched, this); });
    connect(history, &QPushButton::clicked, this, [this] { maintenance_.ShowAlarmHistory(this); });
    connect(port, &QPushButton::clicked, this, &CSystemDlg::portSettingsRequested);
    connect(timing, &QPushButton::clicked, this, &CSystemDlg::timingSettingsRequested);
    connect(writes, &QPushButton::clicked, this, &CSystemDlg::writeHistoryRequested);
    // Closing is always an accept; the dialog returns no choice of its own.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace krn
