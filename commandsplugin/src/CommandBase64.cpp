// Base64 (standard alphabet, "=" padding, no line breaks) between byte lists and wide text.

#include "qov/CommandsPlugin.h"

#include "Base64Kernels.h"

#include <algorithm>
#include <cstddef>

namespace
{

// Bytes encoded at a time: a whole number of the vector runs' blocks (18, 24 and 48 bytes), whose
// 16 KiB of text stay in the first-level cache.
constexpr std::size_t QOV_BASE64_STRETCH = 3024;

} // namespace

std::wstring CCommand::encodeToByteArray(std::vector<unsigned char>& vBytes) const
{
    const std::size_t nBytes = vBytes.size();
    const qov::base64::EKernels eKernels = qov::base64::WideKernels();
    // The text is given its length a stretch at a time, just before the stretch is encoded, so
    // that the string's zero fill and the codes meet the same cache lines (C++20 has no way to
    // skip the fill).
    std::wstring strText;
    strText.reserve((nBytes + 2) / 3 * 4);
    for (std::size_t nDone = 0; nDone < nBytes; nDone += QOV_BASE64_STRETCH)
    {
        const std::size_t nTake = std::min(QOV_BASE64_STRETCH, nBytes - nDone);
        strText.resize(strText.size() + (nTake + 2) / 3 * 4);
        qov::base64::Encode(vBytes.data() + nDone, nTake, strText.data() + nDone / 3 * 4, eKernels);
    }
    // The bytes are consumed as a whole, in time linear in their number.
    vBytes.clear();
    return strText;
}

std::vector<unsigned char> CCommand::decodeFromByteArray(const std::wstring& strText) const
{
    std::vector<unsigned char> vBytes;
    if (strText.empty())
    {
        return vBytes;
    }
    vBytes.resize(qov::base64::DecodeRoom(strText.size()));
    vBytes.resize(qov::base64::Decode(strText.data(), strText.size(), vBytes.data(),
                                      qov::base64::WideKernels()));
    return vBytes;
}
