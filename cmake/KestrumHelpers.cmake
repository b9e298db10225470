# Shared build helpers.

# Narrow literals of the non-GUI code are GBK, as every text on the wire and on disk.
function(kestrum_gbk_target target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
endfunction()

# In a sanitizer build only: the program reads the project's suppressions of
# reports that lie wholly in libraries not built for the sanitizer, so that no
# *SAN_OPTIONS are needed; a normal build links nothing of it.
function(kestrum_sanitizer_suppressions target)
  if(KESTRUM_SANITIZE OR KESTRUM_TSAN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SanitizerSuppressions.cpp)
  endif()
endfunction()

# kestrum_add_test(NAME SOURCES src... [LIBS lib...] [NO_GBK] [RUN_SERIAL] [TIMEOUT seconds])
# One test program; every GoogleTest case becomes its own CTest test so that
# ctest -j runs them in parallel. RUN_SERIAL: its cases run while no other
# test does (they measure the process's memory, which a loaded machine moves).
function(kestrum_add_test name)
  cmake_parse_arguments(T "NO_GBK;RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  kestrum_sanitizer_suppressions(${name})
  # The shared window hub of the tests (header only).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # GoogleTest's EXPECT macros guard their own else; g++ still warns when one
  # is the body of an if without braces.
  target_compile_options(${name} PRIVATE -Wno-dangling-else)
  if(NOT T_NO_GBK)
    kestrum_gbk_target(${name})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Qt's runtime folder lies in the build tree, not in /tmp (Qt wants it private).
  set(runtime ${CMAKE_BINARY_DIR}/tests/runtime)
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               RUN_SERIAL ${T_RUN_SERIAL}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${runtime}")
endfunction()

# kestrum_protoc(OUT_SRCS OUT_HDRS proto-file OUTDIR dir)
# Generates the C++ classes of one schema at build time; never committed.
function(kestrum_protoc out_srcs out_hdrs proto outdir)
  get_filename_component(abs ${proto} ABSOLUTE)
  get_filename_component(dir ${abs} DIRECTORY)
  get_filename_component(base ${abs} NAME_WE)
  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(
    OUTPUT ${outdir}/${base}.pb.cc ${outdir}/${base}.pb.h
    COMMAND protobuf::protoc --cpp_out=${outdir} -I${dir} ${abs}
    DEPENDS ${abs} protobuf::protoc
    COMMENT "protoc ${base}.proto"
    VERBATIM)
  set(${out_srcs} ${outdir}/${base}.pb.cc PARENT_SCOPE)
  set(${out_hdrs} ${outdir}/${base}.pb.h PARENT_SCOPE)
endfunction()

# Targets that open the simulator's sample market know where it lies.
function(kestrum_sim_data target)
  target_compile_definitions(${target} PRIVATE KESTRUM_SIM_DATA="${PROJECT_SOURCE_DIR}/simulator/data")
endfunction()

# Targets that read files of the source tree find it by the build's absolute
# path: __FILE__ may be relative (a compiler cache rewrites it).
function(kestrum_source_dir target)
  target_compile_definitions(${target} PRIVATE KESTRUM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# kestrum_add_test_dir([LIBS lib...] [TIMEOUT seconds] [NO_GBK] [SERIAL name...])
# Every *Test.cpp of the calling folder becomes its own test program, so that a
# folder shared by several components never breaks on one of them. NO_GBK for
# window tests, whose literals stay UTF-8; the programs named in SERIAL run
# alone (RUN_SERIAL of kestrum_add_test).
function(kestrum_add_test_dir)
  cmake_parse_arguments(T "NO_GBK" "TIMEOUT" "LIBS;SERIAL" ${ARGN})
  set(extra)
  if(T_NO_GBK)
    set(extra NO_GBK)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake ${base})
    string(TOLOWER ${snake} name)
    set(serial)
    if(name IN_LIST T_SERIAL)
      set(serial RUN_SERIAL)
    endif()
    if(T_TIMEOUT)
      kestrum_add_test(${name} SOURCES ${src} LIBS ${T_LIBS} TIMEOUT ${T_TIMEOUT} ${extra} ${serial})
    else()
      kestrum_add_test(${name} SOURCES ${src} LIBS ${T_LIBS} ${extra} ${serial})
    endif()
  endforeach()
endfunction()

# kestrum_add_window_tests([LIBS lib...])
# Window tests of the calling folder: UTF-8 literals, Qt's moc and test
# library, the shared test support and the simulator's sample market.
function(kestrum_add_window_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  kestrum_add_test_dir(LIBS kestrum_shell kestrumsim Qt6::Test ${T_LIBS} NO_GBK)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake ${base})
    string(TOLOWER ${snake} name)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_compile_definitions(${name} PRIVATE KESTRUM_PROGRAM_FILES="${PROJECT_SOURCE_DIR}/terminal/res/program")
    kestrum_sim_data(${name})
  endforeach()
endfunction()
