# 32-bit Linux (i386 with multilib); its programs run under qemu-i386 where
# it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT -m32)
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
endif()
