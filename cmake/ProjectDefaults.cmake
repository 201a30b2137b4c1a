# Shared build settings for every target of the project.

# True when part NAME is to be built (GENORRA_PARTS is "all" or names it).
function(genorra_part_enabled name out)
    if(GENORRA_PARTS STREQUAL "all" OR name IN_LIST GENORRA_PARTS)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(apply_project_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY)
    if(ENABLE_SANITIZERS)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Qt headers that nearly every file includes; precompiled once per target.
function(genorra_precompile_qt target)
    target_precompile_headers(${target} PRIVATE
        <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QList>
        <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QObject>
        <memory> <vector> <optional> <functional>)
endfunction()

# genorra_add_test(NAME name SOURCES ... LIBS ... [LABELS display] [WIDGETS] [SERIAL])
# One GoogleTest program registered with CTest; tests labelled "display" run under xvfb-run.
# WIDGETS: the program's main() makes a QApplication instead of a QGuiApplication.
# SERIAL: its tests run while no other test does (they read the shared screen back).
function(genorra_add_test)
    cmake_parse_arguments(T "WIDGETS;SERIAL" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set(_main test_support)
    if(T_WIDGETS)
        set(_main test_support_widgets)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${_main} GTest::gtest GTest::gmock)
    apply_project_defaults(${T_NAME})
    # GoogleTest's parameter-name lambdas shadow by design.
    target_compile_options(${T_NAME} PRIVATE -Wno-shadow)
    target_compile_definitions(${T_NAME} PRIVATE
        GENORRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        GENORRA_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
    set(props "")
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    if(props)
        set(props PROPERTIES ${props})
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${props})
endfunction()

# genorra_add_benchmark(NAME name SOURCES ... LIBS ...)
function(genorra_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
    apply_project_defaults(${B_NAME})
    set_property(GLOBAL APPEND PROPERTY GENORRA_BENCHMARKS ${B_NAME})
endfunction()

# genorra_add_fuzzer(NAME name SOURCE file CORPUS dir LIBS ...)
# With BUILD_FUZZERS and clang: a libFuzzer binary. Always: a regression test that feeds
# every file of the corpus to the same entry point.
function(genorra_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "LIBS" ${ARGN})
    add_executable(${F_NAME}_corpus ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/corpus_main.cpp)
    target_link_libraries(${F_NAME}_corpus PRIVATE ${F_LIBS} Qt6::Core)
    target_include_directories(${F_NAME}_corpus PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_compile_definitions(${F_NAME}_corpus PRIVATE GENORRA_CORPUS_RUN)
    apply_project_defaults(${F_NAME}_corpus)
    add_test(NAME fuzz_corpus.${F_NAME} COMMAND ${F_NAME}_corpus ${F_CORPUS})
    set_tests_properties(fuzz_corpus.${F_NAME} PROPERTIES TIMEOUT 300)
    if(BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_executable(${F_NAME}_fuzzer ${F_SOURCE})
        target_link_libraries(${F_NAME}_fuzzer PRIVATE ${F_LIBS} Qt6::Core)
        target_include_directories(${F_NAME}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
        target_compile_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    endif()
endfunction()

# Every target made in DIR and the folders below it.
function(genorra_targets_below dir out)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(_sub IN LISTS _subdirs)
        genorra_targets_below(${_sub} _more)
        list(APPEND _targets ${_more})
    endforeach()
    set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# SANITIZE_SOURCES: only the matching sources are compiled with the sanitizer; every other source
# keeps the flags of a plain build, and so its compiler cache entry. Every program and shared library
# links the sanitizer's run-time, which must come first when any of its code is loaded.
function(genorra_sanitize_sources)
    if(NOT SANITIZE_SOURCES)
        return()
    endif()
    if(SANITIZE_KIND STREQUAL "address")
        set(_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
    elseif(SANITIZE_KIND STREQUAL "thread")
        set(_flags -fsanitize=thread)
    else()
        message(FATAL_ERROR "SANITIZE_KIND is address or thread, not \"${SANITIZE_KIND}\"")
    endif()
    genorra_targets_below(${PROJECT_SOURCE_DIR} _targets)
    set(_instrumented "")
    foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            target_link_options(${_t} PRIVATE ${_flags})
        elseif(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(_dir ${_t} SOURCE_DIR)
        get_target_property(_sources ${_t} SOURCES)
        foreach(_s IN LISTS _sources)
            if(_s MATCHES "^\\$<" OR NOT _s MATCHES "\\.(c|cc|cpp|cxx)$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _abs)
            file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
            foreach(_prefix IN LISTS SANITIZE_SOURCES)
                string(FIND "${_rel}" "${_prefix}" _at)
                if(_at EQUAL 0)
                    # -g for line numbers in the reports; the precompiled header was built without
                    # the sanitizer, so these sources do without it.
                    get_property(_options SOURCE ${_abs} TARGET_DIRECTORY ${_t} PROPERTY COMPILE_OPTIONS)
                    list(GET _flags 0 _first)
                    if(NOT _first IN_LIST _options)
                        set_property(SOURCE ${_abs} TARGET_DIRECTORY ${_t} APPEND PROPERTY COMPILE_OPTIONS ${_flags} -g)
                    endif()
                    set_property(SOURCE ${_abs} TARGET_DIRECTORY ${_t} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
                    list(APPEND _instrumented ${_rel})
                    break()
                endif()
            endforeach()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _instrumented)
    list(LENGTH _instrumented _count)
    message(STATUS "Sanitizer ${SANITIZE_KIND} on ${_count} sources")
endfunction()
