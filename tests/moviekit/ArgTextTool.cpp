// Prints the argument text that `qovhost call` builds from its arguments, so that the movie
// library's builder can be compared with it: one line, UTF-8.
#include "qov/MovieText.h"
#include "qov/SysStringHelper.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    std::vector<std::wstring> vArgs;
    for (int i = 1; i < argc; ++i)
    {
        vArgs.push_back(pHelper->FromUTF8(argv[i]));
    }
    std::cout << pHelper->ToUTF8(CMovieText::BuildArgs(vArgs)) << '\n';
    return std::cout.good() ? 0 : 1;
}
