# Helpers shared by every component's CMakeLists.

# Every executable we build carries the version note (see src/platform/version.h). The note's
# object file is added to the executable itself: a static library's unreferenced object would
# never be linked in.
function(zrb_add_executable name)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:zrb_version_note>)
endfunction()

# zrb_add_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <target>...)
# One GoogleTest program; each of its tests becomes a CTest test run in its own process, carrying
# the component labels and a generous time-out that turns a hang into a failure.
function(zrb_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  zrb_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# An object library holding one version note with the given numbers. The project's own note is
# zrb_version_note; tests make stubs with other numbers.
function(zrb_version_note_library name major minor build revision)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/src/platform/linux/version_note.cpp)
  target_compile_definitions(${name} PRIVATE
    ZRB_VERSION_MAJOR=${major} ZRB_VERSION_MINOR=${minor}
    ZRB_VERSION_BUILD=${build} ZRB_VERSION_REVISION=${revision})
endfunction()
