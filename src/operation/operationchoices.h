// The modal choices that the operation and maintenance windows ask for on the way: the actuator
// type of a parameter reset and the administrator password. The program shows real dialogs; tests
// script the answers.
#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

namespace krn {

class IOperationChoices {
public:
    virtual ~IOperationChoices() = default;
    // The type selection (152) opened on `code`; OK stores the chosen code and returns true.
    virtual bool SelectActuatorType(qint32* code) = 0;
    // The administrator check (165) over `parent`; after OK, `password` holds the text entered.
    virtual bool AskAdminPassword(QWidget* parent, QString* password) = 0;
};

}  // namespace krn
