# Cross build of the Windows executable with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The result is a static orvex.exe (no DLLs to ship). zlib is Debian's MinGW
# build, Boost.Regex the host's headers seen through a folder that holds only
# boost/ (the host's /usr/include must never reach the cross compiler), and
# GoogleTest is compiled from Debian's source package (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVEX_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex (GoogleTest) work.
set(CMAKE_C_COMPILER ${ORVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the C++ runtime, winpthreads and zlib.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Boost.Regex is header-only; its headers live among the host's.
set(ORVEX_HOST_BOOST_HEADERS /usr/include/boost)
set(ORVEX_BOOST_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/boost-only)
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${ORVEX_BOOST_ONLY_INCLUDE}/boost)
  file(MAKE_DIRECTORY ${ORVEX_BOOST_ONLY_INCLUDE})
  file(CREATE_LINK ${ORVEX_HOST_BOOST_HEADERS} ${ORVEX_BOOST_ONLY_INCLUDE}/boost SYMBOLIC)
endif()
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_INCLUDE_DIR ${ORVEX_BOOST_ONLY_INCLUDE} CACHE PATH "Boost headers (the boost/ folder only)")

# Test programs run under Wine (scripts/wine-run keeps its prefix in the
# build tree).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# printf and friends are MinGW's C99 ones, which format as glibc does (%zu,
# two-digit exponents), not the system's msvcrt ones.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# Release is -O2, as the host's builds are: at -O3 GCC 12 warns falsely about
# overlapping copies inside std::string (-Wrestrict), which -Werror refuses.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
