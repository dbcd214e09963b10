// The link of one krnt20ctl run: the per-user link settings with the global options on top (for
// this run only, nothing is saved), opened on request and closed when the session ends.
#pragma once

#include "commands.h"
#include "link/commlink.h"

namespace krncli {

class LinkSession {
public:
    LinkSession(const GlobalOptions& options, krn::IMessageSink* sink);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Opens the link with polling as given; on failure prints why and returns false.
    bool Open(bool polling = false);
    krn::CCommLink& Link() { return link_; }

private:
    krn::CCommLink link_;
};

// A link error as the status bar words it (a lost device with the port's name), with its code;
// returns kExitLinkError.
int LinkFailure(const krn::CCommLink& link, int code);

}  // namespace krncli
