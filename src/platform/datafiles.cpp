/*
 * Resolves the program's read-only data files by searching folders derived from a program folder.
 * The program folder itself comes first, then the folder kDataDirFromProgramDir names relative to
 * it. The overloads without a folder use the running executable's.
 */
#include "platform/datafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "krnconfig.h"

namespace krn {

QStringList DataFolders(const QString& programDir) {
    const QString beside = QDir::cleanPath(programDir);
    const QString installed =
        QDir::cleanPath(beside + QLatin1Char('/') + QString::fromUtf8(kDataDirFromProgramDir));
    QStringList folders{beside};
    // Both paths are cleaned first, so a relative data folder that resolves back to the program
    // folder compares equal and is listed once.
    if (installed != beside) {
        folders << installed;
    }
    return folders;
}

QStringList DataFolders() {
    return DataFolders(QCoreApplication::applicationDirPath());
}

QString DataFilePath(const QString& programDir, const QString& name) {
    const QStringList folders = DataFolders(programDir);
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    // No folder holds the file; the list always has the program folder first, so this never
    // indexes an empty list.
    return folders.front() + QLatin1Char('/') + name;
}

QString DataFilePath(const QString& name) {
    return DataFilePath(QCoreApplication::applicationDirPath(), name);
}

QString SettingIniPath() {
    return DataFilePath(QStringLiteral("setting.ini"));
}

}  // namespace krn
