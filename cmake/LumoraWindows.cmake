# The Windows side of the shared library, included by src/CMakeLists.txt when
# building for Windows: lumora.dll (no "lib" prefix) whose exports, names and
# ordinals come from the module-definition file alone, its MinGW import
# library liblumora.dll.a and, when llvm-dlltool is at hand, the import
# library lumora.lib for Microsoft's linker.
set(LMR_DEF_FILE ${PROJECT_SOURCE_DIR}/cmake/lumora.def)
set_target_properties(lumora PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")

# Code that links the components directly (the unit tests) calls the
# functions in place rather than through the DLL's import table.
foreach(dir platform io jpeg link pictinfo convert engine rotate session api)
  if(TARGET lmr_${dir})
    target_compile_definitions(lmr_${dir} INTERFACE LMR_STATIC=1)
  endif()
endforeach()

# The decorated aliases are the names a 32-bit Microsoft compiler gives the
# declarations; a 64-bit host has no such callers, so the 64-bit DLL exports
# the LMR_ functions and the library's own calls only, at the same ordinals,
# from a module-definition file without the alias lines.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  file(READ ${LMR_DEF_FILE} _lmr_def64)
  string(REGEX REPLACE "\n[ ]+[?][^\n]*" "" _lmr_def64 "${_lmr_def64}")
  set(LMR_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/lumora64.def)
  file(WRITE ${LMR_DEF_FILE}.tmp "${_lmr_def64}")
  file(COPY_FILE ${LMR_DEF_FILE}.tmp ${LMR_DEF_FILE} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lumora.def)
  set(_lmr_dlltool_machine i386:x86-64)
else()
  set(_lmr_dlltool_machine i386)
endif()

target_sources(lumora PRIVATE ${LMR_DEF_FILE})
set_property(TARGET lumora APPEND PROPERTY LINK_DEPENDS ${LMR_DEF_FILE})

# The import libraries, derived from the module-definition file:
# - liblumora.dll.a for MinGW hosts, made by dlltool so that g++'s names of
#   the aliases import the decorated names the DLL exports (ld's own import
#   library would offer only the decorated names, which g++ never asks for);
# - lumora.lib for Microsoft's linker (llvm-dlltool, when at hand), with the
#   exported names only.
file(STRINGS ${LMR_DEF_FILE} _lmr_def_lines)
set(_lmr_mingw_def "")
set(_lmr_msvc_def "")
foreach(line IN LISTS _lmr_def_lines)
  if(line MATCHES "^[ ]+([^ =]+)=([^ ]+) (@[0-9]+)$")
    string(APPEND _lmr_mingw_def "  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} == ${CMAKE_MATCH_1}\n")
    string(APPEND _lmr_msvc_def "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_3}\n")
  else()
    string(APPEND _lmr_mingw_def "${line}\n")
    string(APPEND _lmr_msvc_def "${line}\n")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LMR_DEF_FILE})
foreach(kind mingw msvc)
  set(LMR_${kind}_IMPORT_DEF ${CMAKE_CURRENT_BINARY_DIR}/lumora-${kind}-import.def)
  file(WRITE ${LMR_${kind}_IMPORT_DEF}.tmp "${_lmr_${kind}_def}")
  file(COPY_FILE ${LMR_${kind}_IMPORT_DEF}.tmp ${LMR_${kind}_IMPORT_DEF} ONLY_IF_DIFFERENT)
endforeach()

if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${LMR_MINGW_TRIPLE}-dlltool dlltool REQUIRED)
endif()
add_custom_command(TARGET lumora POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -D lumora.dll -d ${LMR_mingw_IMPORT_DEF} -l $<TARGET_LINKER_FILE:lumora>
  COMMENT "Import library liblumora.dll.a for MinGW hosts"
  VERBATIM)

find_program(LMR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-19 llvm-dlltool-16 llvm-dlltool-14)
if(LMR_LLVM_DLLTOOL)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/lumora.lib
    COMMAND ${LMR_LLVM_DLLTOOL} -m ${_lmr_dlltool_machine} -D lumora.dll -d ${LMR_msvc_IMPORT_DEF}
            -l ${CMAKE_CURRENT_BINARY_DIR}/lumora.lib
    DEPENDS ${LMR_msvc_IMPORT_DEF}
    COMMENT "Import library lumora.lib for Microsoft's linker"
    VERBATIM)
  add_custom_target(lumora_import_lib ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/lumora.lib)
endif()
