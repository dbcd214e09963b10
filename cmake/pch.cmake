# Precompiled headers: four sets of system and Qt headers (cmake/pch/), each compiled once by a
# small object library (the donor) and reused by every target of its kind, since parsing Qt's
# headers is most of the time a file of this project takes to compile.
#
#   krn_use_pch(<target> core|widgets|test|guitest)
#
# A donor is compiled with the compile definitions of the fewest Qt modules its users link: the
# compiler refuses a header made with a module defined that its user lacks. Qt Test defines the
# test's source and build folder for each target, and its header tests them: the tests' donors
# are made one per folder of tests. KRN_PCH=OFF leaves precompiled headers out (the fuzz build).
option(KRN_PCH "Use precompiled headers" ON)

set(KRN_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
set(krn_pch_core_libs Qt6::Core)
set(krn_pch_test_libs Qt6::Core Qt6::Test)
set(krn_pch_widgets_libs Qt6::Widgets)
set(krn_pch_guitest_libs Qt6::Widgets Qt6::Test)

function(krn_use_pch target kind)
    if(NOT KRN_PCH)
        return()
    endif()
    if(kind MATCHES "test$")
        file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        string(MAKE_C_IDENTIFIER "${dir}" dir)
        set(donor krn_pch_${kind}_${dir})
    else()
        set(donor krn_pch_${kind})
    endif()
    if(NOT TARGET ${donor})
        add_library(${donor} OBJECT ${KRN_PCH_DIR}/anchor.cpp)
        target_link_libraries(${donor} PRIVATE ${krn_pch_${kind}_libs})
        target_precompile_headers(${donor} PRIVATE ${KRN_PCH_DIR}/${kind}.h)
        set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
