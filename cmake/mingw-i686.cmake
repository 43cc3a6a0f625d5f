# 32-bit Windows with MinGW-w64.  Nothing here runs its programs, so tests
# that need to run one are skipped.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
