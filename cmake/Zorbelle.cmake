# Helpers shared by every component's CMakeLists.

# Every executable we build carries the version note (see src/platform/version.h). The note's
# object file is added to the executable itself: a static library's unreferenced object would
# never be linked in.
function(zrb_add_executable name)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:zrb_version_note>)
endfunction()

# zrb_add_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <target>... [TIMEOUT <s>]
#               [RESOURCE_LOCK <lock>])
# One GoogleTest program; each of its tests becomes a CTest test run in its own process, carrying
# the component labels and a generous time-out that turns a hang into a failure. Tests sharing a
# RESOURCE_LOCK never run at the same time.
function(zrb_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  zrb_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${lock})
  # The discovery splits a list of labels into separate words, so the labels are set afterwards,
  # by a file CTest reads after the discovered tests.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# zrb_add_fuzzer(<name> SOURCES <file>... LIBS <target>...)
# A libFuzzer program, built only with clang (run it by hand with its corpus folder). Under other
# compilers the fuzz entry is exercised by a test that replays its corpus.
function(zrb_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# An object library holding one version note with the given numbers. The project's own note is
# zrb_version_note; tests make stubs with other numbers.
function(zrb_version_note_library name major minor build revision)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/src/platform/linux/version_note.cpp)
  target_compile_definitions(${name} PRIVATE
    ZRB_VERSION_MAJOR=${major} ZRB_VERSION_MINOR=${minor}
    ZRB_VERSION_BUILD=${build} ZRB_VERSION_REVISION=${revision})
endfunction()
