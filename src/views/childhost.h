// What a document window (its tool dialog bar and its two lists) needs from the main window.
// The main window implements it; the window tests use a small fake.
#pragma once

namespace krn {

class CChildFrame;
class IPrompts;

class IChildHost {
public:
    virtual ~IChildHost() = default;

    // 256 after a controller was found, 0 otherwise.
    virtual int DetectedState() const = 0;
    virtual bool IsLinkOpen() const = 0;
    // Whether the I/O monitor exists, shown or hidden: it holds the link open until it is closed.
    virtual bool IsMonitorOpen() const = 0;
    // The bus address 0..15.
    virtual int GetAddress() const = 0;
    // Sets the bus address (not saved) and selects it in the address list of every document
    // window; called when the user picks an entry of a bar's address list.
    virtual void SetAddress(int address) = 0;
    // True while File New creates a document: the lists skip their refills meanwhile.
    virtual bool IsCreatingDocument() const = 0;
    // Whether this build of the program has the command behind a bar button at all. Buttons
    // whose command is missing stay disabled whatever the other rules say.
    virtual bool HasCommand(int id) const = 0;
    // A bar button was pressed in `frame` (the id is the button's resource number).
    virtual void OnBarCommand(CChildFrame* frame, int id) = 0;
    // The message boxes of the windows' own editors.
    virtual IPrompts* Prompts() const = 0;
    // Marks the parameters as edited but not yet written to the controller (or clears the mark).
    virtual void SetParamsUnwritten(bool on) = 0;
    // The same for the points.
    virtual void SetPointsUnwritten(bool on) = 0;
};

}  // namespace krn
