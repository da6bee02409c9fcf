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

# ow_module(NAME SOURCES... HEADERS... DEPS... PUBLIC_DEPS...): one static library.
# Paths are relative to the calling folder (a module may take files from a
# neighbouring folder, e.g. ../lobby/net_state.cpp, where one folder holds two
# layers). Each module gets an include root of its own in the build tree that
# holds only its headers, at their usual paths (symlinks:
# build/include/<module>/agent/lobby/players.h -> the source), so a module sees
# the headers of exactly the modules it links and the include strings stay as
# they are. PRIVATE_HEADERS are the module's own (an include root only its
# sources see). DEPS are linked PRIVATE; PUBLIC_DEPS only where a public
# header of this module includes a header of the lower one.
# scripts/check_layers.py checks the includes against the allowed graph.
function(ow_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HEADERS;PRIVATE_HEADERS;DEPS;PUBLIC_DEPS" ${ARGN})
  set(root "${PROJECT_BINARY_DIR}/include/${name}")
  set(privateRoot "${PROJECT_BINARY_DIR}/include/${name}.private")
  ow_link_headers(publicHeaders "${root}" ${M_HEADERS})
  ow_link_headers(privateHeaders "${privateRoot}" ${M_PRIVATE_HEADERS})
  ow_write_manifest(${name} SOURCES ${M_SOURCES} HEADERS ${publicHeaders} ${privateHeaders}
                    DEPS ${M_DEPS} ${M_PUBLIC_DEPS})
  if(M_SOURCES)
    add_library(${name} STATIC ${M_SOURCES} ${publicHeaders} ${privateHeaders})
    target_include_directories(${name} PUBLIC "${root}" PRIVATE "${privateRoot}")
    target_link_libraries(${name} PRIVATE ow_warnings ${M_DEPS} PUBLIC ${M_PUBLIC_DEPS})
  else()
    add_library(${name} INTERFACE ${publicHeaders})
    target_include_directories(${name} INTERFACE "${root}")
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_PUBLIC_DEPS})
  endif()
endfunction()

# ow_write_manifest(NAME SOURCES... HEADERS... DEPS...): records a module's
# files and direct links in build/modules/NAME.txt, one "kind path" line each,
# for scripts/check_layers.py (the allowed graph itself is written there).
function(ow_write_manifest name)
  cmake_parse_arguments(W "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  set(text "")
  foreach(f IN LISTS W_SOURCES)
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    string(APPEND text "source ${rel}\n")
  endforeach()
  foreach(f IN LISTS W_HEADERS)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${f}")
    string(APPEND text "header ${rel}\n")
  endforeach()
  foreach(d IN LISTS W_DEPS)
    string(APPEND text "dep ${d}\n")
  endforeach()
  file(WRITE "${PROJECT_BINARY_DIR}/modules/${name}.txt" "${text}")
endfunction()

# ow_link_headers(OUT ROOT HEADERS...): symlinks each header (relative to the
# calling folder) into ROOT at its path from the project root; OUT gets the
# absolute header paths. ROOT is made afresh, so a header taken out of a
# module's list is gone from its root too.
function(ow_link_headers out root)
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  set(headers "")
  foreach(h IN LISTS ARGN)
    get_filename_component(abs "${h}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${abs}")
      message(FATAL_ERROR "no header ${abs}")
    endif()
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    get_filename_component(dir "${root}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${abs}" "${root}/${rel}" SYMBOLIC)
    list(APPEND headers "${abs}")
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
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
  target_link_libraries(${name} PRIVATE ow_warnings ow_test_headers ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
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
