// The JSON request reader of qovhost serve against a plain reading of the same rules with the
// library's document parser: the same lines are accepted with the same texts, nothing deeper
// than the bound and no text with a NUL gets through.
#include "FuzzCheck.h"
#include "HostServeRequest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

// The depth of the deepest array or object, the top one counting as 1.
std::size_t Depth(const nlohmann::json& value)
{
    std::size_t nDeepest = 0;
    if (value.is_structured())
    {
        for (const nlohmann::json& child : value)
        {
            const std::size_t nChild = Depth(child);
            nDeepest = nChild > nDeepest ? nChild : nDeepest;
        }
        return nDeepest + 1;
    }
    return 0;
}

bool ReferenceRead(const nlohmann::json& request, CServeRequest& out)
{
    if (!request.is_object())
    {
        return false;
    }
    const auto itName = request.find("name");
    if (itName == request.end() || !itName->is_string())
    {
        return false;
    }
    out.strName = itName->get<std::string>();
    const auto itForm = request.find("form");
    if (itForm != request.end())
    {
        if (itForm->is_string())
        {
            out.strForm = itForm->get<std::string>();
        }
        else if (itForm->is_number_integer())
        {
            out.strForm = itForm->dump();
        }
        else
        {
            return false;
        }
    }
    const auto itArgs = request.find("args");
    if (itArgs != request.end())
    {
        if (!itArgs->is_string())
        {
            return false;
        }
        out.strArgs = itArgs->get<std::string>();
    }
    for (const std::string* pText : {&out.strName, &out.strForm, &out.strArgs})
    {
        if (pText->find('\0') != std::string::npos)
        {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
    CServeRequest request;
    std::string strError;
    const bool bRead = CServeRequestReader::Read(strLine, request, strError);
    QOV_FUZZ_CHECK(bRead == strError.empty());

    const nlohmann::json document = nlohmann::json::parse(strLine, nullptr, false);
    if (document.is_discarded())
    {
        QOV_FUZZ_CHECK(!bRead);
        return 0;
    }
    if (Depth(document) > QOV_HOST_SERVE_MAX_DEPTH)
    {
        QOV_FUZZ_CHECK(!bRead);
        return 0;
    }
    CServeRequest reference;
    const bool bReference = ReferenceRead(document, reference);
    QOV_FUZZ_CHECK(bRead == bReference);
    if (bRead)
    {
        QOV_FUZZ_CHECK(request.strName == reference.strName);
        QOV_FUZZ_CHECK(request.strForm == reference.strForm);
        QOV_FUZZ_CHECK(request.strArgs == reference.strArgs);
    }
    return 0;
}
