# Each folder under src/ is one component, declared by its CMakeLists.txt with
# lmr_component(NAME SOURCES ... DEPS ... LIBS ...):
# - lmr_NAME_objects, an OBJECT library: the folder's sources, compiled once;
# - lmr_NAME, a static library over those objects for the programs that link
#   a component directly (tests, benchmarks, fuzz targets); its DEPS and LIBS
#   follow it.
# The shared library is made of every component's objects (src/CMakeLists.txt).
#
# Include paths: every file includes by the path below src/ ("io/cam_file.h"),
# and sees only the headers of its own component and of the components it
# links. Each component's include folder in the build tree,
# include/NAME, holds one link, include/NAME/NAME -> src/NAME, and is the
# component's PUBLIC include directory; DEPS pass it on, so an include of a
# component not linked (a higher layer) does not compile. The same table of
# DEPS is written to layers.txt in the build folder for
# tests/support/check_layers.sh, which also reads the files no build compiles.
set_property(GLOBAL PROPERTY LMR_COMPONENTS "")
set_property(GLOBAL PROPERTY LMR_COMPONENT_LIBS "")
set_property(GLOBAL PROPERTY LMR_LAYER_TABLE "")

# The warnings of the project, for every target it builds (lmr_use_warnings
# gives them to each target of a folder and its subfolders); errors with
# CMAKE_COMPILE_WARNING_AS_ERROR, which the presets that CI and scripts/test
# use turn on.
add_library(lmr_warnings INTERFACE)
if(MSVC)
  target_compile_options(lmr_warnings INTERFACE /W4)
else()
  target_compile_options(lmr_warnings INTERFACE -Wall -Wextra)
endif()

# The library and the tools take more: a name that hides another, a value
# narrowed without a cast, a class with virtual functions deleted through its
# base without a virtual destructor, a virtual function hidden by an overload,
# a case that runs on into the next, a cast that drops const, and (gcc) a
# condition or branch written twice. Mixing signed and unsigned is left out
# (clang's -Wconversion counts it too): it flags every int used as an index.
add_library(lmr_strict_warnings INTERFACE)
if(NOT MSVC)
  target_compile_options(lmr_strict_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
      -Woverloaded-virtual -Wimplicit-fallthrough -Wcast-qual>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wduplicated-cond
      -Wduplicated-branches -Wlogical-op>)
endif()

# lmr_use_warnings(DIR [INTERFACE]): the warnings of INTERFACE (lmr_warnings
# when not named) for every target of DIR and its subfolders.
function(lmr_use_warnings dir)
  set(warnings lmr_warnings)
  if(ARGC GREATER 1)
    set(warnings ${ARGV1})
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${t} PRIVATE ${warnings})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    lmr_use_warnings(${d} ${warnings})
  endforeach()
endfunction()

function(lmr_component name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    message(FATAL_ERROR "lmr_component(${name}): no SOURCES")
  endif()
  set(headers ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${headers}/${name} SYMBOLIC)
  set(includes ${headers} ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)

  set(objects lmr_${name}_objects)
  add_library(${objects} OBJECT ${A_SOURCES})
  target_include_directories(${objects} PUBLIC ${includes})
  target_link_libraries(${objects} PUBLIC ${A_DEPS} ${A_LIBS})
  target_compile_definitions(${objects} PRIVATE LMR_BUILDING_LIBRARY=1)

  add_library(lmr_${name} STATIC $<TARGET_OBJECTS:${objects}>)
  target_include_directories(lmr_${name} PUBLIC ${includes})
  target_link_libraries(lmr_${name} PUBLIC ${A_DEPS} ${A_LIBS})

  set_property(GLOBAL APPEND PROPERTY LMR_COMPONENTS ${name})
  set_property(GLOBAL APPEND PROPERTY LMR_COMPONENT_LIBS ${A_LIBS})
  list(TRANSFORM A_DEPS REPLACE "^lmr_" "")
  list(JOIN A_DEPS " " deps)
  set_property(GLOBAL APPEND_STRING PROPERTY LMR_LAYER_TABLE "${name}: ${deps}\n")
endfunction()

# A GoogleTest executable; each test case becomes a CTest test.
function(lmr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    message(FATAL_ERROR "lmr_test(${name}): no SOURCES")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  lmr_test_program_warnings(${name})
  target_compile_definitions(${name} PRIVATE
    LMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LMR_TESTIMAGES_DIR="${LMR_TESTIMAGES_DIR}"
    LMR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${name} lmr_test_data)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LMR_TESTIMAGES_DIR=${LMR_TESTIMAGES_DIR}")
endfunction()

# gcc 12 at -O3 reports out-of-bounds and overlap in the standard library's
# vector and string code that test programs inline heavily (false alarms,
# fixed in later releases). In test programs they stay warnings; library and
# tool code keeps every warning an error.
function(lmr_test_program_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=restrict
      -Wno-error=stringop-overflow -Wno-error=stringop-overread)
  endif()
endfunction()
