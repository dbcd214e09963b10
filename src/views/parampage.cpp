/*
 * Builds the pages of the parameter dialog from constant tables. Each page definition lists rows,
 * and each row is a type name, a number or a two-way choice bound to a parameter slot and control
 * ids. The constructor lays out every control in dialog units. OnSetActive fills the controls from
 * the shared work data the first time the page is shown. OnKillActive checks the numbers against
 * the limits, writes them back and refuses to leave on the first one out of range. The work data
 * and limits are held by reference, so they must outlive the page. The four page classes differ
 * only in their table.
 */
#include "views/parampage.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>

#include "data/actuatortype.h"
#include "data/prompts.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"
#include "views/numedit.h"

namespace krn {
namespace {

using K = ParamRowDef::Kind;

// Row geometry in dialog units: one row every 16 units; the label on the left, then the edit,
// the unit text and the range static.
constexpr int kFirstRowY = 8;
// A row is as tall as its edit, so edits stack without a gap. The statics sit at y + 2 with height
// 12, centred in the 16-unit row. For example, the third row starts at y 8 + 2×16 = 40.
constexpr int kRowStep = 16;
constexpr int kLabelX = 6;
constexpr int kEditWidth = 60;
constexpr int kEditHeight = 16;
// The unit starts 4 units past the 60-wide edit, and the range starts 2 units past the unit's end
// (64 + 30 = 94).
constexpr int kUnitOffset = 64;
constexpr int kUnitWidth = 30;
constexpr int kRangeOffset = 96;
constexpr int kRangeWidth = 64;
constexpr int kStaticHeight = 12;
// The second radio starts 4 units past the first radio's 64-unit width. Its own width runs to 4
// units short of the page's right edge.
constexpr int kFirstRadioWidth = 64;
constexpr int kSecondRadioOffset = 68;

// The acceleration can be set only on the types from code 300 up.
constexpr quint32 kFirstCodeWithAcceleration = 300;

// clang-format off
constexpr ParamRowDef kPage1Rows[] = {
    {K::kTypeName, ACTUATOR_CODE, ids::IDC_P1_TYPE_NAME, 0},
    {K::kNumber, SOFTLIMIT_PLUS, ids::IDC_P1_SOFTLIMIT_PLUS, ids::IDC_P1_SOFTLIMIT_PLUS_RANGE, u"mm",
     u"（＋）ソフトリミットが有効範囲を超えています"},
    {K::kNumber, SOFTLIMIT_MINUS, ids::IDC_P1_SOFTLIMIT_MINUS, ids::IDC_P1_SOFTLIMIT_MINUS_RANGE, u"mm",
     u"（－）ソフトリミットが有効範囲を超えています"},
    {K::kNumber, STROKE, ids::IDC_P1_STROKE, ids::IDC_P1_STROKE_RANGE, u"mm",
     u"ストロークが有効範囲を超えています"},
    {K::kNumber, POSITION_ENDPULSE, ids::IDC_P1_POSITION_ENDPULSE, ids::IDC_P1_POSITION_ENDPULSE_RANGE, u"mm",
     u"位置決め完了距離が有効範囲を超えています"},
    {K::kNumber, COMMTIMING, ids::IDC_P1_COMMTIMING, ids::IDC_P1_COMMTIMING_RANGE, u"",
     u"タイミング調整値が有効範囲を超えています"},
    {K::kNumber, ACCELCHANGE, ids::IDC_P1_ACCELCHANGE, ids::IDC_P1_ACCELCHANGE_RANGE, u"",
     u"動作ディレイ時間が有効範囲を超えています"},
};

// The acceleration row is the only one in these tables given a starting actuator code. For lower
// codes TakesPart disables its edit and skips its check.
constexpr ParamRowDef kPage2Rows[] = {
    {K::kNumber, ACCELERATION, ids::IDC_P2_ACCELERATION, ids::IDC_P2_ACCELERATION_RANGE, u"%",
     u"加速度が有効範囲を超えています", kFirstCodeWithAcceleration},
    {K::kNumber, PROGRAM_MAXSPEED, ids::IDC_P2_PROGRAM_MAXSPEED, ids::IDC_P2_PROGRAM_MAXSPEED_RANGE, u"%",
     u"プログラム最高速度が有効範囲を超えています"},
    {K::kNumber, HOLDSPEED, ids::IDC_P2_HOLDSPEED, ids::IDC_P2_HOLDSPEED_RANGE, u"%",
     u"把持速度が有効範囲を超えています"},
    {K::kNumber, CONSTDISTANT, ids::IDC_P2_CONSTDISTANT, ids::IDC_P2_CONSTDISTANT_RANGE, u"mm",
     u"定速移動距離が有効範囲を超えています"},
    {K::kNumber, LIMITWIDTH, ids::IDC_P2_LIMITWIDTH, ids::IDC_P2_LIMITWIDTH_RANGE, u"mm",
     u"リミット幅が有効範囲を超えています"},
};

// The return method is stored as the page is left, the direction only once the numbers passed.
constexpr ParamRowDef kPage3Rows[] = {
    {K::kChoice, ORGDIRECTION, ids::IDC_P3_ORGDIRECTION_OPEN, ids::IDC_P3_ORGDIRECTION_CLOSE, u"", u"", 0, false},
    {K::kNumber, ORGSPEED, ids::IDC_P3_ORGSPEED, ids::IDC_P3_ORGSPEED_RANGE, u"%",
     u"原点復帰速度が有効範囲を超えています"},
    {K::kNumber, ORGSHIFT, ids::IDC_P3_ORGSHIFT, ids::IDC_P3_ORGSHIFT_RANGE, u"mm",
     u"原点シフトが有効範囲を超えています"},
    {K::kChoice, ORGRETURN, ids::IDC_P3_ORGRETURN_END, ids::IDC_P3_ORGRETURN_END_Z},
};

constexpr ParamRowDef kPage4Rows[] = {
    {K::kChoice, COMBAUDRATE, ids::IDC_P4_BAUD_9600, ids::IDC_P4_BAUD_38400},
    {K::kNumber, EXCITER_SHIFT, ids::IDC_P4_EXCITER_SHIFT, ids::IDC_P4_EXCITER_SHIFT_RANGE, u"",
     u"移動中の励磁変位が有効範囲を超えています"},
    {K::kNumber, MOTOR_MAXCURRENT, ids::IDC_P4_MOTOR_MAXCURRENT, ids::IDC_P4_MOTOR_MAXCURRENT_RANGE, u"",
     u"モータ電流(通常)が有効範囲を超えています"},
    {K::kNumber, MOTOR_DOWNCURRENT, ids::IDC_P4_MOTOR_DOWNCURRENT, ids::IDC_P4_MOTOR_DOWNCURRENT_RANGE, u"",
     u"モータ電流(パワーダウン)が有効範囲を超えています"},
    {K::kNumber, STARTUP_FREQ, ids::IDC_P4_STARTUP_FREQ, ids::IDC_P4_STARTUP_FREQ_RANGE, u"pps",
     u"自起動周波数が有効範囲を超えています"},
    {K::kNumber, MOTOR_PULSE, ids::IDC_P4_MOTOR_PULSE, ids::IDC_P4_MOTOR_PULSE_RANGE, u"",
     u"モータパルス数が有効範囲を超えています"},
    {K::kNumber, REVDISTANT, ids::IDC_P4_REVDISTANT, ids::IDC_P4_REVDISTANT_RANGE, u"mm/rev",
     u"モータ一回転当たりの移動距離が有効範囲を超えています"},
    {K::kNumber, ENCORDER_PULSE, ids::IDC_P4_ENCORDER_PULSE, ids::IDC_P4_ENCORDER_PULSE_RANGE, u"",
     u"エンコーダパルス数が有効範囲を超えています"},
    {K::kNumber, ACTU_MAXSPEED, ids::IDC_P4_ACTU_MAXSPEED, ids::IDC_P4_ACTU_MAXSPEED_RANGE, u"pps",
     u"アクチュエータ最高速度が有効範囲を超えています"},
    {K::kChoice, MOTOR_DIRECTION, ids::IDC_P4_MOTOR_CW, ids::IDC_P4_MOTOR_CCW},
    {K::kChoice, ERROROUT, ids::IDC_P4_ERROROUT_OFF, ids::IDC_P4_ERROROUT_ON},
    {K::kNumber, ACCELCOEFF, ids::IDC_P4_ACCELCOEFF, ids::IDC_P4_ACCELCOEFF_RANGE, u"",
     u"加速度係数が有効範囲を超えています"},
    {K::kChoice, CONSTSPEEDLIMIT, ids::IDC_P4_SPEEDLIMIT_OFF, ids::IDC_P4_SPEEDLIMIT_ON},
    {K::kNumber, HOLDREVDISTANT, ids::IDC_P4_HOLDREVDISTANT, ids::IDC_P4_HOLDREVDISTANT_RANGE, u"",
     u"把持モード逆転距離が有効範囲を超えています"},
    {K::kNumber, HOLDREVSPEED, ids::IDC_P4_HOLDREVSPEED, ids::IDC_P4_HOLDREVSPEED_RANGE, u"",
     u"把持モード逆転速度が有効範囲を超えています"},
};

// The fourth page starts its edit column further right to fit its longer labels.
constexpr ParamPageDef kPage1{ids::IDD_PARAM_PAGE1, u"初期設定", 251, 143, 76, kPage1Rows};
// The label width is editX − 10. That gives 66 units on the first three pages and 98 on the
// fourth. The fourth page's 15 rows end at y 8 + 14×16 + 16 = 248, within its height of 251.
constexpr ParamPageDef kPage2{ids::IDD_PARAM_PAGE2, u"動作関連", 250, 143, 76, kPage2Rows};
constexpr ParamPageDef kPage3{ids::IDD_PARAM_PAGE3, u"原点関連", 250, 143, 76, kPage3Rows};
constexpr ParamPageDef kPage4{ids::IDD_PARAM_PAGE4, u"その他", 279, 251, 108, kPage4Rows};
// clang-format on

const LimitPair& LimitOf(const ParamLimits& limits, int slot) {
    // The slot's info names an index into the limits. It is dereferenced unchecked, so this is
    // called only for number rows.
    return limits[*ParamInfoOf(slot).limit];
}

}  // namespace

CParamPage::CParamPage(const ParamPageDef& def, CParamData& work, const ParamLimits& limits,
                       IPrompts* prompts, QWidget* parent)
    : QWidget(parent), def_(def), work_(work), limits_(limits), prompts_(prompts) {
    // All controls are created here but left empty. Their values come from OnInitDialog when the
    // page is first shown.
    DialogTemplate t(this, def.id, def.width, def.height);
    const int labelWidth = def.editX - kLabelX - 4;
    int y = kFirstRowY;
    for (const ParamRowDef& rowDef : def.rows) {
        const ParamInfo& info = ParamInfoOf(rowDef.slot);
        QLabel* label =
            t.Text(QString::fromUtf16(info.pageLabel), 0, kLabelX, y, labelWidth, kEditHeight);
        label->setWordWrap(true);
        // Each kind sets only its own controls. StoreChoices relies on `choice` being null for
        // rows that are not choices.
        Row row{&rowDef};
        switch (rowDef.kind) {
            case K::kTypeName: {
                row.typeName =
                    t.Text(QString(), rowDef.firstId, def.editX, y + 2, kEditWidth, kStaticHeight);
                // The type name stands on white.
                row.typeName->setAutoFillBackground(true);
                QPalette palette = row.typeName->palette();
                palette.setColor(QPalette::Window, Qt::white);
                row.typeName->setPalette(palette);
                break;
            }
            case K::kNumber: {
                row.edit = t.Place(new CNumEdit(this), rowDef.firstId, def.editX, y, kEditWidth,
                                   kEditHeight);
                row.edit->setAlignment(Qt::AlignCenter);
                // The buddy lets the label's mnemonic put the focus in the edit.
                label->setBuddy(row.edit);
                t.Text(QString::fromUtf16(rowDef.unit), 0, def.editX + kUnitOffset, y + 2,
                       kUnitWidth, kStaticHeight);
                // The range static stays empty until OnInitDialog, and stays empty for rows that
                // do not take part.
                row.range = t.Text(QString(), rowDef.secondId, def.editX + kRangeOffset, y + 2,
                                   kRangeWidth, kStaticHeight);
                break;
            }
            case K::kChoice: {
                // Button ids 0 and 1 equal the stored values. checkedId therefore is the value
                // written back, and button(value) is the one to check.
                row.choice = new QButtonGroup(this);
                const int secondX = def.editX + kSecondRadioOffset;
                const int buttonIds[2] = {rowDef.firstId, rowDef.secondId};
                const int xs[2] = {def.editX, secondX};
                const int widths[2] = {kFirstRadioWidth, def.width - secondX - 4};
                for (int i = 0; i < 2; ++i) {
                    auto* radio =
                        t.Place(new QRadioButton(QString::fromUtf16(info.choices[i]), this),
                                buttonIds[i], xs[i], y + 2, widths[i], kStaticHeight);
                    row.choice->addButton(radio, i);
                }
                break;
            }
        }
        // Rows keep table order. OnKillActive checks them in that order, so the first failing row
        // gets the focus.
        rows_.push_back(row);
        y += kRowStep;
    }
}

bool CParamPage::TakesPart(const ParamRowDef& row) const {
    // Reads the actuator code from the work data at each call. For example, code 250 against a
    // starting code of 300 gives false.
    return work_.Unsigned(ACTUATOR_CODE) >= row.fromCode;
}

// The controls are filled only on the first showing. Later showings keep what the user typed. A
// page never shown is never read back, because OnKillActive returns true at once.
void CParamPage::OnSetActive() {
    if (!initialized_) {
        initialized_ = true;
        OnInitDialog();
    }
}

// A number row that does not take part still shows its value, but disabled and without a range.
void CParamPage::OnInitDialog() {
    for (const Row& row : rows_) {
        const ParamRowDef& def = *row.def;
        switch (def.kind) {
            case K::kTypeName:
                row.typeName->setText(ActuatorTypeName(work_[def.slot]));
                break;
            case K::kNumber: {
                row.edit->setText(ParamEditText(work_, def.slot));
                const bool takesPart = TakesPart(def);
                row.edit->setEnabled(takesPart);
                if (takesPart) {
                    const LimitPair& pair = LimitOf(limits_, def.slot);
                    row.range->setText(RangeText(ParamLimitText(def.slot, pair.min),
                                                 ParamLimitText(def.slot, pair.max)));
                }
                break;
            }
            case K::kChoice: {
                // A stored value other than 0 and 1 checks neither button.
                const qint32 value = work_[def.slot];
                if (value == 0 || value == 1) {
                    row.choice->button(value)->setChecked(true);
                }
                break;
            }
        }
    }
}

// Handles only the choice rows whose storedBeforeChecks flag equals `beforeChecks`. OnKillActive
// calls it twice so that flagged-false rows, such as the page-3 direction, are written only after
// every number passed.
void CParamPage::StoreChoices(bool beforeChecks) {
    for (const Row& row : rows_) {
        if (row.choice == nullptr || row.def->storedBeforeChecks != beforeChecks) {
            continue;
        }
        // With neither button checked the stored value stays as it was: the pair opened on a
        // value it has no button for, and the user did not choose.
        const int checked = row.choice->checkedId();
        if (checked >= 0) {
            work_[row.def->slot] = checked;
        }
    }
}

// On failure, the choices stored before the checks and the numbers already passed are in the work
// data. Later numbers and the after-check choices are not.
bool CParamPage::OnKillActive() {
    if (!initialized_) {
        return true;
    }
    StoreChoices(true);
    for (const Row& row : rows_) {
        const ParamRowDef& def = *row.def;
        if (def.kind != K::kNumber || !TakesPart(def)) {
            continue;
        }
        // The conversion saturates: a number too large for the slot fails its check instead of
        // wrapping into range.
        const qint32 value = ParamEntryFromText(def.slot, row.edit->text());
        if (!LimitOf(limits_, def.slot).Contains(value)) {
            // Without prompts there is no warning, but the page still refuses to be left.
            if (prompts_ != nullptr) {
                prompts_->Warning(QString::fromUtf16(def.message));
            }
            row.edit->setFocus(Qt::OtherFocusReason);
            row.edit->selectAll();
            return false;
        }
        // Each number is written as soon as it passes, not after the whole page has passed.
        work_[def.slot] = value;
    }
    StoreChoices(false);
    return true;
}

// The page classes only bind their table. Layout and behaviour are all in CParamPage.
CParamPage1::CParamPage1(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                         QWidget* parent)
    : CParamPage(kPage1, work, limits, prompts, parent) {}

CParamPage2::CParamPage2(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                         QWidget* parent)
    : CParamPage(kPage2, work, limits, prompts, parent) {}

CParamPage3::CParamPage3(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                         QWidget* parent)
    : CParamPage(kPage3, work, limits, prompts, parent) {}

CParamPage4::CParamPage4(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                         QWidget* parent)
    : CParamPage(kPage4, work, limits, prompts, parent) {}

}  // namespace krn
