# Build speed: the headers most sources include are compiled once per group of
# targets whose flags agree, and the targets of a group reuse them.
#
#   vq_precompile(target LIBRARY)   our static libraries (position-independent code)
#   vq_precompile(target TEST)      test programs (executables, with the test framework)
#   vq_precompile(target PROGRAM)   benchmarks and tools (executables)
#   vq_precompile(target OWN)       a target with flags of its own (the sanitizer builds)
#
# A precompiled header is used only when it was made with the same code model:
# libraries compile with -fPIC and executables with -fPIE, hence the two owners.
# The programs that only run in the test build carry line tables for their
# backtraces (-g1) rather than full debug information, which halves what they
# compile and link.

option(VQ_PRECOMPILED_HEADERS "Precompile the headers most sources include" ON)

set(VQ_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/precompiled")
set(VQ_TEST_DEBUG_INFO $<$<CONFIG:RelWithDebInfo>:-g1>)
# Test code itself needs no full optimisation (the code under test keeps its
# own); -O1 still defines what the shared precompiled header was made with.
set(VQ_TEST_OPTIMISATION $<$<CONFIG:RelWithDebInfo>:-O1>)

# LLVM's linker links the test programs several times faster than GNU ld. GCC's
# link-time optimisation (the framework's Release flags) needs GNU ld's plugin.
find_program(VQ_LLD ld.lld)
if(VQ_LLD)
    add_link_options($<$<NOT:$<CONFIG:Release>>:-fuse-ld=lld>)
endif()

function(vq_add_precompiled_owner name header)
    add_library(${name} OBJECT "${VQ_PCH_DIR}/VqPrecompiled.cpp")
    target_link_libraries(${name} PRIVATE vq_juce ${ARGN})
    target_precompile_headers(${name} PRIVATE "${header}")
endfunction()

if(VQ_PRECOMPILED_HEADERS)
    vq_add_precompiled_owner(vq_pch_library "${VQ_PCH_DIR}/VqPrecompiled.h")

    vq_add_precompiled_owner(vq_pch_program "${VQ_PCH_DIR}/VqPrecompiled.h")
    set_target_properties(vq_pch_program PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(vq_pch_program PRIVATE -fPIE ${VQ_TEST_DEBUG_INFO})

    if(VQ_BUILD_TESTS)
        find_package(GTest REQUIRED)
        vq_add_precompiled_owner(vq_pch_test "${VQ_PCH_DIR}/VqTestPrecompiled.h" GTest::gmock GTest::gtest)
        set_target_properties(vq_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(vq_pch_test PRIVATE -fPIE ${VQ_TEST_DEBUG_INFO} ${VQ_TEST_OPTIMISATION})
    endif()
endif()

function(vq_precompile target kind)
    if(kind STREQUAL "TEST" OR kind STREQUAL "PROGRAM" OR kind STREQUAL "OWN")
        target_compile_options(${target} PRIVATE ${VQ_TEST_DEBUG_INFO})
    endif()

    if(kind STREQUAL "TEST" OR kind STREQUAL "OWN")
        target_compile_options(${target} PRIVATE ${VQ_TEST_OPTIMISATION})
    endif()

    if(NOT VQ_PRECOMPILED_HEADERS)
        return()
    endif()

    if(kind STREQUAL "LIBRARY")
        target_precompile_headers(${target} REUSE_FROM vq_pch_library)
    elseif(kind STREQUAL "TEST")
        target_precompile_headers(${target} REUSE_FROM vq_pch_test)
    elseif(kind STREQUAL "PROGRAM")
        target_precompile_headers(${target} REUSE_FROM vq_pch_program)
    elseif(kind STREQUAL "OWN")
        target_precompile_headers(${target} PRIVATE "${VQ_PCH_DIR}/VqTestPrecompiled.h")
    else()
        message(FATAL_ERROR "vq_precompile: unknown kind ${kind}")
    endif()
endfunction()
