# Cross-building for 64-bit Windows (the "windows" preset): the static Qt that
# tools/windows/build-qt made, static linking throughout, and the program's Windows resources.
#
# Included twice from the top-level CMakeLists.txt: with KRN_WINDOWS_STAGE "setup" before Qt is
# looked for, and with "targets" once every target exists.

if(KRN_WINDOWS_STAGE STREQUAL "setup")
    set(KRN_WINDOWS_QT "" CACHE PATH "The Qt for Windows that tools/windows/build-qt printed")
    if(NOT KRN_WINDOWS_QT)
        message(FATAL_ERROR "KRN_WINDOWS_QT is not set: run tools/build-windows, or pass the prefix "
                            "that tools/windows/build-qt prints")
    endif()
    list(APPEND CMAKE_FIND_ROOT_PATH ${KRN_WINDOWS_QT})
    list(PREPEND CMAKE_PREFIX_PATH ${KRN_WINDOWS_QT})
    # The host's own Qt tools (moc, uic, rcc) run the build.
    set(QT_HOST_PATH /usr CACHE PATH "")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
    # Everything static: the programs need no DLL beside them (without it they need the
    # compiler's runtime DLLs and end at once, silently, where those are missing).
    add_link_options(-static)

    set(KRN_WINDOWS_ICON "" CACHE FILEPATH "The program's icon (.ico) for the executables")
    return()
endif()

# ---- targets ---------------------------------------------------------------------------------
# The version resource (Explorer's properties, and the About box reads it) and the icon.
string(REPLACE "." "," KRN_VERSION_COMMAS "${PROJECT_VERSION}")
set(KRN_RC_ICON "")
if(KRN_WINDOWS_ICON)
    set(KRN_RC_ICON "1 ICON \"${KRN_WINDOWS_ICON}\"")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
               ${CMAKE_BINARY_DIR}/krnt20-version.rc @ONLY)

if(TARGET krnt20)
    set_target_properties(krnt20 PROPERTIES WIN32_EXECUTABLE ON)
    target_sources(krnt20 PRIVATE ${CMAKE_BINARY_DIR}/krnt20-version.rc)
endif()
if(TARGET krnt20ctl)
    target_sources(krnt20ctl PRIVATE ${CMAKE_BINARY_DIR}/krnt20-version.rc)
endif()
