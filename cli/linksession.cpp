/*
 * Builds one run's CCommLink from the saved LinkSettings, with each given global option laid over
 * them; port, baud and the trace observer go to the link directly. Open reports a failure through
 * FailLink; LinkFailure words a result code.
 */
#include "linksession.h"

#include "link/linksettings.h"

namespace krncli {

LinkSession::LinkSession(const GlobalOptions& options, krn::IMessageSink* sink) : link_(sink) {
    krn::LinkSettings s = krn::LinkSettings::Load();
    if (options.address) {
        s.address = *options.address;
    }
    if (options.rxTimeoutMs) {
        s.rxTimeout = *options.rxTimeoutMs;
    }
    if (options.retries) {
        s.retryMax = *options.retries;
    }
    link_.SetSettings(s);
    if (options.port) {
        link_.SetPortName(*options.port);
    }
    if (options.baud) {
        link_.SetBaudRate(*options.baud);
    }
    link_.SetFrameObserver(options.trace);
}

// The link is closed while the trace observer is still set, and only then detached.
LinkSession::~LinkSession() {
    link_.CloseLink();
    link_.SetFrameObserver(nullptr);
}

bool LinkSession::Open(bool polling) {
    link_.SetPolling(polling);
    if (link_.OpenLink()) {
        return true;
    }
    // No result code comes with an open failure, so FailLink gets nullopt; a reason, when the link
    // has one, goes on a second line.
    QString text = QStringLiteral("通信ポート %1 が開けません。").arg(link_.PortName());
    const QString reason = link_.LastOpenFailureText();
    if (!reason.isEmpty()) {
        text += QLatin1Char('\n') + reason;
    }
    FailLink(std::nullopt, text);
    return false;
}

int LinkFailure(const krn::CCommLink& link, int code) {
    return FailLink(code, QStringLiteral("%1 (%2)").arg(link.ResultText(code)).arg(code));
}

}  // namespace krncli
