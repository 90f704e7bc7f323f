# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
# the same as cmake/toolchain-mingw32.cmake for the x86_64 triple.
#   cmake -S . -B build-windows64/lumora -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(LMR_MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "Target triple of the mingw-w64 toolchain")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw32.cmake)
