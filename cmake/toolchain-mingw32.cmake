# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#   cmake -S . -B build-windows/lumora -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
# Libraries built for Windows (libjpeg, GoogleTest) are found under the
# prefixes in LMR_WINDOWS_PREFIX_PATH (a list), besides the toolchain's own root.
set(CMAKE_SYSTEM_NAME Windows)

set(LMR_MINGW_TRIPLE i686-w64-mingw32 CACHE STRING "Target triple of the mingw-w64 toolchain")
# i686 or x86_64 (cmake/toolchain-mingw64.cmake), as the triple says.
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${LMR_MINGW_TRIPLE}")

# The posix thread model gives the C++ runtime std::thread and std::mutex;
# the threads library is linked statically like the rest of the runtime.
find_program(CMAKE_C_COMPILER NAMES ${LMR_MINGW_TRIPLE}-gcc-posix ${LMR_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LMR_MINGW_TRIPLE}-g++-posix ${LMR_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LMR_MINGW_TRIPLE}-windres)
find_program(CMAKE_DLLTOOL NAMES ${LMR_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${LMR_MINGW_TRIPLE} ${LMR_WINDOWS_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Passed on to try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LMR_MINGW_TRIPLE LMR_WINDOWS_PREFIX_PATH)

# No runtime DLLs to ship next to lumora.dll or the test programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine (GoogleTest discovery, ctest).
find_program(LMR_WINE NAMES wine)
if(LMR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LMR_WINE})
endif()
