# Cross-compiling for 64-bit Windows with Debian's mingw-w64 GCC. The -posix compilers are the ones
# with std::thread (the win32 thread model has none).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KRN_MINGW_TRIPLE}-windres)

# Headers, libraries and packages come from the target's root (and any prefix a caller adds to
# CMAKE_FIND_ROOT_PATH, such as the cross-built Qt); programs run here come from this machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KRN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
