# Shared build rules: warnings, sanitizers and the helpers every folder uses.

# Warnings apply to our own targets only (third-party headers come in as SYSTEM).
add_library(ow_warnings INTERFACE)
target_compile_options(ow_warnings INTERFACE -Wall -Wextra -Werror -Wno-unused-parameter)

if(OW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OW_FUZZ)
  # Everything the fuzz build compiles carries libFuzzer's coverage counters, so
  # the harnesses see the edges of the code under test, not only their own.
  # Only the harness programs link libFuzzer itself (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(OW_TSAN)
  # GCC warns that ThreadSanitizer does not model atomic_thread_fence (Asio uses
  # one); the fences there pair with atomics TSan does see, so the warning is noise.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# ow_module(NAME SOURCES... DEPS ...): one static library per folder.
# Sources are picked up by glob so that a new file in a folder needs no edit here.
function(ow_module name)
  cmake_parse_arguments(M "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ow_warnings ${M_DEPS} PUBLIC ${M_PUBLIC_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_PUBLIC_DEPS})
  endif()
endfunction()

# ow_test_suite(NAME DIR LIBS...): one GoogleTest binary from tests/DIR/*_test.cpp.
# Label "unit" marks suites the sanitizer build runs too.
function(ow_test_suite name dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ow_warnings ow_test_support ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE OW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 300)
  # gtest_discover_tests splits a list-valued property ("unit;tsan" would become
  # LABELS unit plus a bogus property tsan), so the labels are set by a script
  # that ctest includes after the discovered tests.
  set(labelScript "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${labelScript}"
       "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labelScript}")
  # One build target per label (ow_unit_targets, ow_tsan_targets...), so the
  # sanitizer builds compile only what they run.
  foreach(label IN LISTS T_LABELS)
    ow_label_target(${label} ${name})
  endforeach()
endfunction()

# ow_label_target(LABEL TARGET): adds TARGET to the aggregate target ow_LABEL_targets.
function(ow_label_target label target)
  if(NOT TARGET ow_${label}_targets)
    add_custom_target(ow_${label}_targets)
  endif()
  add_dependencies(ow_${label}_targets ${target})
endfunction()
