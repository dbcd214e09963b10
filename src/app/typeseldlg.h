// "アクチュエータタイプ選択": the actuator type of a new document (or of a parameter reset).
#pragma once

#include <QDialog>
#include <QList>

namespace krn {

class CDropList;

class CTypeSelectDlg : public QDialog {
    Q_OBJECT

public:
    // Opens on the type of `code`, or on the first entry when the list does not offer it.
    // `fullParameterMode` adds the service type "Special".
    CTypeSelectDlg(qint32 code, bool fullParameterMode, QWidget* parent = nullptr);

    // The codes offered, in list order.
    static QList<qint32> OfferedCodes(bool fullParameterMode);

    // The code of the selected entry.
    qint32 SelectedCode() const;

private:
    CDropList* list_;
};

}  // namespace krn
