# SPDX-License-Identifier: MIT
# zumrel_settings carries what every target of our own shares: the language level, the
# warnings, the sanitizers and the include root (headers are included as "loader/x.h").
add_library(zumrel_settings INTERFACE)
target_compile_features(zumrel_settings INTERFACE cxx_std_20)
target_include_directories(zumrel_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(zumrel_settings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion
    $<$<BOOL:${ZUMREL_WERROR}>:-Werror>)
target_compile_definitions(zumrel_settings INTERFACE
    QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

set(ZUMREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14's UBSan cannot describe coroutine frames ("difference across sections").
    list(APPEND ZUMREL_SANITIZER_FLAGS -fno-sanitize=function)
endif()

if(ZUMREL_SANITIZE)
    target_compile_options(zumrel_settings INTERFACE ${ZUMREL_SANITIZER_FLAGS})
    target_link_options(zumrel_settings INTERFACE ${ZUMREL_SANITIZER_FLAGS})
endif()

if(ZUMREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZUMREL_FUZZ needs clang (libFuzzer)")
    endif()
    # Libraries get coverage hooks; the targets themselves link -fsanitize=fuzzer.
    target_compile_options(zumrel_settings INTERFACE -fsanitize=fuzzer-no-link
        ${ZUMREL_SANITIZER_FLAGS})
    target_link_options(zumrel_settings INTERFACE ${ZUMREL_SANITIZER_FLAGS})
endif()

# A test executable that ctest starts under a wrapper starts itself under it when run by
# hand; the wrapper shows by the environment variable holding the value.
function(zumrel_restart_test_under name wrapper variable value)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/restart_under_wrapper.cpp)
    target_compile_definitions(${name} PRIVATE ZUMREL_TEST_WRAPPER="${wrapper}"
        ZUMREL_WRAPPED_VARIABLE="${variable}" ZUMREL_WRAPPED_VALUE="${value}")
endfunction()

# A GoogleTest executable of ours, registered with CTest. UMOCKDEV runs it under
# umockdev-wrapper (the Linux layer's tests against a mock /sys and /dev); QT gives it a
# QCoreApplication for the whole run.
function(zumrel_add_test name)
    cmake_parse_arguments(ARG "UMOCKDEV;QT" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt6::Core GTest::gtest
            GTest::gmock zumrel_settings)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main GTest::gmock
            zumrel_settings)
    endif()
    if(ARG_UMOCKDEV)
        # g++'s ASan runtime objects to umockdev's LD_PRELOAD coming first; the option must
        # reach the test discovery run too, so it goes into the emulator's command.
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
            "env;ASAN_OPTIONS=verify_asan_link_order=0;${UMOCKDEV_WRAPPER}")
        zumrel_restart_test_under(${name} ${UMOCKDEV_WRAPPER} LD_PRELOAD libumockdev-preload)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
