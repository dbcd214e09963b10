// The document: one parameter record and the 31-point table of one controller, a one-step undo copy
// of both, the limits of its actuator type, and its .krd file. It has no windows: views connect to
// updated() and redraw everything, and to modifiedChanged() for the modified mark.
//
// The document reaches its controller through the main window (IFrameLink) and asks the user
// through IPrompts; both are attached after construction. Every transfer borrows the link the same
// way: polling off, the link opened if it was closed, the progress window, a clear message, the
// requests (the first failure is posted as a communication error and ends the transfer), then the
// progress window closed, the link closed again if it was borrowed, polling on.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <utility>

#include "data/docdiff.h"
#include "data/paramdata.h"
#include "data/paramlimits.h"
#include "data/pointdata.h"
#include "data/snapshotkeep.h"

namespace krn {

class IFrameLink;
class IPrompts;

class CKrnT20Doc : public QObject {
    Q_OBJECT

public:
    // The connection result of the start-up choice that found a controller: a new document made
    // with it reads the controller's parameters and points.
    static constexpr int kControllerFound = 256;
    // What ReadPointBlocks and WritePointBlocks return when the controller answered but did not
    // carry out the command (command error, or resend requests until the resends ran out). It is
    // not a link error and is not posted as one.
    static constexpr int kCommandRefused = -9;

    // The six transfers of the tool dialog bar.
    enum class Transfer { ParamRead, ParamVerify, ParamWrite, PointRead, PointVerify, PointWrite };
    // How a transfer command ended.
    enum class TransferOutcome {
        Declined,  // No to the question: nothing was sent
        Done,      // read or write succeeded
        Match,     // verify: the controller holds what the document holds
        Mismatch,  // verify: it does not
        Failed,    // a request failed
    };

    explicit CKrnT20Doc(QObject* parent = nullptr);

    // The main window and the message boxes of every transfer. Either may be null in pure data use;
    // a transfer without a frame fails at once and sends nothing, one without prompts shows no box.
    void AttachFrame(IFrameLink* frame, IPrompts* prompts);
    IFrameLink* Frame() const { return frame_; }
    IPrompts* Prompts() const { return prompts_; }

    // A new document of actuator type `actuatorCode`: every record fresh, the parameters from
    // setting.ini, not modified, no undo, titled KRN1, KRN2, ... With connectResult ==
    // kControllerFound (and a frame attached) it then reads the controller's parameters and points,
    // each failure with its warning; a successful read leaves the document modified with undo
    // available. Always succeeds (returns true).
    bool OnNewDocument(qint32 actuatorCode, int connectResult = 0);

    // Loads a .krd file. On failure the document is left exactly as it was, `error` is the reason
    // in one Japanese sentence for the user, and `detail` (when given) one English line naming the
    // file and what is wrong where. On success the undo copy is fresh and unavailable, the
    // document is not modified and takes the file's name as its title.
    bool OnOpenDocument(const QString& path, QString* error, QString* detail = nullptr);

    // Saves to `path` through a temporary file, so a failed save leaves any old file intact. On
    // success the document is no longer modified and takes the path; on failure it stays as it
    // was (modified, with its old path). The reasons of a failure are given as by OnOpenDocument;
    // a file that cannot be written has the system's reason after
    // "ファイルに書き込めませんでした。".
    bool OnSaveDocument(const QString& path, QString* error, QString* detail = nullptr);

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

    // ---- Transfers with the controller at the frame's bus address ----
    // Each returns 1 on success and 0 when a request failed (or no frame is attached); verifies
    // set *match (when not null) only on success. A failed read leaves the document untouched; a
    // successful read takes an undo snapshot first. Writes never change the document. A verify
    // also gives what differs (when `differences` is not null), empty exactly on a match.
    int ReadParameters();
    int VerifyParameters(bool* match, DocDifferences* differences = nullptr);
    int WriteParameters();
    // Points not returned by the controller become empty points, and every comment is emptied.
    int ReadPoints();
    int VerifyPoints(bool* match, DocDifferences* differences = nullptr);
    int WritePoints();
    // One parameter word (0..31), as the timing adjustment sends and checks it.
    int WriteParameterWord(int number, qint32 value);
    int VerifyParameterWord(int number, qint32 value, bool* match);
    // The bar's "調整": sets the program's enable wait and the controller's timing value
    // (parameter 21) together. The controller's value is written and read back; the document
    // takes it only when it came back as written, and the enable wait returns to its old value
    // whenever it did not. Returns 1 when the values were set.
    int AdjustTiming();
    // The point blocks from points 1, 16 and 31: received records are stored into `records` by the
    // number they carry (comments untouched); a reply without records ends the read. Return 0, the
    // first link error code or kCommandRefused. No progress window, no posted error: the callers
    // own those.
    int ReadPointBlocks(PointTable& records);
    // `confirmed`, when not null, receives how many points (from point 1) the controller has
    // acknowledged when the write ends, whether it succeeded or not.
    int WritePointBlocks(int* confirmed = nullptr);

    // What the last failed parameter or point write has left in the controller, in the user's
    // words, when a write that had begun to send failed ("ポイント1～15は書き込まれました。…");
    // empty after a write that succeeded or sent nothing. Taken once: the text is cleared.
    QString TakeFailedWriteNote() { return std::exchange(failedWriteNote_, QString()); }

    // ---- Tool dialog bar commands ----
    // The question with the bus address, the transfer, the result box, the unwritten flag of the
    // frame cleared after a successful read or write, and finally a clear message. A verify's
    // mismatch box carries the list of differences as its details; `differences`, when not null,
    // receives that list (empty after anything but a mismatch).
    void OnParamRead() { RunTransferCommand(Transfer::ParamRead); }
    void OnParamVerify() { RunTransferCommand(Transfer::ParamVerify); }
    void OnParamWrite() { RunTransferCommand(Transfer::ParamWrite); }
    // Before a parameter write: when the program holds the line driver for longer than the
    // parameters' COMMTIMING lets the controller wait, the timing adjustment's question; true to
    // go on (also without prompts).
    bool ConfirmControllerTiming();
    void OnPointRead() { RunTransferCommand(Transfer::PointRead); }
    void OnPointVerify() { RunTransferCommand(Transfer::PointVerify); }
    void OnPointWrite() { RunTransferCommand(Transfer::PointWrite); }
    TransferOutcome RunTransferCommand(Transfer transfer, DocDifferences* differences = nullptr);

    // ---- Snapshots before writes (see snapshotkeep.h) ----
    // Every write first keeps what it replaces through the frame's keeper. A write that keeps
    // nothing because the read before it failed and the user said no, or because the snapshot
    // could not be stored, sends nothing and returns 0; LastKeep() then says why, and the tool
    // bar's command shows its failure with that reason (or nothing after the user's No).
    // KeepBeforeWrites keeps one snapshot of `kind` for the next writes of the named halves (a
    // write of both, a restore, a revert), which then keep none of their own; it borrows the link
    // as a transfer does and returns false when those writes must not be made.
    bool KeepBeforeWrites(WriteKind kind, bool parameters, bool points);
    void ForgetKeptWrites() { keptHalves_ = 0; }
    const KeepOutcome& LastKeep() const { return lastKeep_; }

    // Warns about parameters and points edited but not yet written (the frame's unwritten flags),
    // one warning box for each; blocks nothing. Called before the operation dialogs open.
    void WarnUnwrittenEdits();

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
    void BeginTransfer(const QString& progressText);
    void EndTransfer();
    void ReadFromController();  // the start-up read of a new document
    int TransferRequest(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                        std::uint8_t* reply, int replyDataLength);
    // Within a write's transfer: true when it may go on (see LastKeep).
    bool KeepForWrite(const WriteIntent& intent);

    IFrameLink* frame_ = nullptr;
    IPrompts* prompts_ = nullptr;
    bool linkWasOpen_ = false;    // whether the running transfer found the link open
    int lastTransferResult_ = 0;  // of the last request: 0, a link error or kCommandRefused
    QString linkFailure_;         // why the last transfer had no link, when it had none
    int keptHalves_ = 0;          // halves whose next write is already kept: 1 parameters, 2 points
    KeepOutcome lastKeep_;        // of the last write
    QString failedWriteNote_;     // see TakeFailedWriteNote

    bool modified_ = false;
    QString title_;
    QString pathName_;
    QString settingIniPath_;
};

}  // namespace krn
