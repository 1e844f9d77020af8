// Two commands with heap errors that a plain build survives (the bytes touched lie in memory
// the allocator still holds) and AddressSanitizer reports even when this code is not
// instrumented: the copies go through memcpy, which the sanitizer's runtime checks.
#include "TestModule.h"
#include "qov/CommandsPluginEntry.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Sizes and pointers the compiler cannot see through, so that it neither warns about the
// faults nor copies inline.
volatile std::size_t g_nSize = 17;
char* volatile g_pKept = nullptr;

class CMemory_readFreed : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        char* pText = static_cast<char*>(std::malloc(g_nSize));
        std::memset(pText, 'x', g_nSize);
        g_pKept = pText;
        std::free(pText);
        char aCopy[64];
        std::memcpy(aCopy, g_pKept, g_nSize);
        m_strReturn.assign(1, aCopy[g_nSize - 1] == 'x' ? L'x' : L'?');
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"readFreed"; }
};

class CMemory_overflow : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        // 17 bytes asked, 18 written: the allocator's chunk has room for 24.
        char* pText = static_cast<char*>(std::malloc(g_nSize));
        char aSource[64] = {};
        g_pKept = pText;
        std::memcpy(g_pKept, aSource, g_nSize + 1);
        std::free(pText);
        m_strReturn = L"done";
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"overflow"; }
};

class CMemoryModule : public CTestModule
{
public:
    CMemoryModule() : CTestModule(L"qov.Test.Memory", L"MemoryErrors", true) {}
    bool Initialise() override
    {
        AddCommand(new CMemory_readFreed());
        AddCommand(new CMemory_overflow());
        return CTestModule::Initialise();
    }
};

CCommandsPlugin* GetModule()
{
    static CMemoryModule s_module;
    return &s_module;
}

} // namespace

QOV_BUNDLE_ENTRY_POINTS(GetModule())
