// Arbitrary bytes into the .krd loader and the JSON importer. Neither may crash, leak or hang, a
// refusal must say why, and whatever loads must survive a save and a JSON round trip unchanged.
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/docjson.h"
#include "data/krdfile.h"

namespace {

// Aborting makes the fuzzer record the current input as a crash, with the reason printed first.
[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_loader: %s\n", what);
    std::abort();
}

// Compares against fresh records for each trip, so values left from an earlier load cannot hide a
// difference. Loaded, saved as .krd and read back, the records must be equal; exported to JSON and
// imported, they must be equal again.
void CheckRoundTrips(const krn::CParamData& params, const krn::PointTable& points) {
    const auto saved = krn::WriteKrd(params, points);
    if (!saved) {
        Broken("a loaded document cannot be saved");
    }
    krn::CParamData params2;
    krn::PointTable points2;
    QString error;
    if (!krn::ReadKrd(*saved, &params2, &points2, &error) || params2 != params ||
        points2 != points) {
        Broken("a saved document does not load back to the same records");
    }
    krn::CParamData params3;
    krn::PointTable points3;
    if (!krn::DocumentFromJson(krn::DocumentToJson(params, points), &params3, &points3, &error) ||
        params3 != params || points3 != points) {
        Broken("the JSON form of a document does not import back to the same records");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    krn::CParamData params;
    krn::PointTable points;
    QString error;
    if (krn::ReadKrd(bytes, &params, &points, &error)) {
        CheckRoundTrips(params, points);
    } else if (error.isEmpty() || error.contains(QLatin1Char('\n'))) {
        Broken("a refused file must have a one-line reason");
    }

    // Cleared so that a reason left from the .krd attempt cannot pass the JSON check.
    error.clear();
    if (krn::DocumentFromJson(bytes, &params, &points, &error)) {
        CheckRoundTrips(params, points);
    } else if (error.isEmpty()) {
        Broken("refused JSON must have a reason");
    }
    return 0;
}
