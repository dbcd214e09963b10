// Verify in the program: a controller changed behind the document's back (through the virtual
// controller's control language) gives mismatch boxes that list exactly what differs, and the
// program's own message box carries that list as its details.
#include <QMessageBox>
#include <QPushButton>

#include "app/childfrm.h"
#include "app/dlgbarchild.h"
#include "apptestkit.h"
#include "controlchannel.h"
#include "data/krnt20doc.h"
#include "resources/ids.h"

using namespace krn;
using namespace krn::test;

namespace {

constexpr int kAddress = 1;

void Control(krnsim::VirtualBus& bus, const char* line) {
    const std::string answer = krnsim::RunControlCommand(bus, line);
    QVERIFY2(answer == "ok", answer.c_str());
}

void Click(CMainFrame* frame, int id) {
    auto* button = qobject_cast<QPushButton*>(frame->ActiveChildFrame()->Bar()->Control(id));
    QVERIFY(button != nullptr && button->isEnabled());
    button->click();
}

}  // namespace

class TestVerify : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ClearSavedSettings(); }
    void mismatchListsTheDifferences();
    void boxShowsTheDetails();
};

void TestVerify::mismatchListsTheDifferences() {
    AppFixture f({kAddress});
    Control(*f.bus, "@1 point 3 mode A");
    Control(*f.bus, "@1 point 3 speed 50");
    f.choices.startup = [](int* address) {
        *address = kAddress;
        return StartupChoice::Connect;
    };
    f.app->OnFileNew();
    QCOMPARE(f.app->connectResult, 256);

    // The document agrees with the controller until the controller changes on its own.
    f.prompts.seen.clear();
    Click(f.frame, ids::IDC_BAR_PARAM_VERIFY);
    Click(f.frame, ids::IDC_BAR_POINT_VERIFY);
    QCOMPARE(f.prompts.seen.mid(1, 1),
             QStringList{QStringLiteral("i パラメータは一致しています。")});
    QCOMPARE(f.prompts.seen.last(), QStringLiteral("i ポイントデータは一致しています。"));
    QVERIFY(f.prompts.details.isEmpty());

    Control(*f.bus, "@1 param 3 1400");
    Control(*f.bus, "@1 point 3 speed 77");
    Control(*f.bus, "@1 point 3 zon2 -150");
    f.bus->ClearFrames();
    f.prompts.seen.clear();
    Click(f.frame, ids::IDC_BAR_PARAM_VERIFY);
    Click(f.frame, ids::IDC_BAR_POINT_VERIFY);
    QCOMPARE(
        f.prompts.seen,
        (QStringList{
            QStringLiteral("? アドレス 01 とパラメータ照合を行います。\nよろしいですか？"),
            QStringLiteral("! パラメータが不一致です。"),
            QStringLiteral("? アドレス 01 とポイントデータの照合を行います。\nよろしいですか？"),
            QStringLiteral("! ポイントデータが不一致です。")}));
    QCOMPARE(
        f.prompts.details,
        (QStringList{
            QStringLiteral("ストローク: ドキュメント 145.0 mm / コントローラ 140.0 mm"),
            QStringLiteral("ポイント 03 速度(%): ドキュメント 50 / コントローラ 77\n"
                           "ポイント 03 ZON範囲2(mm): ドキュメント 0.00 / コントローラ -1.50")}));
    // Verify only reads: one parameter request and three point requests, nothing written.
    QList<int> commands;
    for (const krnsim::FrameRecord& frame : f.bus->Frames()) {
        if (!frame.fromController) {
            commands << frame.bytes[2];
        }
    }
    QCOMPARE(commands, (QList<int>{0x51, 0x50, 0x50, 0x50}));
    QCOMPARE(f.app->currentDoc->params[STROKE], 1450);
    QCOMPARE(f.app->currentDoc->points[2].speed, 50u);
}

// The program's own prompts: the mismatch text in the box and the list behind its details button.
void TestVerify::boxShowsTheDetails() {
    QWidget parent;
    CAppPrompts prompts(&parent);
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    WhenShown<QMessageBox> look([&](QMessageBox* box) {
        text = box->text();
        details = box->detailedText();
        icon = box->icon();
        caption = box->windowTitle();
    });
    prompts.WarningWithDetails(QStringLiteral("パラメータが不一致です。"),
                               QStringLiteral("ストローク: ドキュメント 145.0 mm / コントローラ "
                                              "140.0 mm"));
    QVERIFY(look.shown);
    QCOMPARE(text, QStringLiteral("パラメータが不一致です。"));
    QCOMPARE(details, QStringLiteral("ストローク: ドキュメント 145.0 mm / コントローラ 140.0 mm"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(caption, MessageCaption());
}

QTEST_MAIN(TestVerify)
#include "tst_verify.moc"
