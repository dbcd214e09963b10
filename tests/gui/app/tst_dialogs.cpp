// The dialogs of the start-up and connection flows and of the link settings: what they open
// with, what their lists hold, what OK gives back.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/appprompts.h"
#include "app/confirmdlg.h"
#include "app/newfiledlg.h"
#include "app/portsetdlg.h"
#include "app/progressdlg.h"
#include "app/seekdlg.h"
#include "app/timingdlg.h"
#include "app/typeseldlg.h"
#include "apptestkit.h"
#include "data/actuatortype.h"
#include "link/messages.h"
#include "operation/timingadjustdlg.h"
#include "resources/ids.h"
#include "views/dlgtemplate.h"

using namespace krn;

namespace {

// Item texts in list order.
QStringList Entries(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->itemText(i);
    }
    return out;
}

// The sixteen addresses as two-digit upper-case hex, from "00" to "0F"; index 10 gives "0A".
QStringList AddressEntries() {
    QStringList out;
    for (int i = 0; i < 16; ++i) {
        out << QString::asprintf("%02X", i);
    }
    return out;
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startupChoice();
    void noResponseChoice();
    void portSettings_data();
    void portSettings();
    void portDevices();
    void timingValues_data();
    void timingValues();
    void timingDialogsSelectTheFirstValue();
    void messageBoxButtonsWithoutIcons();
    void timingBounds_data();
    void timingBounds();
    void typeSelection_data();
    void typeSelection();
    void detectionWindow();
    void progressWindow();
};

void TestDialogs::startupChoice() {
    // Constructed with address index 5, which selects "05"; new file is the default choice.
    CNewFileDlg dialog(5);
    auto* newFile = FindControl<QRadioButton>(&dialog, ids::IDC_NEW_FILE);
    auto* connect = FindControl<QRadioButton>(&dialog, ids::IDC_CONNECT);
    auto* list = FindControl<CDropList>(&dialog, ids::IDC_ADDRESS);
    QVERIFY(newFile && connect && list);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ＫＲＮ－Ｔ２０"));
    QCOMPARE(newFile->text(), QStringLiteral("ファイル新規作成"));
    QCOMPARE(connect->text(), QStringLiteral("コントローラの接続"));
    QVERIFY(newFile->isChecked());
    QCOMPARE(Entries(list), AddressEntries());
    QCOMPARE(list->currentIndex(), 5);
    QVERIFY(!dialog.ConnectChosen());
    // Opening the address list means connecting.
    dialog.show();
    // Opening and closing the popup is enough to switch the choice to connecting, without picking
    // any item.
    list->showPopup();
    list->hidePopup();
    QVERIFY(connect->isChecked());
    // The address is the list index, 10 here.
    list->setCurrentIndex(10);
    QVERIFY(dialog.ConnectChosen());
    QCOMPARE(dialog.Address(), 10);
}

void TestDialogs::noResponseChoice() {
    // Opened with address index 3, with address reset as the default choice.
    CConfirmDlg dialog(3);
    auto* reset = FindControl<QRadioButton>(&dialog, ids::IDC_ADDRESS_RESET);
    auto* search = FindControl<QRadioButton>(&dialog, ids::IDC_ADDRESS_SEARCH);
    auto* list = FindControl<CDropList>(&dialog, ids::IDC_ADDRESS);
    QVERIFY(reset && search && list);
    QCOMPARE(reset->text(), QStringLiteral("アドレス再設定"));
    QCOMPARE(search->text(), QStringLiteral("アドレス自動検出"));
    QVERIFY(reset->isChecked());
    QCOMPARE(list->currentIndex(), 3);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    // True if any label in the dialog shows exactly that text.
    const auto hasText = [&labels](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&text](const QLabel* l) { return l->text() == text; });
    };
    QVERIFY(hasText(QStringLiteral("コントローラから応答がありません。")));
    QVERIFY(hasText(QStringLiteral("アドレスを確認して下さい。")));
    // Choosing search and then opening the address list switches the choice back, so SearchChosen
    // becomes false.
    search->setChecked(true);
    QVERIFY(dialog.SearchChosen());
    dialog.show();
    list->showPopup();
    list->hidePopup();
    QVERIFY(!dialog.SearchChosen());
}

void TestDialogs::portSettings_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("shownPort");
    QTest::addColumn<int>("shownBaud");
    // Port index 2 is COM3 in the COM1 to COM9 list, and baud index 1 is 38400; both are shown as
    // stored.
    QTest::newRow("COM3 at 38400") << 2 << 1 << 2 << 1;
    // Baud index 5 is beyond the two speeds, so no speed is selected (-1) while the port is kept.
    QTest::newRow("a stored speed outside the list selects none") << 0 << 5 << 0 << -1;
    // Port index 12 is beyond the nine names, so no port is selected while the speed is kept.
    QTest::newRow("a stored port outside the list selects none") << 12 << 0 << -1 << 0;
}

void TestDialogs::portSettings() {
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, shownPort);
    QFETCH(int, shownBaud);
    // The callback turns a port name into its device: "/dev/x" plus the name's last character, so
    // COM7 gives /dev/x7. The device list is empty.
    CPortSetDlg dialog(
        port, baud,
        [](const QString& name) -> QString { return QStringLiteral("/dev/x") + name.right(1); },
        {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("通信ポート設定"));
    auto* ports = FindControl<QComboBox>(&dialog, ids::IDC_PORT);
    auto* bauds = FindControl<QComboBox>(&dialog, ids::IDC_BAUD);
    QVERIFY(ports && bauds);
    QCOMPARE(Entries(ports).size(), 9);
    QCOMPARE(Entries(ports).constFirst(), QStringLiteral("COM1"));
    QCOMPARE(Entries(ports).constLast(), QStringLiteral("COM9"));
    QCOMPARE(Entries(bauds), (QStringList{QStringLiteral("9600"), QStringLiteral("38400")}));
    QCOMPARE(dialog.PortIndex(), shownPort);
    QCOMPARE(dialog.BaudIndex(), shownBaud);
    // The device of the chosen name is shown beside the lists.
    ports->setCurrentIndex(6);
    QCOMPARE(dialog.PortName(), QStringLiteral("COM7"));
    QCOMPARE(dialog.DeviceText(), QStringLiteral("デバイス : /dev/x7"));
}

void TestDialogs::portDevices() {
    // USB adapters by their own names first, then every device by its node; a path can be typed.
    std::vector<platform::SerialPortInfo> devices(3);
    devices[0].path = "/dev/ttyUSB0";
    devices[0].byIdPath = "/dev/serial/by-id/usb-Maker_RS485_Adapter_0123456789-if00-port0";
    devices[0].accessible = true;
    devices[1].path = "/dev/ttyS0";
    devices[1].group = "dialout";
    devices[2].path = "COM3";
    devices[2].description = "USB Serial Port (COM3)";
    devices[2].accessible = true;
    CPortSetDlg dialog(
        0, 0, [](const QString&) { return QStringLiteral("/dev/ttyS0"); }, devices);
    // The by-id path comes before its own node, and both /dev/ttyS0 and COM3 are listed as well.
    QCOMPARE(
        dialog.DeviceEntries(),
        (QStringList{QString::fromStdString(devices[0].byIdPath), QStringLiteral("/dev/ttyUSB0"),
                     QStringLiteral("/dev/ttyS0"), QStringLiteral("COM3")}));
    QCOMPARE(dialog.Device(), QStringLiteral("/dev/ttyS0"));
    // Nothing has changed yet, since the device is the one the port name gives.
    QVERIFY(!dialog.DeviceChanged());
    auto* list = FindControl<QComboBox>(&dialog, ids::IDC_PORT_DEVICE);
    // Picking the by-id entry makes it the device and marks a change.
    list->setCurrentIndex(0);
    QCOMPARE(dialog.Device(), QString::fromStdString(devices[0].byIdPath));
    QVERIFY(dialog.DeviceChanged());
    // The long name is shortened in the middle on the dialog and whole in the tool tip.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("deviceText"))->toolTip(),
             QString::fromStdString(devices[0].byIdPath));
    // Spaces around a typed path are trimmed.
    list->setEditText(QStringLiteral(" /tmp/ttyKRN "));
    QCOMPARE(dialog.Device(), QStringLiteral("/tmp/ttyKRN"));
    // A device server is typed in by its network name and shown as one.
    list->setEditText(QStringLiteral("rfc2217://10.0.0.5:4001"));
    QCOMPARE(dialog.Device(), QStringLiteral("rfc2217://10.0.0.5:4001"));
    QCOMPARE(dialog.DeviceText(), QStringLiteral("デバイスサーバ : rfc2217://10.0.0.5:4001"));
    // A port with a name of the system's (Windows lists its COM ports so) is shown by that name.
    list->setCurrentIndex(3);
    QCOMPARE(dialog.Device(), QStringLiteral("COM3"));
    QCOMPARE(dialog.DeviceText(), QStringLiteral("デバイス : USB Serial Port (COM3)"));
    // Another COM name shows its own device again.
    FindControl<QComboBox>(&dialog, ids::IDC_PORT)->setCurrentIndex(1);
    QVERIFY(!dialog.DeviceChanged());
}

void TestDialogs::timingValues_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    // Plain digits pass through unchanged: 250 is shown and stored.
    QTest::newRow("digits") << ids::IDC_RX_TIMEOUT << QStringLiteral("250") << QStringLiteral("250")
                            << 250;
    // Only the digits are kept, so -2a1 becomes 21.
    QTest::newRow("letters and signs are refused")
        << ids::IDC_RETRY_MAX << QStringLiteral("-2a1") << QStringLiteral("21") << 21;
    // For an empty box, Apply stores 0.
    QTest::newRow("an empty box gives 0") << ids::IDC_RESEND_MAX << QString() << QString() << 0;
    // Five digits at most, as in 60000: the eleven typed digits stop at 99999.
    QTest::newRow("no more digits than a minute has")
        << ids::IDC_CMD_WAIT << QStringLiteral("99999999999") << QStringLiteral("99999") << 99999;
    // The resend box takes two digits at most, so 1234 becomes 12.
    QTest::newRow("no more digits than 99 has")
        << ids::IDC_RESEND_MAX << QStringLiteral("1234") << QStringLiteral("12") << 12;
}

void TestDialogs::timingValues() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    // The values 11 to 16 are all different, so each box's opening text identifies the one field
    // it was filled from.
    LinkSettings settings;
    settings.txTimeout = 11;
    settings.rxTimeout = 12;
    settings.cmdWait = 13;
    settings.retryMax = 14;
    settings.resendMax = 15;
    settings.enableWait = 16;
    test::ScriptedPrompts prompts;
    CTimingDlg dialog(settings, &prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("タイミング調整"));
    const QList<std::pair<int, int>> opened = {
        {ids::IDC_TX_TIMEOUT, 11}, {ids::IDC_RX_TIMEOUT, 12}, {ids::IDC_CMD_WAIT, 13},
        {ids::IDC_RETRY_MAX, 14},  {ids::IDC_RESEND_MAX, 15}, {ids::IDC_ENABLE_WAIT, 16}};
    for (const auto& [control, value] : opened) {
        auto* edit = FindControl<QLineEdit>(&dialog, control);
        QVERIFY(edit != nullptr);
        QCOMPARE(edit->text(), QString::number(value));
    }
    auto* edit = FindControl<QLineEdit>(&dialog, id);
    // The box is cleared and then typed into key by key, so its input rules act as they do on a
    // user's typing.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // Apply takes the settings passed in and returns them with the dialog's values. Every field
    // except the edited one must come back as given.
    const LinkSettings after = dialog.Apply(settings);
    const QHash<int, int> values = {
        {ids::IDC_TX_TIMEOUT, after.txTimeout}, {ids::IDC_RX_TIMEOUT, after.rxTimeout},
        {ids::IDC_CMD_WAIT, after.cmdWait},     {ids::IDC_RETRY_MAX, after.retryMax},
        {ids::IDC_RESEND_MAX, after.resendMax}, {ids::IDC_ENABLE_WAIT, after.enableWait}};
    for (const auto& [control, value] : opened) {
        QCOMPARE(values.value(control), control == id ? stored : value);
    }
}

// Both timing dialogs open with their first value selected: typing replaces it (7 gives 7, not
// 10007).
void TestDialogs::timingDialogsSelectTheFirstValue() {
    test::ScriptedPrompts prompts;
    LinkSettings settings;
    settings.txTimeout = 1000;
    CTimingDlg link(settings, &prompts);
    // The adjusting dialog opens with 1000 as its first value, like the link dialog's send
    // timeout.
    CTimingAdjustDlg adjust({QStringLiteral("1000"), QStringLiteral("20"), false}, TimingBounds{},
                            &prompts);
    const QList<std::pair<QDialog*, QLineEdit*>> dialogs = {
        {&link, FindControl<QLineEdit>(&link, ids::IDC_TX_TIMEOUT)},
        {&adjust, FindControl<QLineEdit>(&adjust, ids::IDC_TUNING_PC)}};
    for (const auto& [dialog, first] : dialogs) {
        QVERIFY(first != nullptr);
        dialog->show();
        // Waits for the window to be exposed before the selection is checked.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The whole first value is selected, so the typed 7 replaces it.
        QCOMPARE(first->selectedText(), QStringLiteral("1000"));
        QTest::keyClicks(first, QStringLiteral("7"));
        QCOMPARE(first->text(), QStringLiteral("7"));
    }
}

// A desktop whose style puts icons on dialog buttons (as GNOME's does) leaves the message boxes'
// buttons plain, as the program's own dialogs are.
void TestDialogs::messageBoxButtonsWithoutIcons() {
    // A style that reports icons on dialog buttons for every widget and answers every other hint
    // as the base style does.
    class IconButtonsStyle : public QProxyStyle {
    public:
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returnData) const override {
            if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
                return 1;
            }
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    };
    auto* style = new IconButtonsStyle;  // the application takes it over
    QApplication::setStyle(style);
    // A plain button box under this style does carry an icon, so the plain buttons of the message
    // box below come from its own handling.
    const QDialogButtonBox themed(QDialogButtonBox::Ok);
    QVERIFY(!themed.button(QDialogButtonBox::Ok)->icon().isNull());  // the style does give icons
    // Yes and No plus a details text, which adds the third button.
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(
        nullptr, QMessageBox::Warning, QStringLiteral("パラメータが不一致です。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QStringLiteral("a\nb"));
    const QList<QAbstractButton*> buttons = box->findChildren<QAbstractButton*>();
    QCOMPARE(buttons.size(), 3);  // はい, いいえ and the details
    for (const QAbstractButton* button : buttons) {
        // The button's text names the failing button in the message.
        QVERIFY2(button->icon().isNull(), qPrintable(button->text()));
    }
    // Puts a fixed style back for the test functions that run after this one.
    QApplication::setStyle(QStringLiteral("Fusion"));
}

void TestDialogs::timingBounds_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");  // empty: OK takes it
    // Exactly 60000 is within bounds.
    QTest::newRow("a minute") << ids::IDC_RX_TIMEOUT << QStringLiteral("60000") << QString();
    QTest::newRow("past a minute")
        << ids::IDC_RX_TIMEOUT << QStringLiteral("60001")
        << QStringLiteral("! 受信タイムアウトは0～60000の範囲で入力して下さい。");
    // The enable wait has the same 0 to 60000 bound; 99999 fits its five digits but not the bound.
    QTest::newRow("enable wait past a minute")
        << ids::IDC_ENABLE_WAIT << QStringLiteral("99999")
        << QStringLiteral("! 送信イネーブルウェイトは0～60000の範囲で入力して下さい。");
    // 99, the two-digit maximum of the retry box, is accepted.
    QTest::newRow("99 retries") << ids::IDC_RETRY_MAX << QStringLiteral("99") << QString();
}

void TestDialogs::timingBounds() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    test::ScriptedPrompts prompts;
    // Every field starts at its default, so only the edited box can be out of bounds.
    CTimingDlg dialog(LinkSettings{}, &prompts);
    dialog.show();
    auto* edit = FindControl<QLineEdit>(&dialog, id);
    edit->setText(typed);
    // OK is clicked directly; a refusal raises the warning prompt instead of closing the dialog.
    FindControl<QPushButton>(&dialog, ids::IDOK)->click();
    // A value out of bounds keeps the dialog open, with the focus on it.
    QCOMPARE(prompts.seen, warning.isEmpty() ? QStringList{} : QStringList{warning});
    // result() stays Rejected while the dialog is held open, and becomes Accepted only when OK
    // takes the values.
    QCOMPARE(dialog.result(), warning.isEmpty() ? int{QDialog::Accepted} : int{QDialog::Rejected});
    QCOMPARE(dialog.isVisible(), !warning.isEmpty());
}

void TestDialogs::typeSelection_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("selected");
    // A code in the list is selected as given.
    QTest::newRow("the remembered type") << 120 << false << 120;
    // 330 is not offered, so the selection falls to the first entry, 111.
    QTest::newRow("D(E)42 is not offered: the first entry") << 330 << false << 111;
    // 339 is offered only when full is true; without it, the first entry is selected.
    QTest::newRow("Special only in full-parameter mode") << 339 << false << 111;
    QTest::newRow("Special in full-parameter mode") << 339 << true << 339;
}

void TestDialogs::typeSelection() {
    QFETCH(int, code);
    QFETCH(bool, full);
    QFETCH(int, selected);
    CTypeSelectDlg dialog(code, full);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("アクチュエータタイプ選択"));
    auto* list = FindControl<QComboBox>(&dialog, ids::IDC_TYPE_LIST);
    QVERIFY(list != nullptr);
    QStringList expected;
    // The expected order is fixed and not numeric: 110 follows 112, and 118, 119, 129 and 139 come
    // after 320.
    for (qint32 c : {111, 112, 110, 120, 130, 210, 220, 230, 310, 320, 118, 119, 129, 139}) {
        expected << ActuatorTypeName(c);
    }
    if (full) {
        // Full-parameter mode adds Special as the last entry.
        expected << QStringLiteral("Special");
    }
    QCOMPARE(Entries(list), expected);
    QCOMPARE(dialog.SelectedCode(), selected);
}

void TestDialogs::detectionWindow() {
    CSeekDlg seek;
    QCOMPARE(seek.windowTitle(), QStringLiteral("コントローラ検出"));
    QCOMPARE(seek.Text(), QStringLiteral("コントローラチェック中...."));
    // sendEvent delivers the progress event at once, and its value 0x0B appears in the text as two
    // upper-case hex digits.
    CMessageEvent progress(UM_SEEK_PROGRESS, 0x0B);
    QCoreApplication::sendEvent(&seek, &progress);
    QCOMPARE(seek.Text(), QStringLiteral("コントローラの自動検出中 : 0B"));
    seek.show();
    auto* cancel = FindControl<QPushButton>(&seek, ids::IDCANCEL);
    QCOMPARE(cancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    QVERIFY(!seek.CancelRequested());
    // Clicking cancel records the request, and neither the click nor Escape closes the window.
    cancel->click();
    // The request is recorded; the window stays.
    QVERIFY(seek.CancelRequested());
    QVERIFY(seek.isVisible());
    QTest::keyClick(&seek, Qt::Key_Escape);
    QVERIFY(seek.isVisible());
}

void TestDialogs::progressWindow() {
    QWidget owner;
    // The owner has a known frame, so the centring can be measured.
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    CProgressDlg progress(&owner);
    progress.SetText(QStringLiteral("読出し中...."));
    progress.SetRange(100);
    // ShowOver shows the window frameless and centred on the owner; the checks below allow 1 pixel
    // for rounding.
    progress.ShowOver(&owner);
    QVERIFY(progress.isVisible());
    QVERIFY(progress.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(FindControl<QLabel>(&progress, ids::IDC_PROGRESS_TEXT)->text(),
             QStringLiteral("読出し中...."));
    QVERIFY(FindControl<QProgressBar>(&progress, ids::IDC_PROGRESS_BAR) != nullptr);
    const QPoint centre = progress.frameGeometry().center();
    QVERIFY(qAbs(centre.x() - owner.frameGeometry().center().x()) <= 1);
    QVERIFY(qAbs(centre.y() - owner.frameGeometry().center().y()) <= 1);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
