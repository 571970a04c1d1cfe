# Helpers shared by every component's CMakeLists.

# Every executable we build carries the version note (see src/platform/version.h). The note's
# object file is added to the executable itself: a static library's unreferenced object would
# never be linked in.
function(zrb_add_executable name)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:zrb_version_note>)
endfunction()

# zrb_add_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <target>... [TIMEOUT <s>]
#               [RESOURCE_LOCK <lock>] [OWN_PROCESSES])
# One GoogleTest program; each of its tests becomes a CTest test run in its own process, carrying
# the component labels and a generous time-out that turns a hang into a failure. Tests sharing a
# RESOURCE_LOCK never run at the same time. With OWN_PROCESSES each test runs in process namespaces
# of its own (tests/support/process_namespaces.h): the programs whose tests start launchers or
# find and end processes by name.
function(zrb_add_gtest name)
  cmake_parse_arguments(ARG "OWN_PROCESSES" "TIMEOUT;RESOURCE_LOCK" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  zrb_add_executable(${name} ${ARG_SOURCES})
  if(ARG_OWN_PROCESSES)
    set(main $<TARGET_OBJECTS:own_processes_main>)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock ${main})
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

# zrb_add_resource_table(<target> <folder> [FUNCTION <name>])
# Compiles every file of <folder> (relative to the current source folder) into a table linked into
# <target>, reached through `const platform::resources::Table& <name>()` (default
# resourceTable_<folder name>; see src/platform/resources.h). zrb-resgen names the files and fails
# the build on a fault. Files added to or removed from the folder are seen at the next build.
function(zrb_add_resource_table target folder)
  cmake_parse_arguments(ARG "" "FUNCTION" "" ${ARGN})
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT ARG_FUNCTION)
    get_filename_component(folder_name "${folder}" NAME)
    string(MAKE_C_IDENTIFIER "resourceTable_${folder_name}" ARG_FUNCTION)
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/zrb_resources/${target}")
  set(source "${out_dir}/${ARG_FUNCTION}.cpp")
  get_property(tables TARGET ${target} PROPERTY ZRB_RESOURCE_TABLES)
  if(ARG_FUNCTION IN_LIST tables)
    message(FATAL_ERROR "zrb_add_resource_table: ${target} already has a table ${ARG_FUNCTION}(); pass FUNCTION <name>")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY ZRB_RESOURCE_TABLES ${ARG_FUNCTION})

  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  list(SORT files)
  # A file removed, or added with an old time stamp, changes no input's time; the list of files
  # does, and it is rewritten only when it changes.
  set(manifest "${out_dir}/${ARG_FUNCTION}.files")
  list(JOIN files "\n" manifest_text)
  set(old_manifest_text "")
  if(EXISTS "${manifest}")
    file(READ "${manifest}" old_manifest_text)
  endif()
  if(NOT old_manifest_text STREQUAL manifest_text)
    file(WRITE "${manifest}" "${manifest_text}")
  endif()

  add_custom_command(OUTPUT "${source}"
    COMMAND zrb-resgen "${folder}" "${source}" ${ARG_FUNCTION}
    DEPENDS zrb-resgen ${files} "${manifest}"
    COMMENT "Compiling the resources of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  target_link_libraries(${target} PRIVATE platform)
endfunction()
