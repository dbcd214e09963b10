// The main window's part of the write history: the "書込履歴" window and the status line's note
// that the writes to the current port are not kept first.
#include <QLabel>

#include "app/krnt20.h"
#include "app/mainfrm.h"
#include "data/snapshotkeep.h"
#include "operation/writehistorydlg.h"
#include "session/controllersession.h"

namespace krn {

void CMainFrame::OnWriteHistory() {
    CWriteHistoryDlg dialog(session_, app_->Prompts(), this);
    connect(&dialog, &CWriteHistoryDlg::openRequested, this,
            [this](const QString& path) { app_->OpenDocumentFile(path); });
    connect(&dialog, &CWriteHistoryDlg::snapshotsChanged, this, &CMainFrame::UpdateSnapshotPane);
    dialog.exec();
    UpdateCommandUi();
}

void CMainFrame::UpdateSnapshotPane() {
    if (snapshotPane_ == nullptr) {
        return;
    }
    const CSnapshotKeeper* keeper = session_->Snapshots();
    snapshotPane_->setVisible(keeper != nullptr &&
                              !keeper->IsOnFor(session_->Settings().PortName()));
}

}  // namespace krn
