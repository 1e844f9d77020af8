// Prints what the running executable finds out about itself, one answer per line, for the
// tests that copy it to other places and run it there.

#include "CocoaHelper.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <cstdio>

int main()
{
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    CSystem* pSystem = CSystem::GetSingleton();
    CCocoaHelper* pCocoa = CCocoaHelper::GetSingleton();
    for (const std::wstring& strAnswer : {pSystem->GetCWD(), pSystem->GetApplicationName(),
                                          pCocoa->GetAppBundle(), pCocoa->GetResourcePath()})
    {
        std::printf("%s\n", pHelper->ToUTF8(strAnswer).c_str());
    }
    return 0;
}
