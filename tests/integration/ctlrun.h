// Runs the krnt20ctl beside the test executable and collects its exit status and what it printed.
// The link and transfer command tests share it.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace krn::test {

struct CtlRun {
    int exitCode = -1;  // -1 when it crashed or did not end within a minute
    QString out;
    QString err;
};

// With `environment` (when not empty) in place of this process's.
inline CtlRun Ctl(const QStringList& args, const QProcessEnvironment& environment = {}) {
    QProcess p;
    if (!environment.isEmpty()) {
        p.setProcessEnvironment(environment);
    }
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/krnt20ctl"), args);
    CtlRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace krn::test
