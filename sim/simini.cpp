/*
 * Reads setting.ini and turns it into a controller's starting parameter block. SettingIni::Load
 * parses section headers and key=value lines into maps keyed by lower-case names, and GetInt reads
 * one integer from them. InitialParamBlock looks up each word's _INIT key in the section named by
 * ActuatorTypeName and stores the value low byte first. DefaultSettingIniPath chooses the file
 * beside the running program or in the installed data folder.
 */
#include "simini.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

#include "krnconfig.h"
#include "virtualbus.h"

namespace krnsim {
namespace {

// A setting.ini is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxIniBytes = 4 * 1024 * 1024;

// Characters pass through unsigned char because tolower on a negative char value is undefined.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end =
        std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

// Parameter number -> key stem; word 0 (the type code) and word 18 (reserved) have none.
constexpr std::array<const char*, 32> kStems = {
    nullptr,
    "SOFTLIMIT_PLUS",
    "SOFTLIMIT_MINUS",
    "STROKE",
    "ACCELCOEFF",
    "ORGDIRECTION",
    "ORGSPEED",
    "ORGSHIFT",
    "ACCELERATION",
    "PROGRAM_MAXSPEED",
    "HOLDSPEED",
    "CONSTDISTANT",
    "LIMITWIDTH",
    "POSITION_ENDPULSE",
    "ERROROUT",
    "COMBAUDRATE",
    "ORGRETURN",
    "CONSTSPEEDLIMIT",
    nullptr,
    "HOLDREVDISTANT",
    "HOLDREVSPEED",
    "COMMTIMING",
    "ACCELCHANGE",
    "EXCITER_SHIFT",
    "MOTOR_MAXCURRENT",
    "MOTOR_DOWNCURRENT",
    "STARTUP_FREQ",
    "MOTOR_PULSE",
    "REVDISTANT",
    "ENCORDER_PULSE",
    "ACTU_MAXSPEED",
    "MOTOR_DIRECTION",
};

void PutWord(std::array<std::uint8_t, 64>& block, int number, int value) {
    // Masked to 16 bits and stored low byte first at 2 * number: 300 becomes 2C 01, and -1 becomes
    // FF FF.
    const auto word = static_cast<std::uint16_t>(static_cast<unsigned>(value) & 0xFFFFu);
    block[static_cast<std::size_t>(number) * 2] = static_cast<std::uint8_t>(word & 0xFF);
    block[static_cast<std::size_t>(number) * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

SettingIni SettingIni::Load(const std::string& path) {
    SettingIni ini;
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty SettingIni, so every GetInt returns its fallback.
    if (!in) {
        return ini;
    }
    std::string line;
    std::size_t total = 0;
    std::map<std::string, std::string>* current = nullptr;
    while (std::getline(in, line)) {
        // The count includes each newline. Past 4 MiB reading stops and keeps what was parsed so
        // far.
        total += line.size() + 1;
        if (total > kMaxIniBytes) {
            break;
        }
        const std::string text = Trim(line);
        if (text.empty() || text.front() == ';') {
            continue;
        }
        if (text.front() == '[') {
            const auto close = text.find(']');
            if (close == std::string::npos) {
                // A header without ']' ends the current section, so its lines are skipped until a
                // valid header, as are lines before any header.
                current = nullptr;
                continue;
            }
            // try_emplace keeps the first section of a name; later ones add missing keys only.
            current = &ini.sections_[Lower(Trim(text.substr(1, close - 1)))];
            continue;
        }
        const auto equals = text.find('=');
        if (current == nullptr || equals == std::string::npos) {
            continue;
        }
        // Keys are stored lower-case, and a repeated key keeps its first value.
        current->try_emplace(Lower(Trim(text.substr(0, equals))), Trim(text.substr(equals + 1)));
    }
    return ini;
}

int SettingIni::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const auto s = sections_.find(Lower(section));
    if (s == sections_.end()) {
        return fallback;
    }
    const auto k = s->second.find(Lower(key));
    if (k == s->second.end()) {
        return fallback;
    }
    const std::string& value = k->second;
    std::size_t i = 0;
    bool negative = false;
    // Only a leading sign and digits count: "12ms" gives 12, while "x" or "" gives 0. The fallback
    // is used only for a missing section or key.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long number = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        // The 2^40 cap keeps long digit strings from overflowing long long, and the clamp below
        // maps to int, so "9999999999" gives INT_MAX.
        number = std::min<long long>(number * 10 + (value[i] - '0'), 1LL << 40);
    }
    if (negative) {
        number = -number;
    }
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

std::array<std::uint8_t, 64> InitialParamBlock(const SettingIni& ini, int typeCode) {
    std::array<std::uint8_t, 64> block{};
    PutWord(block, 0, typeCode);
    const std::string section = ActuatorTypeName(typeCode);
    // Word 18 has no stem and stays 0. For type 111 the section is "A20-L3", and word 3 comes from
    // its "STROKE_INIT".
    for (int n = 1; n < 32; ++n) {
        if (kStems[static_cast<std::size_t>(n)] != nullptr) {
            const std::string key = std::string(kStems[static_cast<std::size_t>(n)]) + "_INIT";
            PutWord(block, n, section.empty() ? 0 : ini.GetInt(section, key, 0));
        }
    }
    return block;
}

std::string DefaultSettingIniPath() {
#ifdef _WIN32
    // The ANSI path is what std::ifstream opens on this system.
    std::string buffer(MAX_PATH * 2, '\0');
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A return equal to the buffer size means the path was cut off.
    if (n == 0 || n >= buffer.size()) {
        return "setting.ini";
    }
    buffer.resize(n);
    const auto slash = buffer.find_last_of("\\/");
#else
    std::string buffer(4096, '\0');
    // /proc/self/exe names the running program on Linux. A failure falls back to "setting.ini"
    // relative to the current directory.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return "setting.ini";
    }
    buffer.resize(static_cast<std::size_t>(n));
    const auto slash = buffer.rfind('/');
#endif
    if (slash == std::string::npos) {
        return "setting.ini";
    }
    // Beside the program first (the build folder), then the installed data folder.
    const std::string folder = buffer.substr(0, slash + 1);
    const std::string beside = folder + "setting.ini";
    const std::string installed = folder + krn::kDataDirFromProgramDir + "/setting.ini";
    std::error_code error;
    // The path beside the program is returned unless it is missing and the installed one exists.
    // The error_code overloads report false instead of throwing.
    return !std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)
               ? installed
               : beside;
}

std::string ActuatorTypeName(int code) {
    // A function-local static, initialised once on first use; C++ makes that initialisation
    // thread-safe.
    static const std::map<int, std::string> kNames = {
        {110, "A20"},    {111, "A20-L3"}, {112, "A20-L5"}, {118, "B20-Q"},
        {119, "B20-P"},  {120, "A28"},    {129, "B28-R"},  {130, "A42"},
        {139, "B42-S"},  {210, "C20"},    {220, "C28"},    {230, "C42"},
        {310, "D(E)20"}, {320, "D(E)28"}, {330, "D(E)42"}, {339, "Special"},
    };
    const auto it = kNames.find(code);
    // Unknown codes give an empty name, which InitialParamBlock and main treat as having no
    // section.
    return it == kNames.end() ? std::string() : it->second;
}

}  // namespace krnsim
