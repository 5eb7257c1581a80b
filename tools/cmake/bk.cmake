# The build's helpers, one per kind of thing: a folder of folders, a library
# layer, a Python-visible module, a program that hosts the interpreter, and
# the tests (GoogleTest units, Python programs, scripts, fuzz targets).
# Every folder adds itself through one of them; nothing is skipped silently.
include(GoogleTest)

# Sanitizer runs: the collector scans the machine stack, so ASan's fake stacks
# must stay off.
set(BK_TEST_ENV "ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0"
                "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# --- folders ---------------------------------------------------------------------------

# bk_add_subdirectories(): adds every child folder that has a CMakeLists.txt.
# A child without one is a grouping folder (tests/extmod/) and is searched
# the same way; one that holds sources or tests of its own (.cpp, .py) but
# no CMakeLists.txt stops the configuration.
function(bk_add_subdirectories)
    _bk_add_folders(${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(_bk_add_folders dir)
    # New folders make the build configure again.
    file(GLOB unused CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
    file(GLOB children LIST_DIRECTORIES true ${dir}/*)
    list(SORT children)
    foreach(child ${children})
        get_filename_component(name ${child} NAME)
        if(NOT IS_DIRECTORY ${child} OR name MATCHES "^\\.")
            continue()
        endif()
        if(EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        else()
            file(GLOB loose ${child}/*.cpp ${child}/*.py)
            if(loose)
                file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${child})
                message(FATAL_ERROR "${where} holds sources but no CMakeLists.txt")
            endif()
            _bk_add_folders(${child})
        endif()
    endforeach()
endfunction()

# _bk_check_folders_added(): every folder of the tree with a CMakeLists.txt
# must have been added by its parent; one that nothing adds (its tests would
# silently never run) stops the configuration.  Build folders are passed over:
# those holding a build, and build*/ at the top, which git ignores (bench/compare
# keeps other commits' sources there).
function(_bk_check_folders_added)
    set(added "")
    set(queue ${CMAKE_SOURCE_DIR})
    while(queue)
        list(POP_FRONT queue dir)
        list(APPEND added ${dir})
        get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND queue ${children})
    endwhile()
    file(GLOB tops LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/*)
    foreach(top ${tops})
        get_filename_component(name ${top} NAME)
        if(NOT IS_DIRECTORY ${top} OR name MATCHES "^\\." OR name MATCHES "^build" OR EXISTS ${top}/CMakeCache.txt
           OR top STREQUAL CMAKE_BINARY_DIR)
            continue()
        endif()
        file(GLOB_RECURSE lists ${top}/CMakeLists.txt)
        foreach(list_file ${lists})
            get_filename_component(dir ${list_file} DIRECTORY)
            if(NOT dir IN_LIST added)
                file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${dir})
                message(FATAL_ERROR "${where} has a CMakeLists.txt that no folder adds")
            endif()
        endforeach()
    endforeach()
endfunction()

# --- libraries and modules -------------------------------------------------------------

# Most library sources are small, and most of a small file's compile time
# is the front end reading the same headers again (py/obj.h, the qstr
# header, the standard library's), so a library's files are compiled this
# many to a unit.  Names private to one file (a static helper, an anonymous
# namespace, a macro) must then differ from those of every other file of its
# library.  1 compiles each file alone, which helps to find which file a
# compiler message is about.
set(BK_LIBRARY_BATCH 8 CACHE STRING "Source files of one library compiled as one unit")

# bk_unity_target(target): the target's sources compile BK_LIBRARY_BATCH to a
# unit.
function(bk_unity_target target)
    if(BK_LIBRARY_BATCH GREATER 1)
        # BK_UNIT_FILE_ID: a name of each file's own in its unit, for a
        # macro that defines file-local names (the RTOS log's registration).
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BK_LIBRARY_BATCH}
                                                   UNITY_BUILD_UNIQUE_ID BK_UNIT_FILE_ID)
    endif()
endfunction()

# bk_add_library(name [OBJECT] [PICKED] SOURCES ... [LIBS ...]): a library
# layer (lib/, shared/, the platform): a static library (an object library
# with OBJECT, for code that registers itself and must always be linked),
# compiled without C++ exceptions as the core is, BK_LIBRARY_BATCH files to
# a unit.  PICKED: programs take only the objects they use, some of which
# call what only the board defines, so each file is compiled alone (a unit
# would bring its neighbours' calls along).  LIBS are linked publicly.
function(bk_add_library name)
    cmake_parse_arguments(ARG "OBJECT;PICKED" "" "SOURCES;LIBS" ${ARGN})
    if(ARG_OBJECT)
        add_library(${name} OBJECT ${ARG_SOURCES})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    add_dependencies(${name} bk_genhdr)
    target_compile_options(${name} PRIVATE -fno-exceptions)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    if(NOT ARG_PICKED)
        bk_unity_target(${name})
    endif()
endfunction()

# bk_add_module(name [SOURCES ...] [LIBS ...] [CORE_RUNNER] [PORT_RECORDS] [PICKED]): one
# Python-visible module, as the library bk_module_<name>, made from its
# folders by convention: every .cpp of shared-bindings/<name>/ (the
# binding), shared-module/<name>/ (the work), and the port's
# common-hal/<name>/ (the hardware half) and bindings/<name>/ (a module of
# the port alone).  SOURCES adds files kept elsewhere (a one-layer module's
# extmod/mod<name>.cpp).  The registration line in the sources
# (QL_REGISTER_MODULE) puts the module in the built-in module tables of
# every program that links it, and QL_REGISTER_MODULE_HOOKS its lifecycle
# hooks in the hook runners.  Every module is part of the board;
# CORE_RUNNER (a module that needs no hardware) also puts it on the core
# runner and in the core's tests.  PORT_RECORDS: the module has no port half
# but its records hold port-backed ones, so it sees the port's headers.
# PICKED: as for bk_add_library, programs (tests, benchmarks) take single
# objects of it, so each file is compiled alone.
function(bk_add_module name)
    cmake_parse_arguments(ARG "CORE_RUNNER;PORT_RECORDS;PICKED" "" "SOURCES;LIBS" ${ARGN})
    file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shared-bindings/${name}/*.cpp
         ${CMAKE_SOURCE_DIR}/shared-module/${name}/*.cpp)
    file(GLOB port CONFIGURE_DEPENDS ${BK_PORT_DIR}/common-hal/${name}/*.cpp ${BK_PORT_DIR}/bindings/${name}/*.cpp)
    if(ARG_CORE_RUNNER AND port)
        message(FATAL_ERROR "module ${name} has a port half, so it cannot be on the core runner")
    endif()
    set(target bk_module_${name})
    add_library(${target} STATIC ${portable} ${port} ${ARG_SOURCES})
    add_dependencies(${target} bk_genhdr)
    if(NOT ARG_PICKED)
        bk_unity_target(${target})
    endif()
    target_compile_options(${target} PRIVATE -fno-exceptions)
    # Only a module with a port half, or one whose records hold a port-backed
    # record (a DigitalInOut, an SPI bus ...), sees the port's headers: its
    # bindings' headers name the common-hal records, and those the platform's
    # device interfaces.  Any other module including them fails to build.
    if(port OR ARG_PORT_RECORDS)
        target_include_directories(${target} PRIVATE ${BK_PORT_DIR} ${BK_PORT_DIR}/platform/include)
    endif()
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} bk_context_manager)
    set_property(GLOBAL APPEND PROPERTY BK_MODULES ${target})
    if(ARG_CORE_RUNNER)
        set_property(GLOBAL APPEND PROPERTY BK_CORE_RUNNER_MODULES ${target})
    endif()
endfunction()

# bk_add_module_sources(name SOURCES ...): files of module name that the
# port makes or keeps outside the module's folders (the board module's
# generated pin table).
function(bk_add_module_sources name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    target_sources(bk_module_${name} PRIVATE ${ARG_SOURCES})
endfunction()

# --- programs that host the interpreter --------------------------------------------

# The core runner and the core's tests link BK_CORE_HOST_LIBS: the core, the
# modules marked CORE_RUNNER, their table, the host services
# (tools/bk-core/) and the supervisor's shared services (bk_supervisor, on
# the host's raw clock).  Its contents are known once every folder is read.
add_library(bk_core_host_libs INTERFACE)
set(BK_CORE_HOST_LIBS bk_core_host_libs)

# bk_link_board(target [LIBS ...]): links the board program with the core,
# every module, their table and LIBS (its supervisor and port services).
# The table lists every module registered in the tree, so a module folder
# left out of the build fails its generation and a module library left out
# fails the link.
function(bk_link_board target)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY BK_BOARD_LINKS "${target}|${ARG_LIBS}")
endfunction()

# The sources of targets (absolute paths of the files in the tree).
function(_bk_sources_of out)
    set(result "")
    foreach(target ${ARGN})
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        foreach(source ${sources})
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
            if(NOT path MATCHES "^${CMAKE_BINARY_DIR}/")
                list(APPEND result ${path})
            endif()
        endforeach()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# The libraries holding the built-in module tables and the module hook
# runners: one for the core runner and the core's tests, one for the board.
# Their sources are generated once every module is known
# (bk_finish_programs).  bk_no_module_hooks holds runners that call nothing,
# for a program of the port without the interpreter's modules.
foreach(table bk_core_runner_modules bk_board_modules)
    set_source_files_properties(${BK_GENHDR}/${table}.cpp ${BK_GENHDR}/${table}_hooks.cpp PROPERTIES GENERATED TRUE)
    add_library(${table} STATIC ${BK_GENHDR}/${table}.cpp ${BK_GENHDR}/${table}_hooks.cpp)
    add_dependencies(${table} bk_genhdr)
endforeach()
set_source_files_properties(${BK_GENHDR}/bk_no_module_hooks.cpp PROPERTIES GENERATED TRUE)
add_library(bk_no_module_hooks STATIC ${BK_GENHDR}/bk_no_module_hooks.cpp)

set(_BK_MODULE_TABLE_INPUTS ${CMAKE_SOURCE_DIR}/tools/makemoduletable.py ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py
    ${CMAKE_SOURCE_DIR}/py/builtinmodules.txt ${CMAKE_SOURCE_DIR}/py/modulehooks.txt)
set(_BK_MODULE_TABLE_ORDER --order ${CMAKE_SOURCE_DIR}/py/builtinmodules.txt
    --hook-order ${CMAKE_SOURCE_DIR}/py/modulehooks.txt)

# _bk_module_table(name TREE_CHECK libraries...): generates the tables and
# hook runners of the library `name` from the registrations in the sources
# of the libraries.
function(_bk_module_table name tree_check)
    _bk_sources_of(sources ${ARGN})
    set(list_file ${BK_GENHDR}/${name}_sources.txt)
    file(WRITE ${list_file} "${sources}")
    set(out ${BK_GENHDR}/${name}.cpp)
    set(hooks_out ${BK_GENHDR}/${name}_hooks.cpp)
    set(tree_args "")
    if(tree_check)
        set(tree_args --tree ${BK_QSTR_SOURCES_LIST})
    endif()
    add_custom_command(
        OUTPUT ${out} ${hooks_out}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makemoduletable.py ${_BK_MODULE_TABLE_ORDER}
                --sources ${list_file} ${tree_args} --out ${out} --hooks-out ${hooks_out}
        DEPENDS ${_BK_MODULE_TABLE_INPUTS} ${sources} ${BK_QSTR_SCAN_SOURCES}
        COMMENT "Generating the module table ${name}")
endfunction()

set(_bk_empty_list ${BK_GENHDR}/bk_no_module_hooks_sources.txt)
file(WRITE ${_bk_empty_list} "")
add_custom_command(
    OUTPUT ${BK_GENHDR}/bk_no_module_hooks.cpp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makemoduletable.py ${_BK_MODULE_TABLE_ORDER}
            --sources ${_bk_empty_list} --hooks-out ${BK_GENHDR}/bk_no_module_hooks.cpp
    DEPENDS ${_BK_MODULE_TABLE_INPUTS}
    COMMENT "Generating module hook runners that call nothing")

# Called once at the end of the top-level CMakeLists.txt: makes the module
# tables and links the programs that host the interpreter.
function(bk_finish_programs)
    _bk_check_folders_added()
    get_property(modules GLOBAL PROPERTY BK_MODULES)
    get_property(runner_modules GLOBAL PROPERTY BK_CORE_RUNNER_MODULES)

    _bk_module_table(bk_core_runner_modules OFF bk_core ${runner_modules})
    string(REPLACE ";" "," group "bk_core_host;bk_supervisor;bk_core;bk_gchelper;bk_core_runner_modules;${runner_modules}")
    string(REGEX REPLACE ",$" "" group "${group}")
    target_link_libraries(bk_core_host_libs INTERFACE "$<LINK_GROUP:RESCAN,${group}>" bk_tlsf bk_lowmem m)

    # The board's table is made in every build, so that the check that every
    # registered module is part of it always runs.
    _bk_module_table(bk_board_modules ON bk_core ${modules})
    get_property(boards GLOBAL PROPERTY BK_BOARD_LINKS)
    foreach(entry ${boards})
        string(REPLACE "|" ";" entry "${entry}")
        list(POP_FRONT entry target)
        string(REPLACE ";" "," group "${entry};bk_core;bk_gchelper;bk_board_modules;${modules}")
        string(REGEX REPLACE "^,|,$" "" group "${group}")
        target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" bk_tlsf bk_lowmem m)
    endforeach()
endfunction()

# --- tests -------------------------------------------------------------------------

# GoogleTest's header, with the standard headers it pulls in, is compiled
# once, with the test files' own flags, and every test file reuses it.
set(_bk_gtest_pch_source ${BK_GENHDR}/gtest_pch.cpp)
# Written only when missing, so that configuring again rebuilds nothing.
file(CONFIGURE OUTPUT ${_bk_gtest_pch_source} CONTENT "")
add_library(bk_gtest_pch OBJECT ${_bk_gtest_pch_source})
target_compile_options(bk_gtest_pch PRIVATE -O0)
target_link_libraries(bk_gtest_pch PRIVATE GTest::gtest)
target_precompile_headers(bk_gtest_pch PRIVATE <gtest/gtest.h>)

# Even with the header precompiled, every test file costs about five seconds
# of compiler time before its own tests (GoogleTest's templates instantiated
# and described again in each object), so a program's test files are
# compiled together, this many in one unit.  1 compiles each alone, which
# helps to find which file a compiler message is about.
set(BK_GTEST_BATCH 16 CACHE STRING "Test files of one GoogleTest program compiled as one unit")

# _bk_test_target(target sources...): the target's test files (those under
# tests/) compile without optimisation on the precompiled GoogleTest header,
# BK_GTEST_BATCH at a time; the code under test in it keeps the build's
# optimisation and its own headers, each file alone.
function(_bk_test_target target)
    target_precompile_headers(${target} REUSE_FROM bk_gtest_pch)
    # In a unit of several files GCC takes every file but the first for a
    # header, and warns that a test class there derives from a fixture in an
    # anonymous namespace; inside one unit that is sound.
    target_compile_options(${target} PRIVATE -O0 -Wno-subobject-linkage)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BK_GTEST_BATCH})
    foreach(src ${ARGN})
        get_filename_component(path ${src} ABSOLUTE)
        string(FIND "${path}" "${CMAKE_SOURCE_DIR}/tests/" at)
        if(NOT at EQUAL 0)
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON
                                                          SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# bk_add_gtest(name SOURCES ... LIBS ...): a GoogleTest program; each of its
# tests is a CTest test of its own, named name.Suite.Test, so a failure names
# the behaviour.
#
# The test files themselves compile without optimisation: GoogleTest's macros
# make them the slowest files of the build at -O2 (several times slower under
# the sanitizers), and the code under test keeps its flags.  The program's
# own test files are compiled together (BK_GTEST_BATCH), so names private to
# one file (an anonymous namespace, a static helper) must not be used by
# another file of the same program.  A test file of another folder (a shared
# fixture) is compiled once, as an object library that every program listing
# it shares.
#
# OWN_MAIN: the program brings its own main (one that boots the platform and
# runs the tests as its application), so its tests are listed when CTest
# runs rather than at build time.  TEST_FILTER leaves out of CTest the cases
# that only a script runs, with the options they need.
function(bk_add_gtest name)
    cmake_parse_arguments(ARG "OWN_MAIN" "TEST_FILTER" "SOURCES;LIBS" ${ARGN})
    set(own "")
    set(shared "")
    foreach(src ${ARG_SOURCES})
        get_filename_component(path ${src} ABSOLUTE)
        get_filename_component(dir ${path} DIRECTORY)
        string(FIND "${path}" "${CMAKE_SOURCE_DIR}/tests/" at)
        if(NOT at EQUAL 0 OR dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
            list(APPEND own ${src})
        else()
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
            string(MAKE_C_IDENTIFIER "bk_test_${rel}" lib)
            if(NOT TARGET ${lib})
                add_library(${lib} OBJECT ${path})
                _bk_test_target(${lib} ${path})
                target_link_libraries(${lib} PRIVATE GTest::gtest)
                add_dependencies(${lib} bk_genhdr)
            endif()
            list(APPEND shared ${lib})
        endif()
    endforeach()
    add_executable(${name} ${own})
    _bk_test_target(${name} ${own})
    set(discovery "")
    set(main GTest::gtest_main)
    if(ARG_OWN_MAIN)
        set(discovery DISCOVERY_MODE PRE_TEST)
        set(main "")
    endif()
    if(ARG_TEST_FILTER)
        list(APPEND discovery TEST_FILTER ${ARG_TEST_FILTER})
    endif()
    target_link_libraries(${name} PRIVATE ${shared} ${ARG_LIBS} GTest::gtest ${main} Threads::Threads)
    gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 ${discovery}
                         PROPERTIES ENVIRONMENT "${BK_TEST_ENV}" TIMEOUT 600)
endfunction()

# bk_add_platform_app(target SOURCES ... [LIBS ...] [TEST name [SCRIPT script] [ARGS ...]]):
# an application of its own on the platform layer (its app_main runs on the
# simulated board's main thread).  With TEST, CTest runs it unpaced with the
# console on standard input/output and a flash image in the build folder,
# through SCRIPT when one is given (the script gets the program's path and
# gives the options); it passes by exiting 0.
function(bk_add_platform_app target)
    cmake_parse_arguments(ARG "" "TEST;SCRIPT" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE bk_platform bk_platform_main ${ARG_LIBS} Threads::Threads)
    if(NOT ARG_TEST)
        return()
    endif()
    if(ARG_SCRIPT)
        set(command ${ARG_SCRIPT} $<TARGET_FILE:${target}> ${ARG_ARGS})
    else()
        set(command ${target} -no-rt -uart_stdinout -flash=${CMAKE_CURRENT_BINARY_DIR}/${ARG_TEST}_flash.bin ${ARG_ARGS})
    endif()
    add_test(NAME ${ARG_TEST} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${ARG_TEST} PROPERTIES ENVIRONMENT "${BK_TEST_ENV}" TIMEOUT ${BK_NATIVE_TEST_TIMEOUT})
endfunction()

# CTest starts the costliest tests first.  A fresh build has no record of
# what each test took, so the kinds that take longest say so themselves: the
# scripts (sweeps, many boards, real-time waits) and the core runner's
# collection stress copies; otherwise a long one started last holds the run
# with one core busy.
set(BK_SCRIPT_TEST_COST 30)
set(BK_STRESS_TEST_COST 10)

# A program's run (the core runner's, a board's) ends by its own bound when it
# hangs or loops (tools/run_bound.py: the processor time it used, or a minute
# neither computing nor writing), never by the wall time a loaded machine
# makes it take.  CTest's limit is only the guard of a hang that bound misses:
# five times the processor bound (300 s), so that a runaway loop given a
# fifth of a processor still meets its own bound first.
set(BK_BOUNDED_RUN_TIMEOUT 1500)
# A script's waits for a board or a tool are bounded the same way
# (run_bound: while it computes or writes), and its own work is light: its
# CTest limit is the same outer guard.
set(BK_SCRIPT_TIMEOUT ${BK_BOUNDED_RUN_TIMEOUT})
# A native test program's run has no bound of its own: its limit leaves
# room for a loaded host beside the kernel's 45 s lease break that some
# wait out by design.
set(BK_NATIVE_TEST_TIMEOUT 300)

# bk_add_board_tests(): every NAME.py with a NAME.exp beside it, in any
# folder below this one, runs on build/brasswick through the board harness
# as the test board_FOLDER_NAME, and, where BK_BOARD_GC_STRESS_TESTS is on,
# again as board_FOLDER_NAME_gc_stress with a collection before every
# allocation; a scripted board test
# (NAME_test.py without .exp) runs with the same arguments.  ROWS takes
# FOLDER_NAME=N pairs: that scripted test's table of cases runs as N tests
# board_FOLDER_NAME_row_K, K = 1..N, each given --row K/N (the harness's
# rows() picks its cases), so that ctest runs a long table side by side;
# board_FOLDER_NAME_TESTS names the tests of each scripted test for the caller.
function(bk_add_board_tests)
    cmake_parse_arguments(ARG "" "" "ROWS" ${ARGN})
    set(programs "")
    file(GLOB_RECURSE expected CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.exp)
    foreach(exp ${expected})
        string(REGEX REPLACE "\\.exp$" ".py" program ${exp})
        list(APPEND programs ${program})
    endforeach()
    file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.py)
    set(board_args --brasswick $<TARGET_FILE:brasswick> --bk-flash $<TARGET_FILE:bk-flash>)
    foreach(path ${programs} ${scripts})
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${path})
        if(path IN_LIST programs)
            string(REGEX REPLACE "\\.py$" "" name ${rel})
            set(command ${CMAKE_CURRENT_SOURCE_DIR}/board_harness.py ${board_args} ${path})
        else()
            string(REGEX REPLACE "_test\\.py$" "" name ${rel})
            set(command ${path} ${board_args})
        endif()
        string(REPLACE "/" "_" name ${name})
        set(rows 0)
        foreach(entry ${ARG_ROWS})
            if(entry MATCHES "^${name}=([0-9]+)$")
                set(rows ${CMAKE_MATCH_1})
            endif()
        endforeach()
        if(rows GREATER 0)
            list(REMOVE_ITEM ARG_ROWS ${name}=${rows})
            set(tests "")
            foreach(row RANGE 1 ${rows})
                add_test(NAME board_${name}_row_${row} COMMAND ${Python3_EXECUTABLE} ${command} --row ${row}/${rows})
                list(APPEND tests board_${name}_row_${row})
            endforeach()
            set_tests_properties(${tests} PROPERTIES TIMEOUT ${BK_SCRIPT_TIMEOUT} COST ${BK_SCRIPT_TEST_COST})
            set(board_${name}_TESTS ${tests} PARENT_SCOPE)
            continue()
        endif()
        add_test(NAME board_${name} COMMAND ${Python3_EXECUTABLE} ${command})
        if(path IN_LIST programs)
            set_tests_properties(board_${name} PROPERTIES TIMEOUT ${BK_BOUNDED_RUN_TIMEOUT})
        else()
            set_tests_properties(board_${name} PROPERTIES TIMEOUT ${BK_SCRIPT_TIMEOUT})
        endif()
        if(path IN_LIST programs AND BK_BOARD_GC_STRESS_TESTS)
            # An object held only through a pointer into it is then lost at once.
            add_test(NAME board_${name}_gc_stress COMMAND ${Python3_EXECUTABLE} ${command})
            set_tests_properties(board_${name}_gc_stress PROPERTIES TIMEOUT ${BK_BOUNDED_RUN_TIMEOUT}
                                 ENVIRONMENT "BK_GC_STRESS=1")
        elseif(NOT path IN_LIST programs)
            set_tests_properties(board_${name} PROPERTIES COST ${BK_SCRIPT_TEST_COST})
            set(board_${name}_TESTS board_${name} PARENT_SCOPE)
        endif()
    endforeach()
    if(ARG_ROWS)
        message(FATAL_ERROR "bk_add_board_tests: no scripted board test for ROWS ${ARG_ROWS}")
    endif()
endfunction()

# bk_add_py_programs(prefix dir): every Python program under dir (recursively;
# files and folders whose names begin with "_" are modules the programs
# import) is a test prefix_<sub>_<name> on the core runner.  A program must
# print what <name>.exp beside it holds, or, without that file, what the
# host's CPython prints.  Each program runs a second time as
# prefix_<sub>_<name>_gc_stress, collecting before every allocation.
function(bk_add_py_programs prefix dir)
    file(GLOB_RECURSE programs CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.py)
    list(SORT programs)
    foreach(program ${programs})
        if(program MATCHES "(^|/)_")
            continue()
        endif()
        string(REGEX REPLACE "\\.py$" "" name ${program})
        string(REPLACE "/" "_" name ${name})
        set(command ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/run_program.py
                    --runner $<TARGET_FILE:bk-core> ${dir}/${program})
        add_test(NAME ${prefix}_${name} COMMAND ${command})
        set_tests_properties(${prefix}_${name} PROPERTIES ENVIRONMENT "${BK_TEST_ENV}"
                             TIMEOUT ${BK_BOUNDED_RUN_TIMEOUT})
        # The same program with a collection before every allocation: an
        # object held only through a pointer into it, or through nothing,
        # is then reclaimed at once and the output shows it.
        add_test(NAME ${prefix}_${name}_gc_stress COMMAND ${command})
        set_tests_properties(${prefix}_${name}_gc_stress PROPERTIES ENVIRONMENT "${BK_TEST_ENV};BK_GC_STRESS=1"
                             TIMEOUT ${BK_BOUNDED_RUN_TIMEOUT} COST ${BK_STRESS_TEST_COST})
    endforeach()
endfunction()

# bk_add_test_program(name SOURCES ... [LIBS ...]): a program of the tests
# that a script test drives (it takes $<TARGET_FILE:name>), on the core
# runner's host services with LIBS.
function(bk_add_test_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    add_dependencies(${name} bk_genhdr)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${BK_CORE_HOST_LIBS} Threads::Threads)
endfunction()

# bk_add_script_test(name SCRIPT [ARGS ...] [PYTHON python]): a Python script
# that drives a program from outside; it passes by exiting 0.  PYTHON names
# another interpreter (the system's, for its Debian packages).
function(bk_add_script_test name)
    cmake_parse_arguments(ARG "" "SCRIPT;PYTHON" "ARGS" ${ARGN})
    if(NOT ARG_PYTHON)
        set(ARG_PYTHON ${Python3_EXECUTABLE})
    endif()
    add_test(NAME ${name} COMMAND ${ARG_PYTHON} ${ARG_SCRIPT} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${BK_TEST_ENV}" TIMEOUT ${BK_SCRIPT_TIMEOUT}
                                             COST ${BK_SCRIPT_TEST_COST})
endfunction()

# bk_add_fuzz_target(name SOURCES ... SEEDS dir [LIBS ...]): a fuzz target
# over the interpreter on the host services.  SOURCES define
# LLVMFuzzerTestOneInput; dir holds the seed inputs.  Every build gets
# name_fuzz_smoke and its CTest test (the seeds, then five seconds of
# mutations); a BK_FUZZ build also gets name_fuzz, linked with libFuzzer,
# for long runs (tests/fuzz/CMakeLists.txt).
function(bk_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
    get_filename_component(seeds ${ARG_SEEDS} ABSOLUTE)
    # The smoke driver is compiled once for every target.
    if(NOT TARGET bk_fuzz_smoke_driver)
        add_library(bk_fuzz_smoke_driver OBJECT ${CMAKE_SOURCE_DIR}/tests/fuzz/smoke_driver.cpp)
        add_dependencies(bk_fuzz_smoke_driver bk_genhdr)
    endif()
    add_executable(${name}_fuzz_smoke ${ARG_SOURCES})
    target_link_libraries(${name}_fuzz_smoke PRIVATE bk_fuzz_smoke_driver ${ARG_LIBS} ${BK_CORE_HOST_LIBS}
                          Threads::Threads)
    add_test(NAME ${name}_fuzz_smoke COMMAND ${name}_fuzz_smoke 5 ${seeds})
    set_tests_properties(${name}_fuzz_smoke PROPERTIES ENVIRONMENT "${BK_TEST_ENV}" TIMEOUT 120)
    if(BK_FUZZ)
        add_executable(${name}_fuzz ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/libfuzzer_main.cpp)
        target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} ${BK_CORE_HOST_LIBS} Threads::Threads
                              ${BK_LIBFUZZER_LIB})
        target_link_options(${name}_fuzz PRIVATE -Wl,--wrap=__sanitizer_cov_trace_pc)
    endif()
endfunction()
