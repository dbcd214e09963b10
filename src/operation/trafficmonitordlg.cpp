/*
 * Runs the modeless traffic monitor window: it takes the link's frames from a queue on a timer,
 * feeds every frame to the statistics, and lists the shown ones in a CTrafficModel seen through a
 * filtering proxy, or holds them in waiting_ while paused. The proxy hides rows by address text
 * and by the poll role, so toggling either filter never deletes frames from the model. The
 * figures, the reply-time table and the footer are redrawn after each batch and after each user
 * action. The window attaches the queue as the link's observer at the end of construction and
 * detaches it in the destructor.
 */
#include "operation/trafficmonitordlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "data/krdfile.h"
#include "operation/trafficmodel.h"
#include "platform/safefile.h"

namespace krn {
namespace {

// Indexed by the Figure enum, so the order here must match the enum and the values array in
// UpdateFigures; SaveTo reuses these names as the labels of the saved figures.
const char16_t* const kFigureNames[CTrafficMonitorDlg::kFigureCount] = {
    u"要求",           u"うちポーリング",     u"リトライ",       u"再送要求",
    u"タイムアウト",   u"チェックサムエラー", u"データ長エラー", u"送信エラー",
    u"アラーム問合せ", u"取りこぼし",
};

// Microseconds to milliseconds with three decimals, e.g. 1234 becomes "1.234".
QString Millis(std::int64_t us) {
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 3);
}

QString Caption() {
    return QStringLiteral("ＫＲＮ－Ｔ２０");
}

// Two upper-case hex digits, e.g. 10 becomes "0A"; the same text is used for the combo items and
// as the address filter string, so both must keep this format.
QString AddressText(int address) {
    return QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0')).toUpper();
}

// The wheel over the address list changes the filter only while the list has the keyboard focus,
// as everywhere in the program.
class CFocusedWheelOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true keeps the wheel event from reaching the unfocused combo box; every other
    // event, and the wheel on a focused box, goes through normally.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
            !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The rows listed: those of the chosen address, without the polling when it is not shown. The
// frames stay in the model, so that ticking "ポーリングを表示" again brings them back.
class CListedFrames : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Refilters only on a real change, since invalidateFilter reruns filterAcceptsRow over every
    // row of the model, up to kMaxRows.
    void SetHidePolls(bool hide) {
        if (hide != hidePolls_) {
            hidePolls_ = hide;
            invalidateFilter();
        }
    }

protected:
    // A poll is rejected before the address test; any other row goes to the base filter, which
    // matches the fixed string against the address column, and an empty string accepts every row.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
        if (hidePolls_ && sourceModel()
                              ->index(sourceRow, 0, sourceParent)
                              .data(CTrafficModel::kPollRole)
                              .toBool()) {
            return false;
        }
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }

private:
    bool hidePolls_ = false;
};

}  // namespace

// originUs_ is taken once here and handed to the model, so every time shown is measured from the
// opening of the window.
CTrafficMonitorDlg::CTrafficMonitorDlg(IFrameSource& link, QWidget* parent)
    : QDialog(parent), link_(link), originUs_(FrameClockMicros()) {
    setWindowTitle(QStringLiteral("通信モニタ"));
    // Closing destroys the window, and the destructor then detaches the queue from the link.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setSizeGripEnabled(true);

    // ---- The bar above the table ----
    pause_ = new QPushButton(QStringLiteral("一時停止"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setCheckable(true);
    // SetPaused also sets the button's checked state; its equality guard ends the toggled signal
    // that this causes.
    connect(pause_, &QPushButton::toggled, this, &CTrafficMonitorDlg::SetPaused);
    auto* clear = new QPushButton(QStringLiteral("クリア"), this);
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QPushButton::clicked, this, &CTrafficMonitorDlg::ClearFrames);
    address_ = new QComboBox(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setFocusPolicy(Qt::StrongFocus);
    // The filter object is parented to the combo box, so it is deleted with it.
    address_->installEventFilter(new CFocusedWheelOnly(address_));
    // Item data is kAllAddresses (-1) for all addresses, then 0..15; SetAddressFilter looks items
    // up by this data.
    address_->addItem(QStringLiteral("すべて"), kAllAddresses);
    for (int a = 0; a < kBusAddresses; ++a) {
        address_->addItem(AddressText(a), a);
    }
    // A change from the user goes through SetAddressFilter, the same path a caller takes.
    connect(address_, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetAddressFilter(address_->itemData(index).toInt()); });
    showPolling_ = new QCheckBox(QStringLiteral("ポーリングを表示"), this);
    showPolling_->setObjectName(QStringLiteral("showPolling"));
    showPolling_->setChecked(true);
    connect(showPolling_, &QCheckBox::toggled, this, &CTrafficMonitorDlg::OnShowPollingToggled);
    auto* save = new QPushButton(QStringLiteral("保存..."), this);
    save->setObjectName(QStringLiteral("save"));
    connect(save, &QPushButton::clicked, this, &CTrafficMonitorDlg::OnSave);

    auto* bar = new QHBoxLayout;
    bar->addWidget(pause_);
    bar->addWidget(clear);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("アドレス"), this));
    bar->addWidget(address_);
    bar->addSpacing(12);
    bar->addWidget(showPolling_);
    bar->addStretch(1);
    bar->addWidget(save);

    // ---- The table ----
    model_ = new CTrafficModel(originUs_, this);
    // Created as CListedFrames; OnShowPollingToggled relies on this when it casts listed_ back.
    listed_ = new CListedFrames(this);
    listed_->setSourceModel(model_);
    // The fixed-string filter set in SetAddressFilter applies to this column only.
    listed_->setFilterKeyColumn(CTrafficModel::kAddress);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("frames"));
    table_->setModel(listed_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Rows of one height, known without asking every row: 10,000 rows stay quick to scroll.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Widths from the texts the columns hold (not measured over the rows: that would read all
    // 10,000 of them); the remark takes the rest. The bytes show in full as a tool tip.
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    // Width is the wider of the sample and the heading plus two digit widths of padding, e.g. "00"
    // under a longer heading gets the heading's width.
    const auto fit = [&](int column, const QString& widest) {
        const QString heading = model_->headerData(column, Qt::Horizontal).toString();
        table_->setColumnWidth(column, std::max(metrics.horizontalAdvance(widest),
                                                metrics.horizontalAdvance(heading)) +
                                           2 * digit);
    };
    fit(CTrafficModel::kTime, QStringLiteral("0000.000000"));
    fit(CTrafficModel::kDirection, QStringLiteral("受信"));
    fit(CTrafficModel::kAddress, QStringLiteral("00"));
    fit(CTrafficModel::kCommand, QStringLiteral("CMD_ALARM_HISTORY"));
    fit(CTrafficModel::kStatus, QStringLiteral("00 コマンドエラー"));
    // Room for eight bytes: eight "00 " in the fixed font plus one digit; longer frames are cut in
    // the cell.
    table_->setColumnWidth(CTrafficModel::kBytes,
                           QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                                   .horizontalAdvance(QStringLiteral("00 ").repeated(8)) +
                               digit);

    // ---- The statistics beside it ----
    auto* figures = new QGroupBox(QStringLiteral("統計 (開いてから)"), this);
    auto* form = new QFormLayout(figures);
    // One label per figure, all starting at "0" until the first batch arrives.
    for (int f = 0; f < kFigureCount; ++f) {
        figures_[f] = new QLabel(QStringLiteral("0"), figures);
        figures_[f]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->addRow(QString::fromUtf16(kFigureNames[f]), figures_[f]);
    }
    replyTimes_ = new QTableWidget(0, 4, this);
    replyTimes_->setObjectName(QStringLiteral("replyTimes"));
    replyTimes_->setHorizontalHeaderLabels({QStringLiteral("アドレス"), QStringLiteral("応答"),
                                            QStringLiteral("中央値 ms"),
                                            QStringLiteral("最大 ms")});
    replyTimes_->verticalHeader()->hide();
    replyTimes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    replyTimes_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(figures);
    sideLayout->addWidget(new QLabel(QStringLiteral("応答時間"), side));
    sideLayout->addWidget(replyTimes_, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(table_);
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 1);
    splitter->setCollapsible(0, false);

    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("footer"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(footer_, 1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    resize(1180, 600);
    // 900 and 280 add up to the width of the resize above.
    splitter->setSizes({900, 280});
    UpdateFooter();

    // The queue is attached only after every widget exists, and the timer then drains it every
    // kTakePeriodMs on the GUI thread.
    link_.SetFrameObserver(&queue_);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CTrafficMonitorDlg::TakeFrames);
    timer_->start(kTakePeriodMs);
}

CTrafficMonitorDlg::~CTrafficMonitorDlg() {
    // Once this returns the link no longer reaches the queue, which goes with this window.
    link_.SetFrameObserver(nullptr);
}

// Dropped is read before Take, so a drop counted during the take shows on the next tick at the
// latest.
void CTrafficMonitorDlg::TakeFrames() {
    std::vector<FrameEvent> frames;
    const std::uint64_t dropped = queue_.Dropped();
    // Nothing new and no new drop: nothing to redraw. A new drop with no frames still goes through
    // Accept so that the dropped figure changes.
    if (queue_.Take(&frames) == 0 && dropped == shownDropped_) {
        return;
    }
    shownDropped_ = dropped;
    Accept(frames);
}

void CTrafficMonitorDlg::Accept(const std::vector<FrameEvent>& frames) {
    std::vector<FrameEvent> shown;
    shown.reserve(frames.size());
    const bool showPolling = ShowsPolling();
    for (const FrameEvent& frame : frames) {
        // Every frame is counted, whether hidden, listed or held while paused.
        stats_.Add(frame);
        if (frame.poll && !showPolling) {
            ++hiddenPolls_;
        } else {
            shown.push_back(frame);
        }
    }
    if (paused_) {
        waiting_.insert(waiting_.end(), shown.begin(), shown.end());
        // Held frames are capped like the model, oldest first: with 10,005 waiting the 5 oldest
        // go, since the model would drop them on resuming anyway.
        while (waiting_.size() > static_cast<std::size_t>(CTrafficModel::kMaxRows)) {
            waiting_.pop_front();
        }
    } else {
        List(shown);
    }
    UpdateFigures();
    UpdateFooter();
}

void CTrafficMonitorDlg::List(const std::vector<FrameEvent>& frames) {
    if (frames.empty()) {
        return;
    }
    // Follow the newest frame only while the user has not scrolled away from it.
    const QScrollBar* scroll = table_->verticalScrollBar();
    // Read before Append, because appending raises the maximum and the test would then fail.
    const bool atEnd = scroll->value() == scroll->maximum();
    model_->Append(frames);
    if (atEnd) {
        table_->scrollToBottom();
    }
}

// The guard makes the call idempotent and stops the loop through setChecked and the toggled
// signal.
void CTrafficMonitorDlg::SetPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    pause_->setChecked(paused);
    pause_->setText(paused ? QStringLiteral("再開") : QStringLiteral("一時停止"));
    if (!paused) {
        // Held frames are listed in arrival order, then forgotten; a resume with nothing held
        // lists nothing.
        List(std::vector<FrameEvent>(waiting_.begin(), waiting_.end()));
        waiting_.clear();
    }
    UpdateFooter();
}

bool CTrafficMonitorDlg::ShowsPolling() const {
    return showPolling_->isChecked();
}

void CTrafficMonitorDlg::SetShowPolling(bool show) {
    showPolling_->setChecked(show);
}

void CTrafficMonitorDlg::OnShowPollingToggled(bool show) {
    // Unticked, the polling goes from the table and from the frames waiting while paused too:
    // otherwise resuming would flood the table with the polls and push out what was paused for.
    static_cast<CListedFrames*>(listed_)->SetHidePolls(!show);
    if (!show) {
        const auto polls = std::remove_if(waiting_.begin(), waiting_.end(),
                                          [](const FrameEvent& frame) { return frame.poll; });
        // The removed polls are counted, e.g. 40 held frames of which 30 are polls leave 10 held
        // and add 30 to the count.
        hiddenPolls_ += std::distance(polls, waiting_.end());
        waiting_.erase(polls, waiting_.end());
    }
    const QScrollBar* scroll = table_->verticalScrollBar();
    // If the view is at its end after refiltering, it is kept pinned to the newest row.
    if (scroll->value() == scroll->maximum()) {
        table_->scrollToBottom();
    }
    UpdateFooter();
}

void CTrafficMonitorDlg::SetAddressFilter(int address) {
    // An address with no item, such as 16, is ignored and leaves the filter as it was.
    const int index = address_->findData(address);
    if (index < 0) {
        return;
    }
    // On the already current index this emits nothing, so the call made by the combo's own signal
    // does not loop.
    address_->setCurrentIndex(index);
    // An empty string accepts every row; otherwise rows whose address text contains the item text,
    // such as "0A", are listed.
    listed_->setFilterFixedString(address == kAllAddresses ? QString() : address_->itemText(index));
    table_->scrollToBottom();
    UpdateFooter();
}

// The statistics, the hidden-poll count and the figures stay; only the listed and held frames go.
void CTrafficMonitorDlg::ClearFrames() {
    model_->Clear();
    waiting_.clear();
    UpdateFooter();
}

QString CTrafficMonitorDlg::FigureText(Figure figure) const {
    return figures_[figure]->text();
}

void CTrafficMonitorDlg::UpdateFigures() {
    // The values follow the Figure order; the dropped count comes from the queue, not from the
    // statistics.
    const CLinkStatistics::Counts& c = stats_.Totals();
    const long long values[kFigureCount] = {
        c.requests,     c.polls,
        c.retries,      c.resendRequests,
        c.timeouts,     c.checksumErrors,
        c.lengthErrors, c.sendErrors,
        c.alarmQueries, static_cast<long long>(queue_.Dropped()),
    };
    for (int f = 0; f < kFigureCount; ++f) {
        figures_[f]->setText(QString::number(values[f]));
    }
    const auto times = stats_.ReplyTimesByAddress();
    // Shrinking the row count deletes surplus rows; the remaining items are reused, and missing
    // ones are created with their alignment once.
    replyTimes_->setRowCount(static_cast<int>(times.size()));
    for (int row = 0; row < static_cast<int>(times.size()); ++row) {
        const CLinkStatistics::ReplyTimes& t = times[static_cast<std::size_t>(row)];
        const QString cells[] = {AddressText(t.address), QString::number(t.replies),
                                 Millis(t.medianUs), Millis(t.worstUs)};
        for (int column = 0; column < 4; ++column) {
            QTableWidgetItem* item = replyTimes_->item(row, column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                item->setTextAlignment(column == 0 ? Qt::AlignCenter
                                                   : Qt::AlignRight | Qt::AlignVCenter);
                replyTimes_->setItem(row, column, item);
            }
            item->setText(cells[column]);
        }
    }
}

void CTrafficMonitorDlg::UpdateFooter() {
    QString text = QStringLiteral("表示 %1 / 保持 %2 フレーム")
                       .arg(listed_->rowCount())
                       .arg(model_->rowCount());
    // The hidden part also shows while polling is unticked, even at 0, so that the count is
    // visible as soon as the box is cleared.
    if (hiddenPolls_ > 0 || !ShowsPolling()) {
        text += QStringLiteral(", 非表示のポーリング %1 フレーム").arg(hiddenPolls_);
    }
    if (paused_) {
        text += QStringLiteral(", 一時停止中 (%1 フレーム待ち)").arg(waiting_.size());
    }
    footer_->setText(text);
}

bool CTrafficMonitorDlg::SaveTo(const QString& path, QString* error) const {
    QString text;
    // Only the listed rows, mapped back to model rows, are written in listed order: hidden polls,
    // other addresses and frames held while paused are left out.
    for (int row = 0; row < listed_->rowCount(); ++row) {
        text += model_->TraceLineAt(listed_->mapToSource(listed_->index(row, 0)).row());
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("# 統計 (開いてから)\n");
    for (int f = 0; f < kFigureCount; ++f) {
        text += QStringLiteral("# %1 %2\n")
                    .arg(QString::fromUtf16(kFigureNames[f]), figures_[f]->text());
    }
    for (const CLinkStatistics::ReplyTimes& t : stats_.ReplyTimesByAddress()) {
        text += QStringLiteral("# 応答時間 アドレス %1: %2 回, 中央値 %3 ms, 最大 %4 ms\n")
                    .arg(AddressText(t.address))
                    .arg(t.replies)
                    .arg(Millis(t.medianUs), Millis(t.worstUs));
    }
#ifdef Q_OS_WIN
    // Windows line ends are applied to the whole text at once, after it is built with plain
    // newlines.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    platform::WriteFailure failure;
    if (!platform::WriteFileSafely(path, text.toUtf8(), &failure)) {
        *error = FileFailureText(FileFailure::kCannotWrite) + failure.reason;
        return false;
    }
    return true;
}

void CTrafficMonitorDlg::OnSave() {
    // The suggested name carries the current local time, e.g. krnt20-traffic-20240101-120000.txt
    // in the home folder.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("krnt20-traffic-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("通信ログの保存"), suggested, QStringLiteral("テキスト (*.txt)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!SaveTo(path, &error)) {
        QMessageBox::warning(this, Caption(),
                             QStringLiteral("%1 に保存できません。\n%2").arg(path, error));
    }
}

}  // namespace krn
