// The document: one parameter record and the 31-point table of one controller, a one-step undo copy
// of both, the limits of its actuator type, and its .krd file. It has no windows: views connect to
// updated() and redraw everything, and to modifiedChanged() for the modified mark.
#pragma once

#include <QObject>
#include <QString>

#include "data/paramdata.h"
#include "data/paramlimits.h"
#include "data/pointdata.h"

namespace krn {

class CKrnT20Doc : public QObject {
    Q_OBJECT

public:
    explicit CKrnT20Doc(QObject* parent = nullptr);

    // A new document of actuator type `actuatorCode`: every record fresh, the parameters from
    // setting.ini, not modified, no undo, titled KRN1, KRN2, ... Always succeeds (returns true).
    bool OnNewDocument(qint32 actuatorCode);

    // Loads a .krd file. On failure the document is left exactly as it was and `error` is one line
    // naming the file and what is wrong. On success the undo copy is fresh and unavailable, the
    // document is not modified and takes the file's name as its title.
    bool OnOpenDocument(const QString& path, QString* error);

    // Saves to `path` through a temporary file, so a failed save leaves any old file intact. On
    // success the document is no longer modified and takes the path.
    bool OnSaveDocument(const QString& path, QString* error);

    // Every record back to its constructed state; no undo.
    void DeleteContents();

    // Copies the current records into the undo copy, marks the document modified and makes undo
    // available. Every change of the document calls it first.
    void SaveUndoSnapshot();

    // Exchanges the current records with the undo copy and refreshes the views. Undo stays
    // available and the modified mark is not touched, so a second call redoes.
    void SwapUndo();

    // Snapshot, then every point empty (comments stay), then refresh.
    void ClearPoints();

    // Snapshot, then the parameters of a new document of type `code` from setting.ini, the timing
    // bounds of that type into timingBounds, and refresh.
    void LoadInitialParameters(qint32 code);

    // The limits of type `code` from setting.ini into `limits`; nothing else changes.
    void LoadLimits(qint32 code);

    // Tells every view to redraw.
    void UpdateAllViews() { Q_EMIT updated(); }

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true);

    QString GetTitle() const { return title_; }
    QString GetPathName() const { return pathName_; }

    // setting.ini beside the program unless a caller (a test) names another file.
    QString settingIniPath() const { return settingIniPath_; }
    void SetSettingIniPath(const QString& path) { settingIniPath_ = path; }

    // The records. Views and transfers read and change them directly; every change is preceded by
    // SaveUndoSnapshot and followed by UpdateAllViews.
    CParamData params;
    PointTable points;
    CParamData undoParams;
    PointTable undoPoints;
    bool undoAvailable = false;
    ParamLimits limits;

    // The timing bounds read by the last LoadInitialParameters (the defaults before any). The main
    // frame takes them after each new document; opening files and reading parameters from a
    // controller do not change them.
    TimingBounds timingBounds;

Q_SIGNALS:
    void updated();
    void modifiedChanged(bool modified);
    void titleChanged(const QString& title);

private:
    void SetTitle(const QString& title);

    bool modified_ = false;
    QString title_;
    QString pathName_;
    QString settingIniPath_;
};

}  // namespace krn
