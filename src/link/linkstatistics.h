// CLinkStatistics: counts what went over the bus, from the link's frames: commands, retries,
// resend requests, timeouts, bad replies and alarm queries, and the reply time per bus address
// (median and worst). Its memory does not grow with the number of frames: reply times are kept
// in buckets one percent wide, so the median is exact to within one percent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/frameobserver.h"

namespace krn {

class CLinkStatistics {
public:
    static constexpr int kAddresses = 256;  // any address byte a request may carry

    struct Counts {
        long long requests = 0;        // commands executed, each once however often it was sent
        long long polls = 0;           // of those, the idle polling's
        long long retries = 0;         // request frames sent again after a failed try
        long long resendRequests = 0;  // replies whose status asked for the request again
        long long timeouts = 0;        // no reply, or a reply that stopped arriving
        long long checksumErrors = 0;  // replies with a wrong checksum or a length byte below 4
        long long lengthErrors = 0;    // replies whose length byte exceeded what was asked for
        long long sendErrors = 0;      // requests that could not be written
        long long alarmQueries = 0;    // alarm code queries the link sent by itself
        long long frames = 0;          // every frame counted, both directions
    };

    struct ReplyTimes {
        int address = 0;
        long long replies = 0;  // complete replies from this address
        std::int64_t medianUs = 0;
        std::int64_t worstUs = 0;
    };

    CLinkStatistics();
    ~CLinkStatistics();
    CLinkStatistics(const CLinkStatistics&) = delete;
    CLinkStatistics& operator=(const CLinkStatistics&) = delete;

    void Add(const FrameEvent& event);
    void Clear();

    const Counts& Totals() const { return counts_; }
    // Every address that answered at least once, in address order.
    std::vector<ReplyTimes> ReplyTimesByAddress() const;

private:
    class TimeHistogram;
    std::array<std::unique_ptr<TimeHistogram>, kAddresses> times_;
    Counts counts_;
};

}  // namespace krn
