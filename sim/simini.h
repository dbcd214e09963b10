// A small reader for setting.ini with the usual private-profile rules: sections and keys are
// matched without regard to case, the first occurrence wins, a value is read as the decimal
// integer at its start, and a missing file, section or key gives the caller's default.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace krnsim {

class SettingIni {
public:
    // Reads the file; an unreadable or missing file behaves as an empty one.
    static SettingIni Load(const std::string& path);

    int GetInt(const std::string& section, const std::string& key, int fallback) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;  // lower-case names
};

// The parameter block a controller of type `typeCode` starts with: word 0 = the type code, word n =
// the `<stem>_INIT` value of parameter n from the type's section (0 when missing), word 18 = 0.
std::array<std::uint8_t, 64> InitialParamBlock(const SettingIni& ini, int typeCode);

// setting.ini beside the running executable, or else in the installed data folder; the path
// beside the executable when neither exists.
std::string DefaultSettingIniPath();

}  // namespace krnsim
