/*
 * Shows the history of snapshots taken before writes to controllers, filtered by address and port,
 * with the differences of the selected entry; it can open an entry as a document copy or revert
 * the controller to its pre-write contents. Entries come from the session's snapshot keeper when
 * there is one, or else from the dialog's own store bounded by the saved settings. Reload copies
 * the store's entries into all_ and rebuilds the port list, Fill narrows all_ to shown_ and builds
 * one list row per entry, and Selected maps the current row back into shown_, so row i of the list
 * always matches shown_[i].
 */
#include "operation/writehistorydlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/actuatortype.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "data/snapshotkeep.h"
#include "data/snapshotrevert.h"
#include "platform/safefile.h"
#include "resources/historyids.h"
#include "resources/ids.h"
#include "session/controllersession.h"
#include "views/dlgtemplate.h"

namespace krn {
namespace {

// Must follow the order of the header labels set in the constructor.
enum Column {
    kIdColumn,
    kTimeColumn,
    kPortColumn,
    kAddressColumn,
    kTypeColumn,
    kKindColumn,
    kDocumentColumn,
    kColumnCount
};

// Only the low byte is shown, e.g. 10 becomes "0A" and 300 becomes "2C".
QString Hex2(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString AllText() {
    return QStringLiteral("すべて");
}

}  // namespace

CWriteHistoryDlg::CWriteHistoryDlg(CControllerSession* session, IPrompts* prompts, QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts) {
    setWindowTitle(QStringLiteral("書込履歴"));
    SetControlId(this, ids::IDD_WRITE_HISTORY);
    // Without a keeper, Store() falls back to ownStore_, which gets the bounds from the saved
    // settings here.
    if (session_->Snapshots() == nullptr) {
        const SnapshotSettings settings = SnapshotSettings::Load();
        ownStore_.SetBounds(settings.maxEntries, settings.maxBytes);
    }

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("アドレス"), this));
    address_ = new QComboBox(this);
    SetControlId(address_, ids::IDC_HIST_ADDRESS);
    // -1 means every address; Fill tests address < 0.
    address_->addItem(AllText(), -1);
    for (int a = 0; a < CControllerSession::kAddressCount; ++a) {
        address_->addItem(Hex2(a), a);
    }
    GuardWheel(address_);  // a wheel step in passing never changes the filter
    filters->addWidget(address_);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(QStringLiteral("ポート"), this));
    port_ = new QComboBox(this);
    SetControlId(port_, ids::IDC_HIST_PORT);
    GuardWheel(port_);
    filters->addWidget(port_, 1);

    list_ = new QTreeWidget(this);
    SetControlId(list_, ids::IDC_HIST_LIST);
    list_->setColumnCount(kColumnCount);
    list_->setHeaderLabels({QStringLiteral("番号"), QStringLiteral("日時"),
                            QStringLiteral("ポート"), QStringLiteral("アドレス"),
                            QStringLiteral("タイプ"), QStringLiteral("書込内容"),
                            QStringLiteral("ドキュメント")});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);

    differences_ = new QPlainTextEdit(this);
    SetControlId(differences_, ids::IDC_HIST_DIFFERENCES);
    differences_->setReadOnly(true);
    differences_->setLineWrapMode(QPlainTextEdit::NoWrap);
    differences_->setMaximumBlockCount(10000);

    keep_ = new QCheckBox(
        QStringLiteral("%1 への書込前に読出して残す").arg(session_->Settings().PortName()), this);
    SetControlId(keep_, ids::IDC_HIST_KEEP);
    CSnapshotKeeper* keeper = session_->Snapshots();
    // Set before the toggled connection below, so this initial state does not reach KeepToggled;
    // without a keeper the box stays unticked and disabled.
    keep_->setChecked(keeper != nullptr && keeper->IsOnFor(session_->Settings().PortName()));
    keep_->setEnabled(keeper != nullptr);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(keep_);
    buttons->addStretch(1);
    open_ = new QPushButton(QStringLiteral("開く"), this);
    SetControlId(open_, ids::IDC_HIST_OPEN);
    revert_ = new QPushButton(QStringLiteral("元に戻す"), this);
    SetControlId(revert_, ids::IDC_HIST_REVERT);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    SetControlId(close, ids::IDOK);
    buttons->addWidget(open_);
    buttons->addWidget(revert_);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(list_, 3);
    layout->addWidget(new QLabel(QStringLiteral("差異 (書込前 / 書込内容)"), this));
    layout->addWidget(differences_, 2);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(address_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(port_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSelected(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
    connect(open_, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(revert_, &QPushButton::clicked, this, [this] { RevertSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(keep_, &QCheckBox::toggled, this, [this](bool on) { KeepToggled(on); });
    // Called last, once every widget and connection exists, so the first Fill can use the combos
    // and the list.
    Reload();
}

CWriteHistoryDlg::~CWriteHistoryDlg() = default;

SnapshotStore& CWriteHistoryDlg::Store() {
    CSnapshotKeeper* keeper = session_->Snapshots();
    return keeper != nullptr ? keeper->Store() : ownStore_;
}

void CWriteHistoryDlg::Reload() {
    // A copy of the entries; the filters work on this copy until the next Reload.
    all_ = Store().Entries();
    // The ports the history names, the current one first.
    const QString current = port_->currentIndex() > 0 ? port_->currentText() : QString();
    QStringList ports;
    for (const SnapshotEntry& e : all_) {
        // Ports differing only in case make one item, spelled as first seen, e.g. "COM3" and
        // "com3".
        if (!ports.contains(e.port, Qt::CaseInsensitive)) {
            ports.append(e.port);
        }
    }
    ports.sort(Qt::CaseInsensitive);
    {
        // Blocked so clearing and refilling the combo does not call Fill at each step; Fill runs
        // once after.
        const QSignalBlocker block(port_);
        port_->clear();
        port_->addItem(AllText());
        port_->addItems(ports);
        const int at = port_->findText(current);
        // A remembered port that is no longer in the history falls back to "all".
        port_->setCurrentIndex(at > 0 ? at : 0);
    }
    Fill();
}

void CWriteHistoryDlg::Fill() {
    const int address = address_->currentData().toInt();
    const QString port = port_->currentIndex() > 0 ? port_->currentText() : QString();
    shown_.clear();
    for (const SnapshotEntry& e : all_) {
        // An empty port means every port; the port comparison ignores case like the list of ports
        // above.
        if ((address < 0 || e.address == address) &&
            (port.isEmpty() || e.port.compare(port, Qt::CaseInsensitive) == 0)) {
            shown_.push_back(e);
        }
    }
    // Blocked so clearing the list and setting its current item do not call ShowSelected at each
    // step; it is called once at the end.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const SnapshotEntry& e : shown_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kIdColumn, QString::number(e.id));
        item->setText(kTimeColumn,
                      e.time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        item->setText(kPortColumn, e.port);
        item->setText(kAddressColumn, Hex2(e.address));
        const QString type = ActuatorTypeName(e.actuatorCode);
        // An unknown actuator code shows as its number.
        item->setText(kTypeColumn, type.isEmpty() ? QString::number(e.actuatorCode) : type);
        item->setText(kKindColumn, WriteKindText(e.kind));
        // The document's path when the entry has one, else its name; the tooltip names who wrote
        // it, as user@host.
        item->setText(kDocumentColumn, e.documentPath.isEmpty() ? e.document : e.documentPath);
        item->setToolTip(kDocumentColumn, QStringLiteral("%1@%2").arg(e.user, e.host));
    }
    // Every column but the last, which stretches to fill the rest.
    for (int c = 0; c < kColumnCount - 1; ++c) {
        list_->resizeColumnToContents(c);
    }
    // The first entry is selected after each fill, so the differences always show something when
    // the list is not empty.
    if (!shown_.empty()) {
        list_->setCurrentItem(list_->topLevelItem(0));
    }
    ShowSelected();
}

// Looks only among the shown entries: an entry hidden by the filters is not found and false is
// returned.
bool CWriteHistoryDlg::Select(qint64 id) {
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].id == id) {
            list_->setCurrentItem(list_->topLevelItem(static_cast<int>(i)));
            return true;
        }
    }
    return false;
}

const SnapshotEntry* CWriteHistoryDlg::Selected() const {
    // No current item gives -1 and so nullptr; the pointer points into shown_ and is valid only
    // until the next Fill.
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row >= 0 && row < static_cast<int>(shown_.size()) ? &shown_[static_cast<size_t>(row)]
                                                             : nullptr;
}

void CWriteHistoryDlg::ShowSelected() {
    const SnapshotEntry* e = Selected();
    open_->setEnabled(e != nullptr);
    // Reverting is offered only for entries holding parameters or points.
    revert_->setEnabled(e != nullptr && (e->parameters || e->points));
    if (e == nullptr) {
        differences_->clear();
        return;
    }
    differences_->setPlainText(e->differences.empty() ? QStringLiteral("(差異なし)")
                                                      : SnapshotDifferencesText(e->differences));
}

void CWriteHistoryDlg::OpenSelected() {
    const SnapshotEntry* e = Selected();
    if (e == nullptr) {
        return;
    }
    // A copy: the document window may be saved, and the history must stay as it was taken.
    CParamData params;
    PointTable points;
    QString error;
    if (!Store().ReadDocument(*e, &params, &points, &error)) {
        prompts_->Warning(error);
        return;
    }
    const QString copy = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("krnt20-snapshot-%1.krd").arg(e->id));
    const std::optional<QByteArray> krd = WriteKrd(params, points);
    platform::WriteFailure failure;
    // Both a failure to build the file contents and a failure to write them end in the same
    // warning.
    if (!krd || !platform::WriteFileSafely(copy, *krd, &failure)) {
        prompts_->Warning(FileFailureText(FileFailure::kCannotWrite) + u'\n' + failure.reason);
        return;
    }
    // The dialog only hands out the copy's path; opening it is up to whoever listens.
    Q_EMIT openRequested(copy);
}

void CWriteHistoryDlg::RevertSelected() {
    const SnapshotEntry* selected = Selected();
    if (selected == nullptr) {
        return;
    }
    // A copy independent of shown_, which Fill rebuilds.
    const SnapshotEntry e = *selected;
    const QString port = session_->Settings().PortName();
    // Reverting needs the session's current port to be the entry's port, compared without case.
    if (port.compare(e.port, Qt::CaseInsensitive) != 0) {
        prompts_->Warning(QStringLiteral("書込履歴 %1 はポート %2 のものです。\n"
                                         "通信ポート設定を %2 にしてから実行して下さい。")
                              .arg(e.id)
                              .arg(e.port));
        return;
    }
    if (!prompts_->Question(
            QStringLiteral("ポート %1 のアドレス %2 のコントローラを、書込履歴 %3 (%4) の"
                           "書込前の内容に戻します。\nよろしいですか？")
                .arg(e.port, Hex2(e.address))
                .arg(e.id)
                .arg(e.time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))))) {
        return;
    }
    CKrnT20Doc doc;
    QString error, detail;
    // The revert works from the snapshot file the store keeps for the entry.
    if (!doc.OnOpenDocument(Store().FilePath(e), &error, &detail)) {
        prompts_->Warning(error);
        return;
    }
    // The entry's address for the revert only; the window's own comes back after it.
    const int address = session_->GetAddress();
    session_->SetAddress(e.address);
    // The document is attached for the revert only and detached again before the address is
    // restored.
    doc.AttachFrame(session_, prompts_);
    RevertOutcome outcome;
    {
        // The placement object lives only for the revert call and is gone before the cleanup
        // below.
        CControllerSession::ProgressPlacement place(*session_, this);
        outcome = RevertSnapshot(doc, e);
    }
    doc.AttachFrame(nullptr, nullptr);
    session_->SetAddress(address);
    session_->PostClearMessage();
    // A failure with no text shows nothing.
    if (outcome.result == RevertResult::Done) {
        prompts_->Information(QStringLiteral("書込履歴 %1 の書込前の内容に戻しました。").arg(e.id));
    } else if (!outcome.text.isEmpty()) {
        prompts_->Warning(outcome.text);
    }
    // Reloading afterwards makes the list show the store's entries as they are after the revert,
    // keeping the chosen port where it still exists.
    Reload();
}

void CWriteHistoryDlg::KeepToggled(bool on) {
    CSnapshotKeeper* keeper = session_->Snapshots();
    if (keeper == nullptr) {
        return;
    }
    // The keeper's settings are copied, changed for the current port only and handed back; they
    // are saved only when the session persists its settings, and listeners are told either way.
    SnapshotSettings settings = keeper->Settings();
    settings.SetOn(session_->Settings().PortName(), on);
    keeper->SetSettings(settings);
    if (session_->PersistsSettings()) {
        settings.Save();
    }
    Q_EMIT snapshotsChanged();
}

}  // namespace krn
