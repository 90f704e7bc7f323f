# Each folder under src/ is one component: a static, position-independent
# library named lmr_<folder> built from the .cpp files of the folder (and, for
# the platform layer, of its backend subfolder). The shared library links them
# all whole; tests link only the components they exercise.
set(LMR_COMPONENTS "" CACHE INTERNAL "")

function(lmr_component name)
  cmake_parse_arguments(A "" "" "DEPS;EXTRA_DIRS;LIBS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(d IN LISTS A_EXTRA_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(srcs)
    add_library(lmr_${name} STATIC ${srcs})
    target_include_directories(lmr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(lmr_${name} PUBLIC ${A_DEPS} ${A_LIBS})
    target_compile_definitions(lmr_${name} PRIVATE LMR_BUILDING_LIBRARY=1)
    set(LMR_COMPONENTS ${LMR_COMPONENTS} lmr_${name} CACHE INTERNAL "")
  else()
    add_library(lmr_${name} INTERFACE)
    target_include_directories(lmr_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(lmr_${name} INTERFACE ${A_DEPS} ${A_LIBS})
  endif()
endfunction()

# A GoogleTest executable; each test case becomes a CTest test.
function(lmr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  lmr_test_program_warnings(${name})
  target_compile_definitions(${name} PRIVATE
    LMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LMR_TESTIMAGES_DIR="${LMR_TESTIMAGES_DIR}"
    LMR_BINARY_DIR="${PROJECT_BINARY_DIR}")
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
