// A main window as the document windows see it: its state is set by the test, and what the
// windows ask of it is recorded.
#pragma once

#include <QFile>
#include <QFont>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/childfrm.h"
#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "views/childhost.h"

namespace krn::test {

class FakeHost : public IChildHost {
public:
    int DetectedState() const override { return detectedState; }
    bool IsLinkOpen() const override { return linkOpen; }
    bool IsMonitorOpen() const override { return monitorOpen; }
    int GetAddress() const override { return address; }
    void SetAddress(int value) override {
        ++setAddressCalls;
        address = value;
        for (CChildFrame* frame : frames) {
            frame->SetAddressSelection(value);
        }
    }
    bool IsCreatingDocument() const override { return creatingDocument; }
    bool HasCommand(int id) const override { return !missingCommands.contains(id); }
    void OnBarCommand(CChildFrame* frame, int id) override { commands.emplace_back(frame, id); }
    IPrompts* Prompts() const override { return prompts; }
    void SetParamsUnwritten(bool on) override { paramsUnwritten = on; }
    void SetPointsUnwritten(bool on) override { pointsUnwritten = on; }

    int detectedState = 0;
    bool linkOpen = false;
    bool monitorOpen = false;
    int address = 0;
    bool creatingDocument = false;
    std::set<int> missingCommands;
    IPrompts* prompts = nullptr;
    bool paramsUnwritten = false;
    bool pointsUnwritten = false;

    int setAddressCalls = 0;
    std::vector<std::pair<CChildFrame*, int>> commands;
    std::vector<CChildFrame*> frames;
};

// Message boxes of the windows' editors: every text is recorded with its kind ("! " warning,
// "i " information, "? " question); questions are answered Yes.
class RecordingPrompts : public IPrompts {
public:
    bool Question(const QString& text) override {
        seen << QStringLiteral("? ") + text;
        return true;
    }
    bool WarningQuestion(const QString& text) override {
        seen << QStringLiteral("!? ") + text;
        return true;
    }
    void Information(const QString& text) override { seen << QStringLiteral("i ") + text; }
    void Warning(const QString& text) override { seen << QStringLiteral("! ") + text; }

    QStringList seen;
};

// The application shows "ＭＳ Ｐゴシック" in the metric-compatible IPA face; so do the tests.
inline void UseDialogFonts() {
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
}

// A setting.ini for the tests' documents: the A20 (code 110) and the D(E)20 (code 310) with
// different stroke and acceleration limits.
inline QString WriteSettingIni(const QTemporaryDir& dir) {
    static const QByteArray kIni =
        "[A20]\n"
        "SOFTLIMIT_PLUS_INIT=95\nSTROKE_INIT=950\nPROGRAM_MAXSPEED_INIT=100\n"
        "ACCELERATION_INIT=100\nSTROKE_MIN=0\nSTROKE_MAX=950\n"
        "ACCELERATION_MIN=100\nACCELERATION_MAX=100\n"
        "[D(E)20]\n"
        "STROKE_MIN=0\nSTROKE_MAX=1000\nACCELERATION_MIN=10\nACCELERATION_MAX=100\n";
    const QString path = dir.filePath(QStringLiteral("setting.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kIni) != kIni.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// The per-user value "Edit" (full-parameter mode with "KWTZNBEQ"); a null value removes it.
inline void SetEditValue(const QVariant& value) {
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("KrnT20"));
    if (value.isNull()) {
        settings.remove(QStringLiteral("Edit"));
    } else {
        settings.setValue(QStringLiteral("Edit"), value);
    }
}

// A new document of one actuator type from the tests' setting.ini, with a fake main window for its
// windows, made afresh for each test function; "Edit" is removed before and after.
class DocumentFixture {
public:
    void InitTestCase() {
        UseDialogFonts();
        QVERIFY(dir.isValid());
    }
    void Init(qint32 actuatorCode) {
        SetEditValue({});
        host = FakeHost{};
        doc = std::make_unique<CKrnT20Doc>();
        doc->SetSettingIniPath(WriteSettingIni(dir));
        doc->OnNewDocument(actuatorCode);
    }
    void Cleanup() {
        doc.reset();
        SetEditValue({});
    }

    QTemporaryDir dir;
    FakeHost host;
    std::unique_ptr<CKrnT20Doc> doc;
};

}  // namespace krn::test
