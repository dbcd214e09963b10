#include "link/linkstatistics.h"

#include <algorithm>
#include <cmath>

#include "link/commandcodes.h"

namespace krn {

// Reply times in buckets whose bounds grow by one percent: 0 µs, then [1.01^(i-1), 1.01^i) µs
// for bucket i, up to about 1000 s.
class CLinkStatistics::TimeHistogram {
public:
    void Add(std::int64_t us) {
        ++count_;
        worst_ = std::max(worst_, us);
        ++buckets_[Bucket(us)];
    }
    long long Count() const { return count_; }
    std::int64_t Worst() const { return worst_; }
    // The middle value (the lower one of the two middle values for an even count).
    std::int64_t Median() const {
        const long long rank = (count_ + 1) / 2;
        long long seen = 0;
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            seen += buckets_[i];
            if (seen >= rank) {
                if (i == 0) {
                    return 0;
                }
                // The middle of the bucket (geometrically), never above the worst time seen.
                const auto middle = static_cast<std::int64_t>(
                    std::llround(std::exp((static_cast<double>(i) - 0.5) * kLogStep)));
                return std::min(worst_, middle);
            }
        }
        return worst_;
    }

private:
    static constexpr double kLogStep = 0.00995033085316808;  // ln(1.01)
    static constexpr std::size_t kBuckets = 2100;            // 1.01^2099 µs > 1000 s

    static std::size_t Bucket(std::int64_t us) {
        if (us <= 0) {
            return 0;
        }
        const auto i = static_cast<std::size_t>(std::log(static_cast<double>(us)) / kLogStep) + 1;
        return std::min(i, kBuckets - 1);
    }

    std::array<std::uint32_t, kBuckets> buckets_{};
    long long count_ = 0;
    std::int64_t worst_ = 0;
};

CLinkStatistics::CLinkStatistics() = default;
CLinkStatistics::~CLinkStatistics() = default;

void CLinkStatistics::Add(const FrameEvent& e) {
    ++counts_.frames;
    if (e.direction == FrameDirection::Sent) {
        if (e.alarmQuery) {
            ++counts_.alarmQueries;
        } else if (e.attempt > 1) {
            ++counts_.retries;
        } else if (e.resend == 0) {
            ++counts_.requests;
            counts_.polls += e.poll ? 1 : 0;
        }
        return;
    }
    if (e.stale) {
        return;  // a late frame, discarded: neither a reply nor a failure of this request
    }
    switch (e.result) {
        case kLinkOk: {
            if (e.length >= 3 && (e.bytes[2] & STATUS_RESEND) != 0) {
                ++counts_.resendRequests;
            }
            std::unique_ptr<TimeHistogram>& times = times_[e.address];
            if (!times) {
                times = std::make_unique<TimeHistogram>();
            }
            times->Add(e.elapsedUs);
            break;
        }
        case kLinkReceiveTimeout:
            ++counts_.timeouts;
            break;
        case kLinkChecksumError:
            ++counts_.checksumErrors;
            break;
        case kLinkLengthError:
            ++counts_.lengthErrors;
            break;
        default:
            ++counts_.sendErrors;
            break;
    }
}

void CLinkStatistics::Clear() {
    counts_ = {};
    for (auto& times : times_) {
        times.reset();
    }
}

std::vector<CLinkStatistics::ReplyTimes> CLinkStatistics::ReplyTimesByAddress() const {
    std::vector<ReplyTimes> out;
    for (int address = 0; address < kAddresses; ++address) {
        if (const auto& times = times_[static_cast<std::size_t>(address)]) {
            out.push_back({address, times->Count(), times->Median(), times->Worst()});
        }
    }
    return out;
}

}  // namespace krn
