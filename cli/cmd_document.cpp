// Document commands: new, show, export, import.
#include <QStringList>
#include <array>

#include "commands.h"
#include "data/actuatortype.h"
#include "data/docjson.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "data/pointdata.h"

namespace krncli {
namespace {

constexpr qint32 kDefaultActuatorCode = 111;

// Texts of the point list's column captions.
const std::array<QString, krn::kPointListColumns> kPointCaptions = {
    QStringLiteral("ポイント番号"), QStringLiteral("動作モード"), QStringLiteral("移動量(mm)"),
    QStringLiteral("速度(%)"),      QStringLiteral("把持力(%)"),  QStringLiteral("ZON範囲1(mm)"),
    QStringLiteral("ZON範囲2(mm)"), QStringLiteral("コメント")};

// A cell of tab-separated output: a tab or line break inside a comment would split the row.
QString Cell(QString text) {
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

QString Row(std::initializer_list<QString> cells) {
    QStringList out;
    for (const QString& c : cells) {
        out << Cell(c);
    }
    return out.join(u'\t') + u'\n';
}

int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

QString KnownTypes() {
    QStringList codes;
    for (const krn::ActuatorType& t : krn::ActuatorTypes()) {
        codes << QString::number(t.code);
    }
    return codes.join(QStringLiteral(", "));
}

constexpr char kNewUsage[] = "[--type CODE] OUT.krd";
constexpr char kShowUsage[] = "[--full] FILE.krd";
constexpr char kExportUsage[] = "FILE.krd";
constexpr char kImportUsage[] = "FILE.json OUT.krd";

int RunNew(const GlobalOptions&, const QStringList& argsIn) {
    QStringList args = argsIn;
    qint32 code = kDefaultActuatorCode;
    if (!args.isEmpty() && args.front() == QLatin1String("--type")) {
        args.removeFirst();
        if (args.isEmpty()) {
            return Usage("new", kNewUsage);
        }
        bool ok = false;
        const QString text = args.takeFirst();
        code = text.toInt(&ok, 10);
        if (!ok || krn::ActuatorTypeName(code).isEmpty()) {
            return Fail(kExitBadInput, QStringLiteral("unknown actuator type %1 (known types: %2)")
                                           .arg(text, KnownTypes()));
        }
    }
    if (args.size() != 1 || args.front().startsWith(QLatin1String("--"))) {
        return Usage("new", kNewUsage);
    }
    if (!SettingIniUsable()) {
        return kExitBadInput;
    }
    krn::CKrnT20Doc doc;
    doc.OnNewDocument(code);
    QString error;
    if (!doc.OnSaveDocument(args.front(), &error)) {
        return Fail(kExitBadInput, error);
    }
    return kExitOk;
}

int RunShow(const GlobalOptions&, const QStringList& argsIn) {
    QStringList args = argsIn;
    bool full = false;
    if (!args.isEmpty() && args.front() == QLatin1String("--full")) {
        args.removeFirst();
        full = true;
    }
    if (args.size() != 1) {
        return Usage("show", kShowUsage);
    }
    if (!SettingIniUsable()) {
        return kExitBadInput;
    }
    krn::CKrnT20Doc doc;
    QString error;
    if (!doc.OnOpenDocument(args.front(), &error)) {
        return Fail(kExitBadInput, error);
    }
    doc.LoadLimits(doc.params[krn::ACTUATOR_CODE]);
    QString out;
    for (const krn::ParamListRow& r :
         krn::ParamListRows(doc.params, doc.limits, full || krn::IsFullParameterMode())) {
        out += Row({r.group, r.label, r.value, r.range});
    }
    out += u'\n';
    out += Row({kPointCaptions[0], kPointCaptions[1], kPointCaptions[2], kPointCaptions[3],
                kPointCaptions[4], kPointCaptions[5], kPointCaptions[6], kPointCaptions[7]});
    for (int i = 0; i < krn::kPointCount; ++i) {
        const auto c = krn::PointListRow(i, doc.points[static_cast<size_t>(i)]);
        out += Row({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    }
    Print(out);
    return kExitOk;
}

int RunExport(const GlobalOptions&, const QStringList& args) {
    if (args.size() != 1) {
        return Usage("export", kExportUsage);
    }
    krn::CKrnT20Doc doc;
    QString error;
    if (!doc.OnOpenDocument(args.front(), &error)) {
        return Fail(kExitBadInput, error);
    }
    Print(QString::fromUtf8(krn::DocumentToJson(doc.params, doc.points)));
    return kExitOk;
}

int RunImport(const GlobalOptions&, const QStringList& args) {
    if (args.size() != 2) {
        return Usage("import", kImportUsage);
    }
    QByteArray json;
    QString error;
    if (!krn::ReadFileBytes(args[0], krn::kMaxDocumentFileBytes, &json, &error)) {
        return Fail(kExitBadInput, error);
    }
    krn::CKrnT20Doc doc;
    if (!krn::DocumentFromJson(json, &doc.params, &doc.points, &error)) {
        return Fail(kExitBadInput, QStringLiteral("%1: %2").arg(args[0], error));
    }
    if (!doc.OnSaveDocument(args[1], &error)) {
        return Fail(kExitBadInput, error);
    }
    return kExitOk;
}

const Command kCommands[] = {
    {"new", kNewUsage, RunNew},
    {"show", kShowUsage, RunShow},
    {"export", kExportUsage, RunExport},
    {"import", kImportUsage, RunImport},
};

}  // namespace

std::span<const Command> DocumentCommands() {
    return kCommands;
}

}  // namespace krncli
