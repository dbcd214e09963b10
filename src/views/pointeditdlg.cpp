#include "views/pointeditdlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <cmath>
#include <limits>

#include "data/paramdata.h"
#include "data/prompts.h"
#include "platform/cp932.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/modepicture.h"
#include "views/numedit.h"

namespace krn {
namespace {

// The template in dialog units.
constexpr int kWidth = 323;
constexpr int kHeight = 415;
constexpr int kMargin = 8;
constexpr int kLabelWidth = 44;
constexpr int kFieldX = 56;
constexpr int kEditWidth = 60;
constexpr int kEditHeight = 13;
constexpr int kUnitX = kFieldX + kEditWidth + 4;
constexpr int kUnitWidth = 14;
constexpr int kRangeX = kUnitX + kUnitWidth + 4;
constexpr int kRangeWidth = 80;
constexpr int kPictureY = 42;
constexpr int kFirstFieldY = 280;
constexpr int kFieldStep = 15;
constexpr int kButtonY = 392;
constexpr int kButtonWidth = 56;
constexpr int kButtonHeight = 16;

// The entries of the mode list, in list order; the item data of an entry is its code. The first
// entry is the empty point. L and M are not offered.
constexpr quint32 kListModes[] = {kEmptyMode, 'A', 'H', 'I', 'G', 'O', 'C', 'J', 'K'};

const LimitPair kPercent{0, 100};

struct ModeRanges {
    LimitPair speed = kPercent;
    LimitPair grip = kPercent;
    bool speedShown = false;
    bool gripShown = false;
};

ModeRanges RangesOf(const PointMode* mode, const ParamLimits& limits) {
    ModeRanges ranges;
    if (mode != nullptr) {
        ranges.speed = SpeedLimits(*mode, limits);
        ranges.grip = GripLimits(*mode, limits);
        ranges.speedShown = mode->speedLimit.has_value();
        ranges.gripShown = mode->gripLimit.has_value();
    }
    return ranges;
}

QString RangeText(const LimitPair& pair) {
    return QString::asprintf("(%d～%d)", pair.min, pair.max);
}

// The stored value pulled into `pair`, as the text of its field; `text` when it lies inside.
QString PulledIntoRange(quint32 stored, const LimitPair& pair, const QString& text) {
    const qint64 value = stored;
    if (value < pair.min) {
        return QString::number(pair.min);
    }
    if (value > pair.max) {
        return QString::number(pair.max);
    }
    return text;
}

// A length field: floor(number × 100 + 0.5), when that fits a signed 32-bit value. The double is
// checked before it is converted, so a huge or infinite number is refused, never wrapped.
bool HundredthsFromText(const QString& text, qint32* out) {
    // Two statements, so that no compiler fuses the multiply and the add.
    const double scaled = LeadingDecimal(text) * 100;
    const double value = std::floor(scaled + 0.5);
    if (!(value >= std::numeric_limits<qint32>::min() &&
          value <= std::numeric_limits<qint32>::max())) {
        return false;
    }
    *out = static_cast<qint32>(value);
    return true;
}

// A percent field: the number, not rounded, must lie in `pair`; its fraction is dropped.
bool PercentFromText(const QString& text, const LimitPair& pair, quint32* out) {
    const double value = LeadingDecimal(text);
    if (!(value >= pair.min && value <= pair.max)) {
        return false;
    }
    // Inside a 32-bit pair, so the truncated value is a valid qint32; a negative one is kept in
    // the unsigned field as its two's complement, as the record has always held it.
    *out = static_cast<quint32>(static_cast<qint32>(value));
    return true;
}

// The comment as cp932 bytes. A character without a cp932 form becomes "?" rather than losing
// the whole comment.
QByteArray EncodeComment(const QString& text) {
    if (const auto bytes = cp932::Encode(text)) {
        return *bytes;
    }
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const auto bytes = cp932::Encode(text.mid(i, length));
        out += bytes ? *bytes : QByteArray("?");
        i += length;
    }
    return out;
}

}  // namespace

CPointEditDlg::CPointEditDlg(const QString& numberLabel, CPointData& point,
                             const ParamLimits& limits, IPrompts* prompts, QWidget* parent)
    : QDialog(parent),
      point_(point),
      limits_(limits),
      prompts_(prompts),
      currentMode_(point.mode),
      openedComment_(point.comment),
      openedCommentText_(cp932::DecodeForDisplay(point.comment)) {
    setWindowTitle(QStringLiteral("位置設定"));
    DialogTemplate t(this, ids::IDD_POINT_EDIT, kWidth, kHeight);

    t.Text(QStringLiteral("ポイント番号"), 0, kMargin, 8, kLabelWidth, 12);
    // The number stands on white.
    QLabel* number =
        t.Text(numberLabel, ids::IDC_POINT_NUMBER, kFieldX, 8, kEditWidth, 12, Qt::AlignCenter);
    number->setAutoFillBackground(true);
    QPalette palette = number->palette();
    palette.setColor(QPalette::Window, Qt::white);
    number->setPalette(palette);

    t.Text(QStringLiteral("動作モード"), 0, kMargin, 24, kLabelWidth, 12);
    modeList_ = t.DropList(ids::IDC_POINT_MODE, kFieldX, 23, kWidth - kFieldX - kMargin, 150);

    picture_ = t.Place(new QLabel(this), ids::IDC_POINT_PICTURE, kMargin, kPictureY,
                       kWidth - 2 * kMargin, kFirstFieldY - kPictureY - 6);
    picture_->setAlignment(Qt::AlignCenter);

    struct Field {
        CNumEdit** edit;
        int id;
        const char16_t* label;
        const char16_t* unit;
    };
    // In the order the user fills them in; the range statics follow speed and grip force.
    const Field fields[] = {
        {&move_, ids::IDC_POINT_MOVE, u"移動量", u"mm"},
        {&speed_, ids::IDC_POINT_SPEED, u"速度", u"％"},
        {&grip_, ids::IDC_POINT_GRIP, u"把持力", u"％"},
        {&zon1_, ids::IDC_POINT_ZON1, u"ZON範囲1", u"mm"},
        {&zon2_, ids::IDC_POINT_ZON2, u"ZON範囲2", u"mm"},
    };
    int y = kFirstFieldY;
    for (const Field& field : fields) {
        QLabel* label = t.Text(QString::fromUtf16(field.label), 0, kMargin, y + 1, kLabelWidth, 12);
        *field.edit = t.Place(new CNumEdit(this), field.id, kFieldX, y, kEditWidth, kEditHeight);
        (*field.edit)->setAlignment(Qt::AlignCenter);
        label->setBuddy(*field.edit);
        t.Text(QString::fromUtf16(field.unit), 0, kUnitX, y + 1, kUnitWidth, 12);
        y += kFieldStep;
    }
    speedRange_ = t.Text(QString(), ids::IDC_POINT_SPEED_RANGE, kRangeX,
                         kFirstFieldY + kFieldStep + 1, kRangeWidth, 12);
    gripRange_ = t.Text(QString(), ids::IDC_POINT_GRIP_RANGE, kRangeX,
                        kFirstFieldY + 2 * kFieldStep + 1, kRangeWidth, 12);
    QLabel* commentLabel = t.Text(QStringLiteral("コメント"), 0, kMargin, y + 1, kLabelWidth, 12);
    comment_ = t.Place(new QLineEdit(this), ids::IDC_POINT_COMMENT, kFieldX, y,
                       kWidth - kFieldX - kMargin, kEditHeight);
    commentLabel->setBuddy(comment_);

    QPushButton* ok = t.Button(OkText(), ids::IDOK, kWidth - kMargin - 2 * kButtonWidth - 6,
                               kButtonY, kButtonWidth, kButtonHeight, true);
    QPushButton* cancel = t.Button(CancelText(), ids::IDCANCEL, kWidth - kMargin - kButtonWidth,
                                   kButtonY, kButtonWidth, kButtonHeight);
    connect(ok, &QPushButton::clicked, this, &CPointEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPointEditDlg::reject);

    // The texts of the point.
    texts_.move = HundredthsText(point.moveAmount);
    texts_.speed = QString::number(point.speed);
    texts_.grip = QString::number(point.gripForce);
    texts_.zon1 = HundredthsText(point.zonRange1);
    texts_.zon2 = HundredthsText(point.zonRange2);
    texts_.comment = openedCommentText_;

    // The list; a point with a mode it does not offer opens on the empty entry.
    int selected = 0;
    for (const quint32 code : kListModes) {
        const PointMode* mode = FindPointMode(code);
        if (code == point.mode) {
            selected = modeList_->count();
        }
        modeList_->addItem(mode != nullptr ? mode->Text() : QString(), code);
    }
    modeList_->setCurrentIndex(selected);
    modeList_->setFocus(Qt::OtherFocusReason);
    connect(modeList_, &QComboBox::activated, this, &CPointEditDlg::OnModeChosen);

    ApplyMode(point.mode);
}

void CPointEditDlg::OnModeChosen(int index) {
    ApplyMode(modeList_->itemData(index).toUInt());
}

void CPointEditDlg::ApplyMode(quint32 code) {
    const PointMode* mode = FindPointMode(code);
    move_->setEnabled(mode != nullptr && mode->usesMove);
    speed_->setEnabled(mode != nullptr && mode->usesSpeed);
    grip_->setEnabled(mode != nullptr && mode->usesGrip);
    zon1_->setEnabled(mode != nullptr && mode->usesZon);
    zon2_->setEnabled(mode != nullptr && mode->usesZon);

    const ModeRanges ranges = RangesOf(mode, limits_);
    speedRange_->setText(ranges.speedShown ? RangeText(ranges.speed) : QString());
    gripRange_->setText(ranges.gripShown ? RangeText(ranges.grip) : QString());
    // Measured against the point's stored values, not against what the fields show.
    texts_.speed = PulledIntoRange(point_.speed, ranges.speed, texts_.speed);
    texts_.grip = PulledIntoRange(point_.gripForce, ranges.grip, texts_.grip);
    WriteTexts();

    currentMode_ = code;
    picture_->setPixmap(QPixmap::fromImage(ModePicture(code, devicePixelRatioF())));
}

void CPointEditDlg::WriteTexts() {
    move_->setText(texts_.move);
    speed_->setText(texts_.speed);
    grip_->setText(texts_.grip);
    zon1_->setText(texts_.zon1);
    zon2_->setText(texts_.zon2);
    comment_->setText(texts_.comment);
}

void CPointEditDlg::ReadTexts() {
    texts_.move = move_->text();
    texts_.speed = speed_->text();
    texts_.grip = grip_->text();
    texts_.zon1 = zon1_->text();
    texts_.zon2 = zon2_->text();
    texts_.comment = comment_->text();
}

void CPointEditDlg::Refuse(const char16_t* message, QLineEdit* field) {
    if (prompts_ != nullptr) {
        prompts_->Warning(QString::fromUtf16(message));
    }
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void CPointEditDlg::accept() {
    ReadTexts();
    const int index = modeList_->currentIndex();
    const quint32 code = index >= 0 ? modeList_->itemData(index).toUInt() : kEmptyMode;
    const PointMode* mode = FindPointMode(code);
    // Fields the mode does not use store 0.
    if (mode == nullptr || !mode->usesMove) {
        texts_.move.clear();
    }
    if (mode == nullptr || !mode->usesSpeed) {
        texts_.speed.clear();
    }
    if (mode == nullptr || !mode->usesGrip) {
        texts_.grip.clear();
    }
    if (mode == nullptr || !mode->usesZon) {
        texts_.zon1.clear();
        texts_.zon2.clear();
    }
    const ModeRanges ranges = RangesOf(mode, limits_);

    qint32 length = 0;
    if (!HundredthsFromText(texts_.move, &length)) {
        Refuse(u"移動量が有効範囲を超えています", move_);
        return;
    }
    point_.moveAmount = length;
    quint32 percent = 0;
    if (!PercentFromText(texts_.speed, ranges.speed, &percent)) {
        Refuse(u"速度が有効範囲を超えています", speed_);
        return;
    }
    point_.speed = percent;
    if (!PercentFromText(texts_.grip, ranges.grip, &percent)) {
        Refuse(u"把持力が有効範囲を超えています", grip_);
        return;
    }
    point_.gripForce = percent;
    if (!HundredthsFromText(texts_.zon1, &length)) {
        Refuse(u"ZON範囲1が有効範囲を超えています", zon1_);
        return;
    }
    point_.zonRange1 = length;
    if (!HundredthsFromText(texts_.zon2, &length)) {
        Refuse(u"ZON範囲2が有効範囲を超えています", zon2_);
        return;
    }
    point_.zonRange2 = length;
    point_.comment =
        texts_.comment == openedCommentText_ ? openedComment_ : EncodeComment(texts_.comment);
    point_.mode = code;
    QDialog::accept();
}

}  // namespace krn
