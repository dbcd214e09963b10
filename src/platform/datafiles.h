// Where the program finds its read-only files: setting.ini, the help file and the manuals.
// The folder of the executable comes first, so that a build folder and a flat install (everything
// in one folder) keep working; then the installed data folder, <prefix>/share/krnt20, found from
// the executable's own folder so that any install prefix works.
#pragma once

#include <QString>
#include <QStringList>

namespace krn {

// The folders searched, in order, for a program in `programDir`: the folder itself, then the
// installed data folder relative to it (normalised; given once when both are the same).
QStringList DataFolders(const QString& programDir);
QStringList DataFolders();  // of the running executable

// The first of the data folders that holds the file `name`; when none does, the path beside the
// program (which names the file where the user would put it).
QString DataFilePath(const QString& programDir, const QString& name);
QString DataFilePath(const QString& name);  // of the running executable

// setting.ini as the running program finds it.
QString SettingIniPath();

}  // namespace krn
