#pragma once

// A private folder for one test, removed with everything in it when the test ends.

#include "qov/SysStringHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qovtest
{

class CTempTree
{
public:
    // In TMPDIR, or in /tmp when that is unset or empty.
    CTempTree() : CTempTree(DefaultBase()) {}
    // In the folder strBase. Path() is empty when the folder cannot be made.
    explicit CTempTree(const std::string& strBase)
    {
        std::string strTemplate = strBase + "/qov-test.XXXXXX";
        if (mkdtemp(strTemplate.data()))
        {
            m_path = strTemplate;
        }
    }
    ~CTempTree()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& strRelative) const
    {
        return m_path / strRelative;
    }

    // Writes the file, making its folders first.
    void File(const std::string& strRelative, const std::string& strContent = "") const
    {
        std::filesystem::create_directories((m_path / strRelative).parent_path());
        std::ofstream(m_path / strRelative, std::ios::binary) << strContent;
    }
    void Folder(const std::string& strRelative) const
    {
        std::filesystem::create_directories(m_path / strRelative);
    }
    void Link(const std::string& strRelative, const std::string& strTarget) const
    {
        std::filesystem::create_directories((m_path / strRelative).parent_path());
        std::filesystem::create_symlink(strTarget, m_path / strRelative);
    }

private:
    static std::string DefaultBase()
    {
        const char* pszTemp = std::getenv("TMPDIR");
        return pszTemp && *pszTemp ? pszTemp : "/tmp";
    }

    std::filesystem::path m_path;
};

inline std::wstring Wide(const std::filesystem::path& path)
{
    return CSysStringHelper::GetSingleton()->FromUTF8(path.string());
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace qovtest
