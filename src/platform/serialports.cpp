#include "platform/serialports.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>

namespace krn::platform {
namespace {

namespace fs = std::filesystem;

// "ttyUSB10" sorts after "ttyUSB9": by kind, then by number.
struct Key {
    int kind;
    long number;
    std::string name;
    bool operator<(const Key& other) const {
        return std::tie(kind, number, name) < std::tie(other.kind, other.number, other.name);
    }
};

constexpr const char* kKinds[] = {"ttyUSB", "ttyACM", "ttyS"};

bool KindOf(const std::string& name, Key* key) {
    for (int kind = 0; kind < static_cast<int>(std::size(kKinds)); ++kind) {
        const std::string prefix = kKinds[kind];
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            key->kind = kind;
            key->number = 0;
            std::from_chars(name.data() + prefix.size(), name.data() + name.size(), key->number);
            key->name = name;
            return true;
        }
    }
    return false;
}

// A built-in port node exists for every possible UART; the kernel names the type of the one
// behind it, 0 when there is none.
bool HasUart(const std::string& root, const std::string& name) {
    std::ifstream type(root + "/sys/class/tty/" + name + "/type");
    int value = 0;
    return static_cast<bool>(type >> value) && value != 0;
}

// Whether two paths lead to one node. (std::filesystem::equivalent gives no answer for device
// nodes, which are exactly what is compared here.)
bool SameNode(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string GroupOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    if (const struct group* g = ::getgrgid(st.st_gid)) {
        return g->gr_name;
    }
    return std::to_string(st.st_gid);
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const std::string& root) {
    const fs::path dev = root + "/dev";
    std::map<Key, SerialPortInfo> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        Key key;
        if (!KindOf(name, &key) || (key.kind == 2 && !HasUart(root, name))) {
            continue;
        }
        SerialPortInfo info;
        info.path = entry.path().string();
        info.accessible = ::access(info.path.c_str(), R_OK | W_OK) == 0;
        info.group = GroupOf(info.path);
        found.emplace(key, std::move(info));
    }
    // The adapters' own names: links to the nodes above.
    for (const fs::directory_entry& link : fs::directory_iterator(dev / "serial" / "by-id", ec)) {
        const std::string name = link.path().string();
        for (auto& [key, info] : found) {
            if (info.byIdPath.empty() && SameNode(name, info.path)) {
                info.byIdPath = name;
            }
        }
    }
    std::vector<SerialPortInfo> out;
    out.reserve(found.size());
    for (auto& [key, info] : found) {
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace krn::platform
