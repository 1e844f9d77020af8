#include "PlatformProcess.h"

#include <cstdio>
#include <memory>

namespace
{

struct CPipeCloser
{
    void operator()(FILE* fp) const { pclose(fp); }
};

} // namespace

bool CPlatformProcess::RunCapture(const std::string& strCommandLine, std::string& strOutput)
{
    // "e": the pipe is not inherited by other children started meanwhile.
    std::unique_ptr<FILE, CPipeCloser> fp(popen(strCommandLine.c_str(), "re"));
    if (!fp)
    {
        return false;
    }
    char buffer[65536];
    std::size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0)
    {
        strOutput.append(buffer, nRead);
    }
    return true;
}
