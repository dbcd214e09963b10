/*
 * Implements the document's new, open and save operations, its one-step undo copy and its loading
 * of records from the setting file. Open reads and parses into local records, and replaces the
 * document's records only after both steps succeed, so a failure leaves the document as it was.
 * Save builds the bytes first; the path, title and modified mark change only after the file is
 * written. SetModifiedFlag and SetTitle emit their signals only when the value really changes.
 */
#include "data/krnt20doc.h"

#include <QFileInfo>
#include <atomic>

#include "data/actuatortype.h"
#include "data/krdfile.h"
#include "platform/datafiles.h"
#include "platform/privateprofile.h"

namespace krn {
namespace {

// New documents are titled KRN1, KRN2, ... for as long as the program runs.
std::atomic<int> newDocumentCounter{0};

// Hands out the reasons of a failed load or save and returns false.
bool FailWith(FileFailure failure, const QString& englishDetail, QString* error, QString* detail) {
    *error = FileFailureText(failure);
    // The English detail is optional; the user's sentence in `error` is always set.
    if (detail != nullptr) {
        *detail = englishDetail;
    }
    return false;
}

}  // namespace

CKrnT20Doc::CKrnT20Doc(QObject* parent) : QObject(parent), settingIniPath_(SettingIniPath()) {}

bool CKrnT20Doc::OnNewDocument(qint32 actuatorCode, int connectResult) {
    DeleteContents();
    pathName_.clear();
    // Pre-increment, so the first new document is KRN1; the atomic counter is shared by every
    // document of the process.
    SetTitle(QStringLiteral("KRN%1").arg(++newDocumentCounter));
    LoadInitialParameters(actuatorCode);
    // LoadInitialParameters took a snapshot, which marked the document modified and made undo
    // available; a new document has neither, so both are reset here.
    SetModifiedFlag(false);
    undoAvailable = false;
    if (connectResult == kControllerFound && frame_ != nullptr) {
        ReadFromController();
    }
    return true;
}

bool CKrnT20Doc::OnOpenDocument(const QString& path, QString* error, QString* detail) {
    QByteArray bytes;
    CParamData readParams;
    PointTable readPoints;
    QString reason;
    FileFailure failure = FileFailure::kNone;
    if (!ReadFileBytes(path, kMaxDocumentFileBytes, &bytes, &reason, &failure)) {
        return FailWith(failure, reason, error, detail);
    }
    if (!ReadKrd(bytes, &readParams, &readPoints, &reason, &failure)) {
        // The parser's reason does not name the file, so the path is put in front; ReadFileBytes's
        // reason already names it.
        return FailWith(failure, QStringLiteral("%1: %2").arg(path, reason), error, detail);
    }
    // DeleteContents also empties the undo copy and makes undo unavailable, so an opened file
    // cannot be undone back to the previous document.
    DeleteContents();
    params = readParams;
    points = std::move(readPoints);
    pathName_ = path;
    SetTitle(QFileInfo(path).fileName());
    SetModifiedFlag(false);
    UpdateAllViews();
    return true;
}

bool CKrnT20Doc::OnSaveDocument(const QString& path, QString* error, QString* detail) {
    const auto bytes = WriteKrd(params, points);
    if (!bytes) {
        return FailWith(FileFailure::kCommentTooLong,
                        QStringLiteral("%1: a comment is too long to be saved").arg(path), error,
                        detail);
    }
    QString reason, why;
    FileFailure failure = FileFailure::kNone;
    if (!WriteFileBytes(path, *bytes, &reason, &failure, &why)) {
        // FailWith's false is dropped so that the system's reason can be appended to the sentence
        // it put in `error` before returning.
        FailWith(failure, reason, error, detail);
        *error += why;  // "ファイルに書き込めませんでした。" and the system's reason
        return false;
    }
    pathName_ = path;
    SetTitle(QFileInfo(path).fileName());
    SetModifiedFlag(false);
    return true;
}

void CKrnT20Doc::DeleteContents() {
    params = CParamData();
    undoParams = CParamData();
    points = PointTable();
    undoPoints = PointTable();
    undoAvailable = false;
}

void CKrnT20Doc::SaveUndoSnapshot() {
    undoParams.CopyFrom(params);
    for (int i = 0; i < kPointCount; ++i) {
        undoPoints[static_cast<size_t>(i)].CopyFrom(points[static_cast<size_t>(i)]);
    }
    SetModifiedFlag(true);
    undoAvailable = true;
}

void CKrnT20Doc::SwapUndo() {
    std::swap(params, undoParams);
    std::swap(points, undoPoints);
    UpdateAllViews();
}

void CKrnT20Doc::ClearPoints() {
    SaveUndoSnapshot();
    for (CPointData& p : points) {
        p.Clear();
    }
    UpdateAllViews();
}

void CKrnT20Doc::LoadInitialParameters(qint32 code) {
    SaveUndoSnapshot();
    const PrivateProfile profile = PrivateProfile::Load(settingIniPath_);
    params = ReadInitialParameters(profile, code);
    timingBounds = ReadTimingBounds(profile, code);
    UpdateAllViews();
}

void CKrnT20Doc::LoadLimits(qint32 code) {
    limits = ReadLimits(PrivateProfile::Load(settingIniPath_), code);
}

void CKrnT20Doc::SetModifiedFlag(bool modified) {
    if (modified_ == modified) {
        return;
    }
    modified_ = modified;
    Q_EMIT modifiedChanged(modified_);
}

void CKrnT20Doc::SetTitle(const QString& title) {
    if (title_ == title) {
        return;
    }
    title_ = title;
    Q_EMIT titleChanged(title_);
}

}  // namespace krn
