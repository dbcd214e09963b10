// Arbitrary bytes as a block of either private clipboard format. Neither decoder may crash, read
// past the block or hang; what decodes must encode and decode back to the same records.
#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/clipblock.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_clipboard: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto params = krn::DecodeParamClipboard(block)) {
        const QByteArray again = krn::EncodeParamClipboard(*params);
        const auto back = krn::DecodeParamClipboard(again);
        if (!back || !(*back == *params)) {
            Broken("a decoded parameter block does not encode back to the same record");
        }
    }
    if (const auto points = krn::DecodePointClipboard(block)) {
        if (points->empty() || points->size() > static_cast<std::size_t>(krn::kPointCount)) {
            Broken("a point block decoded to an impossible count");
        }
        const QByteArray again = krn::EncodePointClipboard(*points);
        const auto back = krn::DecodePointClipboard(again);
        if (!back || *back != *points) {
            Broken("decoded points do not encode back to the same records");
        }
    }
    return 0;
}
