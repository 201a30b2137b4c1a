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
    # A batch includes its sources, so GCC takes each for a header and warns about every class that
    # uses a file-local type (a test fixture in an anonymous namespace, say).
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY)
    if(ENABLE_SANITIZERS)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Qt headers that nearly every file includes; precompiled once per target when each source compiles
# alone. A batch reads them once anyway, and loading the 120 MB precompiled header costs it more
# system time than the parsing it saves.
function(genorra_precompile_qt target)
    if(CMAKE_UNITY_BUILD)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QList>
        <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QObject>
        <memory> <vector> <optional> <functional>)
endfunction()

# genorra_add_test(NAME name SOURCES ... LIBS ... [LABELS display] [WIDGETS] [OWN_DISPLAY])
# One GoogleTest program registered with CTest; tests labelled "display" run under xvfb-run.
# WIDGETS: the program's main() makes a QApplication instead of a QGuiApplication.
# OWN_DISPLAY: each of its tests runs on an X server of its own, as they read the screen back.
function(genorra_add_test)
    cmake_parse_arguments(T "WIDGETS;OWN_DISPLAY" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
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
    if(T_OWN_DISPLAY)
        set_target_properties(${T_NAME} PROPERTIES
            CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/test_support/own-display.sh)
    endif()
    if(props)
        set(props PROPERTIES ${props})
    endif()
    set_target_properties(${T_NAME} PROPERTIES GENORRA_TEST_CODE TRUE)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${props})
endfunction()

# Test code runs briefly and is compiled often: in Release it is built at -Og, which still runs it
# quickly and compiles in about three quarters of the time -O1 takes (the code it tests stays at -O2).
# A target is test code when genorra_add_test() or genorra_add_fuzzer() made it, or when every source
# it compiles lies in a tests/ or test_support/ folder.
function(genorra_test_optimization)
    genorra_targets_below(${PROJECT_SOURCE_DIR} _targets)
    foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(_test ${_t} GENORRA_TEST_CODE)
        if(NOT _test)
            genorra_compiled_sources(${_t} _sources)
            set(_test FALSE)
            foreach(_abs IN LISTS _sources)
                file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
                if(_rel MATCHES "(^|/)(tests|test_support)/")
                    set(_test TRUE)
                else()
                    set(_test FALSE)
                    break()
                endif()
            endforeach()
        endif()
        if(_test)
            target_compile_options(${_t} PRIVATE $<$<CONFIG:Release>:-Og>)
        endif()
    endforeach()
endfunction()

# The program's allocator. On glibc's, the import, the export and the web site spend a third of their
# time in malloc and free (each large request consolidates the fast bins again); jemalloc does the same
# work in about half the time and holds no more at the peak. The program and the benchmarks, which
# measure it, link it, with cmake/ProgramAllocator.cpp, which frees sized deletes by what jemalloc
# knows of the block (code in the web engine's widgets names wrong sizes). Tests keep the system's
# allocator, and so does any build with a sanitizer, whose run-time has an allocator of its own.
function(genorra_use_program_allocator target)
    if(ENABLE_SANITIZERS OR SANITIZE_SOURCES)
        return()
    endif()
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(JEMALLOC QUIET jemalloc)
    endif()
    if(NOT JEMALLOC_FOUND)
        message(WARNING "jemalloc not found (scripts/install-deps installs it): ${target} uses the system's allocator")
        return()
    endif()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/ProgramAllocator.cpp)
    # Nothing calls jemalloc by name: without --no-as-needed the linker would drop it.
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed ${JEMALLOC_LINK_LIBRARIES} -Wl,--as-needed)
endfunction()

# genorra_add_benchmark(NAME name SOURCES ... LIBS ...)
function(genorra_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
    apply_project_defaults(${B_NAME})
    genorra_use_program_allocator(${B_NAME})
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
    set_target_properties(${F_NAME}_corpus PROPERTIES GENORRA_TEST_CODE TRUE)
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

# The C and C++ sources TARGET compiles, as absolute paths.
function(genorra_compiled_sources target out)
    get_target_property(_dir ${target} SOURCE_DIR)
    get_target_property(_sources ${target} SOURCES)
    set(_result "")
    foreach(_s IN LISTS _sources)
        if(NOT _s MATCHES "^\\$<" AND _s MATCHES "\\.(c|cc|cpp|cxx)$")
            cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _abs)
            list(APPEND _result ${_abs})
        endif()
    endforeach()
    set(${out} ${_result} PARENT_SCOPE)
endfunction()

# SANITIZE_SOURCES: only the matching sources are compiled with the sanitizer ("-prefix" leaves
# sources out again, e.g. a folder's tests, which are slow to build instrumented); every other source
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
        genorra_compiled_sources(${_t} _sources)
        foreach(_abs IN LISTS _sources)
            file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
            set(_excluded FALSE)
            foreach(_prefix IN LISTS SANITIZE_SOURCES)
                if(_prefix MATCHES "^-(.+)")
                    string(FIND "${_rel}" "${CMAKE_MATCH_1}" _at)
                    if(_at EQUAL 0)
                        set(_excluded TRUE)
                    endif()
                endif()
            endforeach()
            if(_excluded)
                continue()
            endif()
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

# Unity builds: every target's C++ sources go into batches of at most CMAKE_UNITY_BUILD_BATCH_SIZE in
# which no two sources define the same file-local name or leave the same macro defined
# (cmake/unity_groups.py reads them at each configure). A source that cannot share a batch for another
# reason gets SKIP_UNITY_BUILD_INCLUSION where its target is made.
function(genorra_unity_groups)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    genorra_targets_below(${PROJECT_SOURCE_DIR} _targets)
    set(_lines "")
    foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        get_target_property(_unity ${_t} UNITY_BUILD)
        if(NOT _unity OR NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY)$")
            continue()
        endif()
        # A program takes from a static library only the objects it needs: one object per batch would
        # bring along what it must not have (test_support's main() into programs with their own).
        if(_type STREQUAL "STATIC_LIBRARY")
            set_target_properties(${_t} PROPERTIES UNITY_BUILD OFF)
            continue()
        endif()
        genorra_compiled_sources(${_t} _sources)
        foreach(_abs IN LISTS _sources)
            get_property(_skip SOURCE ${_abs} TARGET_DIRECTORY ${_t} PROPERTY SKIP_UNITY_BUILD_INCLUSION)
            if(NOT _skip)
                string(APPEND _lines "${_t}\t${_abs}\n")
            endif()
        endforeach()
    endforeach()
    set(_in ${CMAKE_BINARY_DIR}/unity-sources.txt)
    set(_out ${CMAKE_BINARY_DIR}/unity-groups.txt)
    file(WRITE ${_in} "${_lines}")
    execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py
                            ${CMAKE_UNITY_BUILD_BATCH_SIZE} ${_in} ${_out} ${PROJECT_SOURCE_DIR}
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "cmake/unity_groups.py failed")
    endif()
    file(STRINGS ${_out} _groups)
    set(_grouped "")
    foreach(_line IN LISTS _groups)
        if(_line MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)$")
            set_property(SOURCE ${CMAKE_MATCH_2} TARGET_DIRECTORY ${CMAKE_MATCH_1} PROPERTY UNITY_GROUP ${CMAKE_MATCH_3})
            list(APPEND _grouped ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES _grouped)
    set_target_properties(${_grouped} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# Modules the core loads while it runs (the movie codecs) are built before every program, so that a
# program or test that meets a movie finds its module, whichever target was asked for.
function(genorra_runtime_modules)
    if(NOT TARGET GenorraVideoCodecs)
        return()
    endif()
    genorra_targets_below(${PROJECT_SOURCE_DIR} _targets)
    foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(_type STREQUAL "EXECUTABLE")
            add_dependencies(${_t} GenorraVideoCodecs)
        endif()
    endforeach()
endfunction()

# moc is given the compiler's own search path too, and then reads the C and C++ library headers that
# Qt's headers include, about half of the files it opens for every header, though nothing in them
# changes what it writes. A small wrapper leaves those directories out: moc writes the same files in
# less than half the time.
function(genorra_moc_own_headers)
    if(NOT TARGET Qt6::moc OR NOT CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        return()
    endif()
    get_target_property(_moc Qt6::moc LOCATION)
    if(NOT _moc)
        return()
    endif()
    set(_cases "")
    foreach(_dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        string(APPEND _cases "        '-I${_dir}') ;;\n")
    endforeach()
    set(_wrapper ${CMAKE_BINARY_DIR}/moc-own-headers)
    file(CONFIGURE OUTPUT ${_wrapper} @ONLY CONTENT [=[#!/bin/sh
# Written by CMake: runs moc without the compiler's own include directories.
for arg; do
    shift
    case "$arg" in
@_cases@        *) set -- "$@" "$arg" ;;
    esac
done
exec '@_moc@' "$@"
]=])
    file(CHMOD ${_wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    genorra_targets_below(${PROJECT_SOURCE_DIR} _targets)
    foreach(_t IN LISTS _targets)
        get_target_property(_automoc ${_t} AUTOMOC)
        get_target_property(_imported ${_t} IMPORTED)
        if(_automoc AND NOT _imported)
            set_target_properties(${_t} PROPERTIES AUTOMOC_EXECUTABLE ${_wrapper})
        endif()
    endforeach()
endfunction()
