// The controller's maintenance, from the System menu and from the system dialog: resetting its
// points, or its parameters for an actuator type, and reading them back into the document; and
// reading its alarm history into the alarm history window. Each asks first, borrows the link for
// its whole run and tells the user how it ended.
#pragma once

#include <QString>

class QWidget;

namespace krn {

class CControllerSession;
class CKrnT20Doc;
class IOperationChoices;
class IPrompts;

class CMaintenance {
public:
    // None is owned; all outlive the object.
    CMaintenance(CControllerSession* session, IPrompts* prompts, IOperationChoices* choices)
        : session_(session), prompts_(prompts), choices_(choices) {}

    // Reset the controller's points, or its parameters for a type the user chooses, and read them
    // back into `doc`. Questions, the port warning and the progress windows of the reads stand
    // over `parent`'s place.
    void InitPoints(CKrnT20Doc* doc, QWidget* parent);
    void InitParameters(CKrnT20Doc* doc, QWidget* parent);
    // Reads the controller's alarm history and shows it modally over `parent`; its clearing
    // commands use the link while it is shown.
    void ShowAlarmHistory(QWidget* parent);

private:
    void WarnPortNotOpen();
    void WarnFailure(const QString& what, int code);

    CControllerSession* session_;
    IPrompts* prompts_;
    IOperationChoices* choices_;
};

}  // namespace krn
