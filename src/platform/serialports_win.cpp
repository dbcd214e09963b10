/*
 * Lists the Windows COM ports by merging two sources into one map keyed by port number. Present
 * devices of the ports class come first, with their friendly names; the SERIALCOMM registry map
 * then adds only the numbers still missing. Because the map is ordered, the result runs by number,
 * COM2 before COM12. ListSerialPorts turns each entry into a SerialPortInfo whose path is the COM
 * name.
 */
#include "platform/serialports_win.h"
#include "platform/serialports.h"

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <map>

#include "platform/wintext.h"

namespace krn::platform {
namespace {

// "COM12" -> 12; 0 for anything else.
int ComNumber(const std::string& name) {
    // At least one character must follow the prefix, which must be all upper or all lower case, so
    // "COM" and "Com3" both give 0.
    if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0)) {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        // Any non-digit gives 0. Once the number passes 9999, one more digit is refused before it
        // can overflow, so "COM12345" gives 12345 but "COM123456" gives 0.
        if (name[i] < '0' || name[i] > '9' || number > 9999) {
            return 0;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::wstring RegistryString(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    // This first query passes no buffer and only learns the type and the size in bytes; a missing,
    // empty or non-string value yields an empty result.
    DWORD size = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0) {
        return {};
    }
    // One wide character more than the reported size keeps the text terminated even when the
    // stored value has no terminator: 12 bytes gives 6 + 1 characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                           &size) != ERROR_SUCCESS) {
        return {};
    }
    // Cuts at the first null, dropping the stored terminator and any padding.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// The ports of the serial-port device class (GUID_DEVCLASS_PORTS) that are present.
void AddDeviceClassPorts(std::map<int, ComPortInfo>& ports) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The loop ends when enumeration fails, which happens past the last index.
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const std::string name = Utf8FromWide(RegistryString(key, L"PortName"));
        ::RegCloseKey(key);
        const int number = ComNumber(name);
        if (number == 0) {
            continue;  // a printer port (LPT) of the same class
        }
        wchar_t friendly[256] = {};
        DWORD type = 0;
        std::string shown = name;
        // The size passed leaves the last zeroed character untouched, so the name stays
        // terminated; without a friendly name the COM name is shown.
        if (::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type,
                                                reinterpret_cast<BYTE*>(friendly),
                                                sizeof friendly - sizeof(wchar_t), nullptr) &&
            type == REG_SZ && friendly[0] != L'\0') {
            shown = Utf8FromWide(friendly);
        }
        // A later device with the same number overwrites the earlier one.
        ports[number] = {name, shown};
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: every serial port a driver has opened up, also those
// without a device of the class above (virtual ports, compatibility layers).
void AddSerialMapPorts(std::map<int, ComPortInfo>& ports) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD valueNameSize = 256;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(key, i, valueName, &valueNameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A failed value, such as one too long for the buffer, or one that is not a string, is
        // skipped and the loop moves on to the next index.
        if (r != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        const std::string name = Utf8FromWide(data);
        const int number = ComNumber(name);
        // A port already found as a device keeps its friendly name; one known only here shows its
        // COM name.
        if (number != 0 && ports.find(number) == ports.end()) {
            ports[number] = {name, name};
        }
    }
    ::RegCloseKey(key);
}

}  // namespace

std::vector<ComPortInfo> ListComPorts() {
    std::map<int, ComPortInfo> ports;
    AddDeviceClassPorts(ports);
    AddSerialMapPorts(ports);
    std::vector<ComPortInfo> list;
    list.reserve(ports.size());
    for (auto& [number, info] : ports) {
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<SerialPortInfo> ListSerialPorts(const std::string& root) {
    (void)root;
    std::vector<SerialPortInfo> out;
    for (const ComPortInfo& port : ListComPorts()) {
        SerialPortInfo info;
        info.path = port.name;  // a COM name is the device itself
        // Every port is reported as accessible with no group, and the friendly name becomes the
        // description.
        info.accessible = true;
        info.description = port.friendlyName;
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace krn::platform
