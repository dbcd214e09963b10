// Document commands: new, show, export, import, diff.
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <array>

#include "commands.h"
#include "data/actuatortype.h"
#include "data/docdiff.h"
#include "data/docjson.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "data/pointdata.h"
#include "difflist.h"

namespace krncli {
namespace {

// The actuator type that new writes when no --type is given; unlike a --type code, it is not
// checked against the known types.
constexpr qint32 kDefaultActuatorCode = 111;

// Reports a command's usage through Fail with kExitBadInput, e.g. Usage("new", kNewUsage) gives
// "usage: krnt20ctl new [--type CODE] OUT.krd".
int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

// Joins the codes of all actuator types, in the order ActuatorTypes lists them, for the message
// that refuses an unknown --type.
QString KnownTypes() {
    QStringList codes;
    for (const krn::ActuatorType& t : krn::ActuatorTypes()) {
        codes << QString::number(t.code);
    }
    return codes.join(QStringLiteral(", "));
}

// Each usage string serves both its command's refusal message and the command table at the end, so
// the help and the refusal always match.
constexpr char kNewUsage[] = "[--type CODE] OUT.krd";
constexpr char kShowUsage[] = "[--full] FILE.krd";
constexpr char kExportUsage[] = "FILE.krd";
constexpr char kImportUsage[] = "FILE.json OUT.krd";
constexpr char kDiffUsage[] = "[--json] A.krd B.krd";

int RunNew(const GlobalOptions&, const QStringList& argsIn) {
    QStringList args = argsIn;
    qint32 code = kDefaultActuatorCode;
    // --type is recognised only as the first argument; anywhere else it makes the count or the
    // "--" check below fail.
    if (!args.isEmpty() && args.front() == QLatin1String("--type")) {
        args.removeFirst();
        if (args.isEmpty()) {
            return Usage("new", kNewUsage);
        }
        bool ok = false;
        const QString text = args.takeFirst();
        // Base 10 only, so text such as "0x6F" fails; a number that parses but for which
        // ActuatorTypeName gives an empty name is refused in the same way.
        code = text.toInt(&ok, 10);
        if (!ok || krn::ActuatorTypeName(code).isEmpty()) {
            return Fail(kExitBadInput, QStringLiteral("unknown actuator type %1 (known types: %2)")
                                           .arg(text, KnownTypes()));
        }
    }
    // Exactly one output path must remain, and it may not start with "--", so a misspelt option is
    // not taken as a file name.
    if (args.size() != 1 || args.front().startsWith(QLatin1String("--"))) {
        return Usage("new", kNewUsage);
    }
    if (!SettingIniUsable()) {
        return kExitBadInput;
    }
    krn::CKrnT20Doc doc;
    // The document is built for the chosen type in memory and reaches the file only through
    // OnSaveDocument, whose error and detail go to FailDocument.
    doc.OnNewDocument(code);
    QString error, detail;
    if (!doc.OnSaveDocument(args.front(), &error, &detail)) {
        return FailDocument(error, detail);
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
    QString error, detail;
    if (!doc.OnOpenDocument(args.front(), &error, &detail)) {
        return FailDocument(error, detail);
    }
    // The limits depend on the actuator code read from the file, so they must be loaded after
    // opening and before the rows that show ranges are built.
    doc.LoadLimits(doc.params[krn::ACTUATOR_CODE]);
    QString out;
    for (const krn::ParamListRow& r :
         krn::ParamListRows(doc.params, doc.limits, full || krn::IsFullParameterMode())) {
        out += TsvRow({r.group, r.label, r.value, r.range});
    }
    // A blank line separates the parameter table from the point table.
    out += u'\n';
    QStringList captions;
    for (int column = 0; column < krn::kPointListColumns; ++column) {
        captions << krn::PointColumnCaption(column);
    }
    out += TsvRow(captions);
    // One row per point, kPointCount in all, printed as eight tab-separated cells under the
    // captions.
    for (int i = 0; i < krn::kPointCount; ++i) {
        const auto c = krn::PointListRow(i, doc.points[static_cast<size_t>(i)]);
        out += TsvRow({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    }
    Print(out);
    return kExitOk;
}

// Unlike new and show, export does not call SettingIniUsable; the document's JSON goes to stdout.
int RunExport(const GlobalOptions&, const QStringList& args) {
    if (args.size() != 1) {
        return Usage("export", kExportUsage);
    }
    krn::CKrnT20Doc doc;
    QString error, detail;
    if (!doc.OnOpenDocument(args.front(), &error, &detail)) {
        return FailDocument(error, detail);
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
    // The whole JSON file is read, with kMaxDocumentFileBytes as the limit; read and parse
    // failures exit with kExitBadInput, while save failures go through FailDocument.
    if (!krn::ReadFileBytes(args[0], krn::kMaxDocumentFileBytes, &json, &error)) {
        return Fail(kExitBadInput, error);
    }
    krn::CKrnT20Doc doc;
    if (!krn::DocumentFromJson(json, &doc.params, &doc.points, &error)) {
        // A parse error is prefixed with the JSON file's path, as "in.json: <error>".
        return Fail(kExitBadInput, QStringLiteral("%1: %2").arg(args[0], error));
    }
    QString detail;
    if (!doc.OnSaveDocument(args[1], &error, &detail)) {
        return FailDocument(error, detail);
    }
    return kExitOk;
}

// The differences between two documents, comments included: one line each (what, the value in A,
// the value in B), or with --json one object:
//   {"format": "krnt20-diff", "a": A, "b": B, "equal": false, "differences": [...]}
// Exit 0 when the documents are equal, 1 when they differ, 2 when one cannot be read.
int RunDiff(const GlobalOptions&, const QStringList& argsIn) {
    QStringList args = argsIn;
    // --json may stand anywhere and more than once; removeAll drops every copy before the two
    // paths are counted.
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--"))) {
        return Usage("diff", kDiffUsage);
    }
    krn::CKrnT20Doc a;
    krn::CKrnT20Doc b;
    QString error, detail;
    // B is opened only after A has opened; the error of whichever one failed is reported, and
    // nothing is compared.
    if (!a.OnOpenDocument(args[0], &error, &detail) ||
        !b.OnOpenDocument(args[1], &error, &detail)) {
        return FailDocument(error, detail);
    }
    krn::DocDifferences differences = krn::ParamDifferences(a.params, b.params);
    const krn::DocDifferences points = krn::PointDifferences(a.points, b.points, true);
    // Point differences follow the parameter differences, so parameters are always listed first.
    differences.insert(differences.end(), points.begin(), points.end());
    if (json) {
        const QJsonObject report{
            {QStringLiteral("format"), QStringLiteral("krnt20-diff")},
            {QStringLiteral("a"), args[0]},
            {QStringLiteral("b"), args[1]},
            {QStringLiteral("equal"), differences.empty()},
            {QStringLiteral("differences"),
             DifferencesJson(differences, QStringLiteral("a"), QStringLiteral("b"))}};
        PrintJson(report);
    } else {
        Print(DifferenceLines(differences));
    }
    return differences.empty() ? kExitOk : kExitMismatch;
}

// clang-format off
const Command kCommands[] = {
    {"new", kNewUsage, RunNew},
    {"show", kShowUsage, RunShow},
    {"export", kExportUsage, RunExport},
    {"import", kImportUsage, RunImport},
    {"diff", kDiffUsage, RunDiff},
};
// clang-format on

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const Command> DocumentCommands() {
    return kCommands;
}

}  // namespace krncli
