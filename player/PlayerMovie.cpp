#include "PlayerMovie.h"

#include <lzma.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

namespace
{

// The frame rectangle takes at most 5 + 4 * 31 bits; what follows it is not needed.
constexpr std::size_t QOV_SWF_RECT_BYTES = 17;
// Signature, version and file length.
constexpr uint32_t QOV_SWF_HEADER_BYTES = 8;

uint32_t ReadLE32(const std::string& strBytes, std::size_t nAt)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(strBytes[nAt])) |
           static_cast<uint32_t>(static_cast<unsigned char>(strBytes[nAt + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(strBytes[nAt + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(strBytes[nAt + 3])) << 24;
}

// The first bytes of a zlib stream, as far as they go.
std::string InflateStart(const std::string& strData, std::size_t nWanted)
{
    std::string strOut(nWanted, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
    {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strData.data()));
    stream.avail_in = static_cast<uInt>(strData.size());
    stream.next_out = reinterpret_cast<Bytef*>(strOut.data());
    stream.avail_out = static_cast<uInt>(strOut.size());
    const int nStatus = inflate(&stream, Z_SYNC_FLUSH);
    const std::size_t nDone = strOut.size() - stream.avail_out;
    inflateEnd(&stream);
    if (nStatus != Z_OK && nStatus != Z_STREAM_END && nStatus != Z_BUF_ERROR)
    {
        return {};
    }
    strOut.resize(nDone);
    return strOut;
}

// The first bytes of a SWF LZMA body: five property bytes, then raw LZMA data. Given to the
// .lzma ("alone") decoder behind a header of its own with an unknown size.
std::string LzmaStart(const std::string& strProps, const std::string& strData, std::size_t nWanted)
{
    // The first bytes reach back only a few bytes, so a small dictionary decodes them: the
    // file's own size (up to 4 GiB, which the decoder would allocate) is not taken.
    std::string strSmall = strProps;
    const uint32_t nDictionary = 1u << 16;
    for (int i = 0; i < 4; ++i)
    {
        strSmall[1 + i] = static_cast<char>((nDictionary >> (8 * i)) & 0xff);
    }
    std::string strAlone = strSmall + std::string(8, '\xff') + strData;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, 1u << 24) != LZMA_OK)
    {
        return {};
    }
    std::string strOut(nWanted, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(strAlone.data());
    stream.avail_in = strAlone.size();
    stream.next_out = reinterpret_cast<uint8_t*>(strOut.data());
    stream.avail_out = strOut.size();
    const lzma_ret nStatus = lzma_code(&stream, LZMA_RUN);
    const std::size_t nDone = strOut.size() - stream.avail_out;
    lzma_end(&stream);
    if (nStatus != LZMA_OK && nStatus != LZMA_STREAM_END)
    {
        return {};
    }
    strOut.resize(nDone);
    return strOut;
}

// Reads nBits bits as a signed number, most significant first.
class CBitReader
{
public:
    explicit CBitReader(const std::string& strBytes) : m_strBytes(strBytes), m_nBit(0) {}
    bool Read(unsigned nBits, int32_t& nValue)
    {
        if ((m_nBit + nBits + 7) / 8 > m_strBytes.size())
        {
            return false;
        }
        uint32_t nRaw = 0;
        for (unsigned i = 0; i < nBits; ++i, ++m_nBit)
        {
            const unsigned char c = static_cast<unsigned char>(m_strBytes[m_nBit / 8]);
            nRaw = nRaw << 1 | ((c >> (7 - m_nBit % 8)) & 1u);
        }
        if (nBits > 0 && nBits < 32 && (nRaw & (1u << (nBits - 1))) != 0)
        {
            nRaw |= ~((1u << nBits) - 1);
        }
        nValue = static_cast<int32_t>(nRaw);
        return true;
    }

private:
    const std::string& m_strBytes;
    std::size_t m_nBit;
};

int TwipsToPixels(int64_t nTwips)
{
    if (nTwips <= 0)
    {
        return 0;
    }
    return static_cast<int>((nTwips + 19) / 20);
}

} // namespace

bool CPlayerMovie::ParseHeader(const std::string& strBytes, CPlayerMovieInfo& info,
                               std::string& strError)
{
    if (strBytes.size() < QOV_SWF_HEADER_BYTES ||
        (strBytes.compare(0, 3, "FWS") != 0 && strBytes.compare(0, 3, "CWS") != 0 &&
         strBytes.compare(0, 3, "ZWS") != 0))
    {
        strError = "not a SWF file (it does not begin with FWS, CWS or ZWS)";
        return false;
    }
    info.nVersion = static_cast<unsigned char>(strBytes[3]);
    const uint32_t nLength = ReadLE32(strBytes, 4);
    std::string strBody;
    if (strBytes[0] == 'F')
    {
        strBody = strBytes.substr(QOV_SWF_HEADER_BYTES);
    }
    else if (strBytes[0] == 'C')
    {
        strBody = InflateStart(strBytes.substr(QOV_SWF_HEADER_BYTES), QOV_SWF_RECT_BYTES);
    }
    else if (strBytes.size() >= 17)
    {
        strBody = LzmaStart(strBytes.substr(12, 5), strBytes.substr(17), QOV_SWF_RECT_BYTES);
    }
    if (nLength < QOV_SWF_HEADER_BYTES + 1 || strBody.empty())
    {
        strError = "not a SWF file (its header is damaged)";
        return false;
    }
    CBitReader reader(strBody);
    int32_t nXMin = 0;
    int32_t nXMax = 0;
    int32_t nYMin = 0;
    int32_t nYMax = 0;
    // The field width is an unsigned 5-bit number; the four fields are signed.
    uint32_t nBits = 0;
    for (int i = 0; i < 5; ++i)
    {
        int32_t nBit = 0;
        if (!reader.Read(1, nBit))
        {
            strError = "not a SWF file (its header is cut short)";
            return false;
        }
        nBits = nBits << 1 | static_cast<uint32_t>(nBit & 1);
    }
    if (!reader.Read(nBits, nXMin) || !reader.Read(nBits, nXMax) || !reader.Read(nBits, nYMin) ||
        !reader.Read(nBits, nYMax))
    {
        strError = "not a SWF file (its header is cut short)";
        return false;
    }
    info.nWidth = TwipsToPixels(static_cast<int64_t>(nXMax) - nXMin);
    info.nHeight = TwipsToPixels(static_cast<int64_t>(nYMax) - nYMin);
    return true;
}

bool CPlayerMovie::ReadInfo(const std::string& strPath, CPlayerMovieInfo& info,
                            std::string& strError)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
    {
        strError = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    // Enough for the header of every kind; a compressed rectangle lies within its first bytes.
    std::string strBytes(4096, '\0');
    file.read(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    strBytes.resize(static_cast<std::size_t>(file.gcount()));
    return ParseHeader(strBytes, info, strError);
}
