// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 for the wide system calls, and the
// system's text for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace krn::platform {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// The system's message for an error code (GetLastError), with the number.
std::string SystemErrorText(DWORD code);

}  // namespace krn::platform
