// The pages of the parameter sheet, one per parameter group. A page shows its parameters from
// the sheet's working copy when its tab is first shown, and checks and stores them when the user
// leaves it (another tab, or OK while it is in front): each number must lie within the limit pair
// of the document's actuator type, or the page names the field in a warning, puts the cursor into
// it with the whole text selected, and keeps the user there.
#pragma once

#include <QString>
#include <QWidget>
#include <span>
#include <vector>

#include "data/paramdata.h"
#include "data/paramlimits.h"

class QButtonGroup;
class QLabel;

namespace krn {

class CNumEdit;
class IPrompts;

// One row of a page template.
struct ParamRowDef {
    enum class Kind {
        kTypeName,  // the actuator type name of the code, read-only, on white
        kNumber,    // an edit with its unit text and range static, checked on leaving
        kChoice,    // a radio pair: 0 for the first button, 1 for the second
    };
    Kind kind;
    int slot;
    int firstId;   // the edit, the type static or the first radio button
    int secondId;  // the range static or the second radio button; 0 for none
    const char16_t* unit = u"";
    const char16_t* message = u"";  // the warning of a number out of range
    // kNumber: the field takes part only for actuator codes from this one up (compared
    // unsigned); below, it is disabled, shows no range and keeps its stored value.
    quint32 fromCode = 0;
    // kChoice: stored before the numbers are checked, or only once all of them have passed.
    bool storedBeforeChecks = true;
};

struct ParamPageDef {
    int id;  // the template number
    const char16_t* caption;
    int width;  // dialog units
    int height;
    int editX;  // the edit column
    std::span<const ParamRowDef> rows;
};

class CParamPage : public QWidget {
    Q_OBJECT

public:
    // The page reads and writes `work` and checks against `limits`; both outlive it. Warnings go
    // to `prompts` (none are shown when it is null).
    CParamPage(const ParamPageDef& def, CParamData& work, const ParamLimits& limits,
               IPrompts* prompts, QWidget* parent = nullptr);

    QString Caption() const { return QString::fromUtf16(def_.caption); }

    // Fills the controls from the working copy the first time the page comes to the front.
    void OnSetActive();
    // Whether the page has been in front (and so holds the user's input).
    bool IsInitialized() const { return initialized_; }

    // The page is left: stores the radio choices and every number in row order, stopping at the
    // first that is out of range (with the warning, the cursor in it and its text selected).
    // Numbers before it stay stored. True when every check passed.
    bool OnKillActive();

private:
    struct Row {
        const ParamRowDef* def;
        CNumEdit* edit = nullptr;
        QLabel* range = nullptr;
        QLabel* typeName = nullptr;
        QButtonGroup* choice = nullptr;
    };

    void OnInitDialog();
    bool TakesPart(const ParamRowDef& row) const;
    void StoreChoices(bool beforeChecks);

    const ParamPageDef& def_;
    CParamData& work_;
    const ParamLimits& limits_;
    IPrompts* prompts_;
    std::vector<Row> rows_;
    bool initialized_ = false;
};

// "初期設定": type, soft limits, stroke, positioning distance, timing, delay.
class CParamPage1 : public CParamPage {
    Q_OBJECT
public:
    CParamPage1(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                QWidget* parent = nullptr);
};

// "動作関連": acceleration (from code 300 up), speeds, distances.
class CParamPage2 : public CParamPage {
    Q_OBJECT
public:
    CParamPage2(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                QWidget* parent = nullptr);
};

// "原点関連": origin return direction, speed, shift and method.
class CParamPage3 : public CParamPage {
    Q_OBJECT
public:
    CParamPage3(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                QWidget* parent = nullptr);
};

// "その他": the motor and link settings of full-parameter mode.
class CParamPage4 : public CParamPage {
    Q_OBJECT
public:
    CParamPage4(CParamData& work, const ParamLimits& limits, IPrompts* prompts,
                QWidget* parent = nullptr);
};

}  // namespace krn
