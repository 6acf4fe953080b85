# zm_module(<Name> DIR <dir> [DEPS <targets>...] [INCLUDE_DIRS <dirs>...] [PRIVATE_INCLUDE_DIRS <dirs>...]
#           [TSAN_FILTER <gtest filter>])
#
# One static library per module: every .cpp under <dir>/Public and <dir>/Private
# (and any extra SOURCES_DIRS) is compiled; <dir>/Public is the public include
# root. When <dir>/Tests holds sources, they become the module's GoogleTest
# executable <Name>Tests, registered with CTest under the label "unit".
# TSAN_FILTER names the cases that exercise threads: they are registered a second
# time, as <Name>Tests.tsan under the label "tsan", for the ThreadSanitizer build.
function(zm_module NAME)
  cmake_parse_arguments(ZM "" "DIR;TSAN_FILTER" "DEPS;INCLUDE_DIRS;PRIVATE_INCLUDE_DIRS;SOURCES_DIRS;TEST_DEPS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ZM_DIR})
  set(_globs ${_dir}/Public/*.cpp ${_dir}/Private/*.cpp)
  foreach(_extra ${ZM_SOURCES_DIRS})
    list(APPEND _globs ${_extra}/*.cpp)
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${_globs})
  if(_srcs)
    add_library(${NAME} STATIC ${_srcs})
    set(_vis PUBLIC)
  else()
    add_library(${NAME} INTERFACE)
    set(_vis INTERFACE)
  endif()
  if(EXISTS ${_dir}/Public)
    target_include_directories(${NAME} ${_vis} ${_dir}/Public)
  endif()
  if(ZM_INCLUDE_DIRS)
    target_include_directories(${NAME} ${_vis} ${ZM_INCLUDE_DIRS})
  endif()
  if(_srcs)
    target_include_directories(${NAME} PRIVATE ${_dir}/Private ${ZM_PRIVATE_INCLUDE_DIRS})
  endif()
  if(ZM_DEPS)
    target_link_libraries(${NAME} ${_vis} ${ZM_DEPS})
  endif()
  zm_generated_header_stubs(${NAME} ${_dir} ${_vis})
  if(_srcs)
    # Modules register themselves (IMPLEMENT_MODULE, reflection) from static
    # initialisers that nothing references, so every program takes each module
    # library whole. SHELL: keeps the three words together through de-duplication.
    target_link_options(${NAME} INTERFACE
      "SHELL:-Wl,--whole-archive $<TARGET_FILE:${NAME}> -Wl,--no-whole-archive")
  endif()

  if(ZM_BUILD_TESTS)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${_dir}/Tests/*.cpp)
    if(_tests)
      add_executable(${NAME}Tests ${_tests})
      target_include_directories(${NAME}Tests PRIVATE ${_dir}/Tests ${_dir}/Private ${ZM_PRIVATE_INCLUDE_DIRS})
      target_link_libraries(${NAME}Tests PRIVATE ${NAME} ${ZM_TEST_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
      # One CTest entry per executable keeps the run short; gtest filters pick cases.
      add_test(NAME ${NAME}Tests COMMAND ${NAME}Tests --gtest_brief=1)
      set_tests_properties(${NAME}Tests PROPERTIES TIMEOUT 1800 LABELS unit)
      if(ZM_TSAN_FILTER)
        # The same executable on its threaded cases; fails when a pattern selects none.
        add_test(NAME ${NAME}Tests.tsan
          COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/RunTestSubset.sh $<TARGET_FILE:${NAME}Tests>
                  "${ZM_TSAN_FILTER}" --gtest_brief=1)
        set_tests_properties(${NAME}Tests.tsan PROPERTIES TIMEOUT 1800 LABELS tsan)
        # One target builds every executable the "tsan" label runs.
        if(NOT TARGET ZemloTsanTests)
          add_custom_target(ZemloTsanTests)
        endif()
        add_dependencies(ZemloTsanTests ${NAME}Tests)
      endif()
    endif()
  endif()
endfunction()

# The engine's headers include "<Header>.generated.h" for the reflection code its
# header tool writes. Here reflection is registered by hand beside each type, so
# every header of a module gets an empty stub of that name in the build tree.
function(zm_generated_header_stubs NAME DIR VIS)
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${DIR}/Public/*.h ${DIR}/Private/*.h ${DIR}/Classes/*.h)
  set(_gen ${CMAKE_BINARY_DIR}/Generated/${NAME})
  foreach(_h ${_headers})
    get_filename_component(_base ${_h} NAME_WE)
    set(_stub ${_gen}/${_base}.generated.h)
    if(NOT EXISTS ${_stub})
      file(WRITE ${_stub} "#pragma once\n// Reflection for ${_base}.h is registered by hand beside the type.\n")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${_gen})
  target_include_directories(${NAME} ${VIS} ${_gen})
endfunction()
