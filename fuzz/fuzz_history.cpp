// Arbitrary bytes as the write history's index, line by line. The reader may not crash or hang,
// and never takes a file name that leaves the store's folder; what it reads must write back to a
// line that reads as the same entry.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/snapshotstore.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_history: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray index(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : index.split('\n')) {
        const auto entry = krn::SnapshotStore::ParseEntryLine(line);
        if (!entry) {
            continue;
        }
        if (entry->file.contains(u'/') || entry->file.contains(u'\\') ||
            entry->file.startsWith(u'.') || entry->address < 0 || entry->address > 15 ||
            entry->id < 1) {
            Broken("an entry the store must not take was read");
        }
        const QByteArray written = krn::SnapshotStore::EntryLine(*entry);
        const auto again = krn::SnapshotStore::ParseEntryLine(written);
        if (!again || krn::SnapshotStore::EntryLine(*again) != written) {
            Broken("an entry does not write back to the same entry");
        }
    }
    return 0;
}
