#include "PlatformBundle.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

const std::string g_strSuffix = ".bundle";

std::string LastError(const std::string& strFallback)
{
    const char* pszError = dlerror();
    return pszError ? std::string(pszError) : strFallback;
}

// The record is small; a note segment larger than this is not ours to read through.
constexpr std::uint64_t kMaxNoteSegment = 1 << 20;
constexpr std::uint64_t kMaxProgramHeaders = 4096;
constexpr std::uint32_t kAbiNoteType = 1;

class CFileDescriptor
{
public:
    explicit CFileDescriptor(int nFD) : m_nFD(nFD) {}
    ~CFileDescriptor()
    {
        if (m_nFD >= 0)
        {
            close(m_nFD);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int m_nFD;
};

bool ReadAt(int nFD, void* pBuffer, std::uint64_t nSize, std::uint64_t nOffset)
{
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nSize > 0)
    {
        const ssize_t nRead = pread(nFD, pBytes, nSize, static_cast<off_t>(nOffset));
        if (nRead <= 0)
        {
            return false;
        }
        pBytes += nRead;
        nSize -= static_cast<std::uint64_t>(nRead);
        nOffset += static_cast<std::uint64_t>(nRead);
    }
    return true;
}

// The qov ABI note among the notes of one segment, or -1.
long FindAbiNote(const std::vector<unsigned char>& vNotes)
{
    std::size_t nAt = 0;
    while (vNotes.size() - nAt >= sizeof(Elf64_Nhdr))
    {
        Elf64_Nhdr header;
        std::memcpy(&header, vNotes.data() + nAt, sizeof(header));
        nAt += sizeof(header);
        const std::uint64_t nName = (std::uint64_t{header.n_namesz} + 3) & ~std::uint64_t{3};
        const std::uint64_t nDesc = (std::uint64_t{header.n_descsz} + 3) & ~std::uint64_t{3};
        if (nName > vNotes.size() - nAt || nDesc > vNotes.size() - nAt - nName)
        {
            return -1;
        }
        if (header.n_type == kAbiNoteType && header.n_namesz == 4 && header.n_descsz == 4 &&
            std::memcmp(vNotes.data() + nAt, "qov", 4) == 0)
        {
            std::uint32_t nAbi = 0;
            std::memcpy(&nAbi, vNotes.data() + nAt + nName, sizeof(nAbi));
            return static_cast<long>(nAbi);
        }
        nAt += nName + nDesc;
    }
    return -1;
}

// Opens a regular ELF file of this machine's kind and reads its header; -1 otherwise.
// O_NONBLOCK: a FIFO in place of the file must not block the host.
int OpenElf(const std::string& strPath, Elf64_Ehdr& header)
{
    const int nFD = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (nFD < 0)
    {
        return -1;
    }
    struct stat info = {};
    if (fstat(nFD, &info) != 0 || !S_ISREG(info.st_mode) ||
        !ReadAt(nFD, &header, sizeof(header), 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    {
        close(nFD);
        return -1;
    }
    return nFD;
}

// A section's bytes, bounded: false when it lies outside what a bundle could hold.
bool ReadSection(int nFD, const Elf64_Shdr& section, std::vector<unsigned char>& vBytes)
{
    constexpr std::uint64_t kMaxSection = 64 << 20;
    if (section.sh_size > kMaxSection)
    {
        return false;
    }
    vBytes.resize(section.sh_size);
    return ReadAt(nFD, vBytes.data(), vBytes.size(), section.sh_offset);
}

} // namespace

bool CPlatformBundle::ExportedNames(const std::string& strSharedObject,
                                    std::vector<std::string>& vNames)
{
    vNames.clear();
    Elf64_Ehdr header;
    const CFileDescriptor file(OpenElf(strSharedObject, header));
    if (file.m_nFD < 0 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum > kMaxProgramHeaders)
    {
        return false;
    }
    std::vector<Elf64_Shdr> vSections(header.e_shnum);
    if (!ReadAt(file.m_nFD, vSections.data(), vSections.size() * sizeof(Elf64_Shdr),
                header.e_shoff))
    {
        return false;
    }
    for (const Elf64_Shdr& section : vSections)
    {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= vSections.size() ||
            section.sh_entsize != sizeof(Elf64_Sym))
        {
            continue;
        }
        std::vector<unsigned char> vSymbols;
        std::vector<unsigned char> vStrings;
        if (!ReadSection(file.m_nFD, section, vSymbols) ||
            !ReadSection(file.m_nFD, vSections[section.sh_link], vStrings))
        {
            return false;
        }
        for (std::size_t nAt = 0; nAt + sizeof(Elf64_Sym) <= vSymbols.size();
             nAt += sizeof(Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy(&symbol, vSymbols.data() + nAt, sizeof(symbol));
            const unsigned char nBind = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= vStrings.size() ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT ||
                (nBind != STB_GLOBAL && nBind != STB_WEAK && nBind != STB_GNU_UNIQUE))
            {
                continue;
            }
            const char* pszName = reinterpret_cast<const char*>(vStrings.data()) + symbol.st_name;
            vNames.emplace_back(pszName, strnlen(pszName, vStrings.size() - symbol.st_name));
        }
        return true;
    }
    return true;
}

long CPlatformBundle::AbiRecord(const std::string& strSharedObject)
{
    Elf64_Ehdr header;
    const CFileDescriptor file(OpenElf(strSharedObject, header));
    if (file.m_nFD < 0 || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum > kMaxProgramHeaders)
    {
        return -1;
    }
    for (std::uint64_t i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        if (!ReadAt(file.m_nFD, &segment, sizeof(segment), header.e_phoff + i * sizeof(segment)))
        {
            return -1;
        }
        if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNoteSegment)
        {
            continue;
        }
        std::vector<unsigned char> vNotes(segment.p_filesz);
        if (!ReadAt(file.m_nFD, vNotes.data(), vNotes.size(), segment.p_offset))
        {
            return -1;
        }
        const long nAbi = FindAbiNote(vNotes);
        if (nAbi >= 0)
        {
            return nAbi;
        }
    }
    return -1;
}

std::string CPlatformBundle::SharedObjectPath(const std::string& strFolder)
{
    std::string strPath = strFolder;
    while (strPath.size() > 1 && strPath.back() == '/')
    {
        strPath.pop_back();
    }
    const std::size_t nSlash = strPath.rfind('/');
    std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (strName.size() > g_strSuffix.size() &&
        strName.compare(strName.size() - g_strSuffix.size(), g_strSuffix.size(), g_strSuffix) == 0)
    {
        strName.resize(strName.size() - g_strSuffix.size());
    }
    if (strName.empty())
    {
        return std::string();
    }
    return strPath + "/Contents/Linux/" + strName + ".so";
}

void* CPlatformBundle::Open(const std::string& strFolder, std::string& strError)
{
    if (strFolder.find('\0') != std::string::npos)
    {
        strError = "bundle path holds a NUL character";
        return nullptr;
    }
    const std::string strPath = SharedObjectPath(strFolder);
    if (strPath.empty())
    {
        strError = "no bundle folder named";
        return nullptr;
    }
    // dlopen of a FIFO (or a device) blocks or reads forever: only a regular file is code. A
    // file swapped in between the check and the open is beyond this check, as it is beyond
    // any loader that opens by name.
    struct stat info
    {
    };
    if (stat(strPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        strError = strPath + ": not a regular file";
        return nullptr;
    }
    dlerror();
    // The handle is never passed to dlclose: module objects, their vtables and their strings
    // live in the bundle's code and data, and the host may hold them until it exits.
    void* pHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
    {
        strError = LastError("cannot open the bundle's shared object");
    }
    return pHandle;
}

void* CPlatformBundle::GetFunction(void* pHandle, const char* pszName, std::string& strError)
{
    if (!pHandle || !pszName)
    {
        strError = "no bundle or no function name";
        return nullptr;
    }
    dlerror();
    void* pFunction = dlsym(pHandle, pszName);
    if (!pFunction)
    {
        // No error text with a null result: the symbol exists and its value is null.
        strError = LastError(std::string(pszName) + " is exported with a null address");
        return nullptr;
    }
    // dlsym also searches the libraries the bundle links; only the bundle's own exports count.
    link_map* pBundle = nullptr;
    link_map* pOwner = nullptr;
    Dl_info info{};
    if (dlinfo(pHandle, RTLD_DI_LINKMAP, &pBundle) != 0 ||
        dladdr1(pFunction, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP) == 0 ||
        pOwner != pBundle)
    {
        strError = std::string(pszName) + " is not exported by the bundle itself";
        return nullptr;
    }
    return pFunction;
}
