// The print command: the two printed pages of a document, written to a PDF file.
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "commands.h"
#include "data/krdfile.h"
#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "print/paramprint.h"

namespace krncli {
namespace {

constexpr char kPrintUsage[] = "[--full] FILE.krd OUT.pdf";

int RunPrint(const GlobalOptions&, const QStringList& argsIn) {
    QStringList args = argsIn;
    bool full = false;
    if (!args.isEmpty() && args.front() == QLatin1String("--full")) {
        args.removeFirst();
        full = true;
    }
    if (args.size() != 2) {
        return Fail(kExitBadInput,
                    QStringLiteral("usage: krnt20ctl print %1").arg(QLatin1String(kPrintUsage)));
    }
    if (!SettingIniUsable()) {
        return kExitBadInput;
    }
    krn::CKrnT20Doc doc;
    QString error, detail;
    if (!doc.OnOpenDocument(QFileInfo(args[0]).absoluteFilePath(), &error, &detail)) {
        return FailDocument(error, detail);
    }
    doc.LoadLimits(doc.params[krn::ACTUATOR_CODE]);

    // The program prints "ＭＳ Ｐゴシック" in the metric-compatible IPA face.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    // The pages are made in memory and written in one safe step, so that a failed write leaves
    // an older file of that name as it was.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("krnt20ctl"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return Fail(kExitBadInput, QStringLiteral("%1: cannot be written").arg(args[1]));
    }
    krn::PrintContent content;
    content.params = &doc.params;
    content.points = &doc.points;
    content.limits = doc.limits;
    content.fullMode = full || krn::IsFullParameterMode();
    content.pathName = doc.GetPathName();
    content.printedAt = QDateTime::currentDateTime();
    krn::PrintPages(&painter, &writer, 1, krn::kPrintPageCount,
                    [&]() -> std::optional<krn::PrintContent> { return content; });
    if (!painter.end()) {
        return Fail(kExitBadInput, QStringLiteral("%1: cannot be written").arg(args[1]));
    }
    QString reason;
    if (!krn::WriteFileBytes(args[1], pdf, &error, nullptr, &reason)) {
        return FailDocument(krn::FileFailureText(krn::FileFailure::kCannotWrite) + reason, error);
    }
    return kExitOk;
}

const Command kCommands[] = {
    {"print", kPrintUsage, RunPrint},
};

}  // namespace

std::span<const Command> PrintCommands() {
    return kCommands;
}

}  // namespace krncli
