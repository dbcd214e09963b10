// "書込履歴": what each write to a controller replaced, kept before it (see data/snapshotkeep.h).
// The entries newest first, filtered by address and port; the selected entry's differences below
// the list; a row opens its snapshot as a document (the program's shell opens it: the dialog asks
// with openRequested) or writes it back to its controller after a question naming port and
// address. A check box turns the snapshots of the current port on and off.
#pragma once

#include <QDialog>
#include <vector>

#include "data/snapshotstore.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace krn {

class CControllerSession;
class CSnapshotKeeper;
class IPrompts;

class CWriteHistoryDlg : public QDialog {
    Q_OBJECT

public:
    // The session's keeper holds the history; without one (the demo) the dialog shows the store in
    // the user's data folder and cannot turn snapshots on.
    CWriteHistoryDlg(CControllerSession* session, IPrompts* prompts, QWidget* parent = nullptr);
    ~CWriteHistoryDlg() override;

    // The entries shown, newest first.
    const std::vector<SnapshotEntry>& Shown() const { return shown_; }
    // Reads the history again.
    void Reload();
    // Selects the row of entry `id`; false when it is not shown.
    bool Select(qint64 id);
    void OpenSelected();
    void RevertSelected();

Q_SIGNALS:
    // A copy of a snapshot's document to be opened as a document window.
    void openRequested(const QString& path);
    // The snapshots of a port were turned on or off.
    void snapshotsChanged();

private:
    void Fill();
    const SnapshotEntry* Selected() const;
    void ShowSelected();
    void KeepToggled(bool on);
    SnapshotStore& Store();

    CControllerSession* session_;
    IPrompts* prompts_;
    SnapshotStore ownStore_;  // without a keeper
    std::vector<SnapshotEntry> all_;
    std::vector<SnapshotEntry> shown_;
    QComboBox* address_ = nullptr;
    QComboBox* port_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* differences_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* revert_ = nullptr;
    QCheckBox* keep_ = nullptr;
};

}  // namespace krn
