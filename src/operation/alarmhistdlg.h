// "アラーム履歴": the last sixteen alarms the controller keeps (running time, code, text), and the
// two clearing commands an administrator may run from it: the history itself and the controller's
// cumulative running time. "管理者認証" asks for the administrator password first.
#pragma once

#include <QDialog>
#include <cstdint>

class QLineEdit;

namespace krn {

class CControllerSession;
class CReportList;
class IOperationChoices;
class IPrompts;

class CAdminDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAdminDlg(QWidget* parent = nullptr);
    QString Password() const;

private:
    QLineEdit* edit_;
};

class CAlarmHistoryDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kAdminPassword[] = "QRVKDLM47";
    // The history's reply data: sixteen records of four bytes.
    static constexpr int kHistoryLength = 64;
    // The reply frame around them: length, address, status, data, checksum.
    static constexpr int kReplySize = kHistoryLength + 4;

    // `reply` is the reply buffer of the history read (kReplySize bytes, length byte first). Only
    // the data bytes its length byte announces are read; records beyond them count as empty.
    CAlarmHistoryDlg(const std::uint8_t* reply, CControllerSession* session, IPrompts* prompts,
                     IOperationChoices* choices, QWidget* parent = nullptr);
    ~CAlarmHistoryDlg() override;

    CReportList* List() const { return list_; }

    // "履歴クリア" and "積算時間クリア".
    void OnClearHistory();
    void OnClearRunTime();

private:
    void Fill(const std::uint8_t* reply);
    // Password, question, then the command; true when the controller took it. `done` is said
    // after it, `failed` with the reason when the link failed or the controller refused.
    bool RunClear(std::uint8_t command, const QString& question, const QString& done,
                  const QString& failed);

    CControllerSession* session_;
    IPrompts* prompts_;
    IOperationChoices* choices_;
    CReportList* list_;
};

}  // namespace krn
