// Built as MinGW-w64 links by default, without -static, this program needs
// libstdc++'s DLL beside it: the kind of .exe that the standalone check must
// turn away.
#include <iostream>

int main()
{
    std::cout << "needs libstdc++-6.dll\n";
}
