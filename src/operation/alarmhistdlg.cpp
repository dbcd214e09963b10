/*
 * Builds two dialogs: a password prompt for the administrator, and a list of the alarm history
 * read from the controller. The history dialog parses the reply buffer it is given into records
 * and shows one row for each record whose code is not zero. Its two clear buttons both go through
 * RunClear, which asks for the password, checks it against the class constant, asks for
 * confirmation and then sends the command. Polling is off while the command runs and is switched
 * back on afterwards. The destructor posts the session's clear message however the dialog was
 * closed.
 */
#include "operation/alarmhistdlg.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <span>

#include "data/prompts.h"
#include "link/commands.h"
#include "operation/operationchoices.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"
#include "views/reportlist.h"

namespace krn {
namespace {

// The column order matches both the header labels set in Fill and the setText calls for each row,
// and kColumnCount sizes the CReportList.
enum Column { kHoursColumn, kMinutesColumn, kCodeColumn, kMessageColumn, kColumnCount };

const QString kProgressText = QStringLiteral("通信中....");

}  // namespace

// Keeps the class's public length equal to the decoder's, so the data array built in ParseHistory
// matches the fixed span that DecodeAlarmHistory takes.
static_assert(CAlarmHistoryDlg::kHistoryLength == kAlarmHistoryLength);

// The records of a history reply, reading no further than its length byte says.
static std::array<AlarmRecord, kAlarmRecordCount> ParseHistory(const std::uint8_t* reply) {
    // The length byte counts the length, address, status and checksum bytes besides the data.
    constexpr int kFrameBytes = 4;
    // A length byte of 68 gives 64 data bytes. A length byte below 4 gives 0, and any value above
    // 68 is clamped to 64.
    const int dataLength =
        std::clamp(static_cast<int>(reply[0]) - kFrameBytes, 0, kAlarmHistoryLength);
    std::array<std::uint8_t, kAlarmHistoryLength> data{};
    // Whole records only: a record cut by the end of the reply counts as empty.
    const int whole = dataLength - dataLength % kAlarmRecordSize;
    // The data starts at offset 3, after the length, address and status bytes. Bytes that are not
    // copied stay zero in data.
    std::copy_n(reply + 3, whole, data.begin());
    return DecodeAlarmHistory(std::span<const std::uint8_t, kAlarmHistoryLength>(data));
}

// ---- 管理者認証 ------------------------------------------------------------------------------

CAdminDlg::CAdminDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("管理者認証"));
    DialogTemplate t(this, ids::IDD_PASSWORD, 186, 48);
    t.Text(QStringLiteral("管理者パスワード"), 0, 7, 9, 64, 10);
    edit_ = t.Place(new QLineEdit(this), ids::IDC_ADMIN_PASSWORD, 74, 7, 105, 12);
    edit_->setEchoMode(QLineEdit::Password);
    QPushButton* ok = t.Button(OkText(), ids::IDOK, 74, 27, 50, 14, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, 129, 27, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    edit_->setFocus();
}

// Returns the text exactly as typed, with no check; the caller makes the comparison.
QString CAdminDlg::Password() const {
    return edit_->text();
}

// ---- アラーム履歴 ----------------------------------------------------------------------------

CAlarmHistoryDlg::CAlarmHistoryDlg(const std::uint8_t* reply, CControllerSession* session,
                                   IPrompts* prompts, IOperationChoices* choices, QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts), choices_(choices) {
    setWindowTitle(QStringLiteral("アラーム履歴"));
    DialogTemplate t(this, ids::IDD_ALARM_HISTORY, 280, 186);
    list_ = t.Place(new CReportList(kColumnCount, this), ids::IDC_ALARM_LIST, 7, 7, 266, 150);
    list_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    QPushButton* clearHistory =
        t.Button(QStringLiteral("履歴クリア"), ids::IDC_ALARM_CLEAR_HISTORY, 7, 165, 60, 14);
    QPushButton* clearRunTime =
        t.Button(QStringLiteral("積算時間クリア"), ids::IDC_ALARM_CLEAR_RUN_TIME, 72, 165, 70, 14);
    QPushButton* close = t.Button(QStringLiteral("閉じる"), ids::IDOK, 223, 165, 50, 14, true);
    connect(clearHistory, &QPushButton::clicked, this, &CAlarmHistoryDlg::OnClearHistory);
    connect(clearRunTime, &QPushButton::clicked, this, &CAlarmHistoryDlg::OnClearRunTime);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Fill runs last, after the list exists and the buttons are connected.
    Fill(reply);
}

CAlarmHistoryDlg::~CAlarmHistoryDlg() {
    // Runs on every close, including the close after a clear command has already posted the same
    // message.
    session_->PostClearMessage();
}

void CAlarmHistoryDlg::Fill(const std::uint8_t* reply) {
    list_->setHeaderLabels({QStringLiteral("積算時間（時間）"), QStringLiteral("時間（分）"),
                            QStringLiteral("アラーム番号"), QStringLiteral("メッセージ")});
    const Qt::Alignment centred = Qt::AlignCenter;
    for (int column : {kHoursColumn, kMinutesColumn, kCodeColumn}) {
        list_->headerItem()->setTextAlignment(column, centred);
    }
    list_->headerItem()->setTextAlignment(kMessageColumn, Qt::AlignLeft | Qt::AlignVCenter);
    // Every column as wide as its caption; the message column takes the rest.
    list_->FitColumns();
    // A record with code 0 marks an empty slot and adds no row.
    for (const AlarmRecord& record : ParseHistory(reply)) {
        if (record.code == 0) {
            continue;
        }
        auto* row = new QTreeWidgetItem(list_);
        row->setText(kHoursColumn, QString::number(record.hours));
        row->setText(kMinutesColumn, QString::number(record.minutes));
        row->setText(kCodeColumn, QString::number(record.code));
        row->setText(kMessageColumn, AlarmText(record.code));
        for (int column : {kHoursColumn, kMinutesColumn, kCodeColumn}) {
            row->setTextAlignment(column, centred);
        }
    }
}

void CAlarmHistoryDlg::OnClearHistory() {
    RunClear(CMD_CLEAR_ALARM_HISTORY, QStringLiteral("アラーム履歴を消去します。よろしいですか？"),
             QStringLiteral("アラーム履歴を消去しました。"),
             QStringLiteral("アラーム履歴の消去でエラーが発生しました。"));
}

void CAlarmHistoryDlg::OnClearRunTime() {
    RunClear(CMD_CLEAR_RUN_TIME, QStringLiteral("積算時間を消去します。よろしいですか？"),
             QStringLiteral("積算時間を消去しました。"),
             QStringLiteral("積算時間の消去でエラーが発生しました。"));
}

bool CAlarmHistoryDlg::RunClear(std::uint8_t command, const QString& question, const QString& done,
                                const QString& failed) {
    QString password;
    // If the user cancels the password prompt, RunClear returns false with no message.
    if (!choices_->AskAdminPassword(this, &password)) {
        return false;
    }
    // A wrong password stops here, before any confirmation is asked or any command is sent.
    if (password != QLatin1String(kAdminPassword)) {
        prompts_->Warning(QStringLiteral("管理者パスワードが正しくありません。"));
        return false;
    }
    if (!prompts_->Question(question)) {
        return false;
    }
    // Polling stays off from here through both the success and the failure paths until the
    // SetPolling call at the end.
    session_->SetPolling(false);
    session_->ShowProgressOver(this, kProgressText, 100);
    session_->PostClearMessage();
    std::array<std::uint8_t, 4> reply{};
    // A controller that refuses the command clears nothing: that is no reason to drop the list or
    // to say it was done, but one to say why not.
    const int result = session_->RequestCommand(command, nullptr, 0, reply.data(), 0);
    if (result == 0) {
        // Only clearing the history empties the list. Clearing the running time leaves the rows as
        // they were read.
        if (command == CMD_CLEAR_ALARM_HISTORY) {
            list_->clear();
        }
        session_->UpdateProgress(QString(), 100);
    }
    session_->CloseProgress();
    if (result == 0) {
        prompts_->Information(done);
    } else {
        // The session's reason for the failure follows the caller's text on a new line.
        prompts_->Warning(failed + QLatin1Char('\n') + session_->FailureText(result));
    }
    session_->SetPolling(true);
    return result == 0;
}

}  // namespace krn
