// The string helper's kernels: the plain ones, which every processor runs, and the AVX2 and
// AVX-512 ones (x86-64), built from their own files with the matching compiler flags. One
// run-time choice picks between them (TextKernels.cpp).
#pragma once

#include <cstddef>
#include <string>

static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 code points");

namespace qov::text
{

// p, with what it points to hidden from the compiler by an empty asm: a vector loop that reads
// its constants through it loads them from memory where they are used, where it would otherwise
// build them again from immediates on every pass, for want of registers to hold them.
template <typename T>
inline const T* Opaque(const T* p)
{
    __asm__("" : "+r"(p));
    return p;
}

// The conversions write their output into a block of QOV_UTF_BLOCK units, on the stack or at
// the end of the result string. A pass over the input stops adding to the block once it holds
// QOV_UTF_BLOCK_FILL units; one step of any path adds at most 64 more.
constexpr size_t QOV_UTF_BLOCK = 4096;
constexpr size_t QOV_UTF_BLOCK_FILL = QOV_UTF_BLOCK - 64;
// Units handled by one careful step between two runs of a fast path (at most 64 bytes out).
constexpr size_t QOV_UTF_CAREFUL_STEP = 16;
// Texts of at most QOV_UTF_SHORT characters are converted to UTF-8 whole, into a block of
// QOV_UTF_SHORT_BLOCK bytes (room for the last step's stores past the end).
constexpr size_t QOV_UTF_SHORT = 64;
constexpr size_t QOV_UTF_SHORT_BLOCK = 4 * QOV_UTF_SHORT + 64;

// Careful steps (Utf8Scalar.cpp), exactly by the per-character rules.
// Converts characters one at a time up to pStop, skipping U+0000; false at a refused one,
// which p then points to.
bool EncodeCarefully(const wchar_t*& p, const wchar_t* pStop, unsigned char* pBlock,
                     size_t& nBlock);
// Decodes the sequences that start before pStop one at a time (each may end up to pEnd),
// dropping U+0000; false at the first refused or cut-off one, which p then points to.
bool DecodeCarefully(const unsigned char*& p, const unsigned char* pStop, const unsigned char* pEnd,
                     wchar_t* pBlock, size_t& nBlock);

// How a short text's conversion ended: the whole text encoded, stopped at a refused character
// (the bytes before it in the block), or left to the caller as a text of U+0001..U+007F alone,
// whose bytes are its characters (when asked for; nothing is written then).
enum EShortResult
{
    QOV_SHORT_COMPLETE,
    QOV_SHORT_STOPPED,
    QOV_SHORT_ASCII
};

// Fast runs. Each converts from p while it can go fast and returns where it stopped: before a
// unit that needs care, near the end, or when the block holds more than QOV_UTF_BLOCK_FILL.
// The decoders are given the start of the text too.
const wchar_t* EncodeRunPortable(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                 size_t& nBlock);
const unsigned char* DecodeRunPortable(const unsigned char* p, const unsigned char* pEnd,
                                       wchar_t* pBlock, size_t& nBlock);

// Replaces every match of a pattern of at least one character, neither argument being the
// text itself (ReplaceScalar.cpp, ReplaceAvx2.cpp).
void ReplacePortable(std::wstring& strText, const std::wstring& strPattern,
                     const std::wstring& strReplacement);

#if defined(QOV_X86_KERNELS)
// Utf8EncodeAvx2.cpp, Utf8DecodeAvx2.cpp and ReplaceAvx2.cpp: only to be called where
// HasWideKernels() holds.
const wchar_t* EncodeRunAvx2(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                             size_t& nBlock);
const unsigned char* DecodeRunAvx2(const unsigned char* pStart, const unsigned char* p,
                                   const unsigned char* pEnd, wchar_t* pBlock, size_t& nBlock);
void ReplaceAvx2(std::wstring& strText, const std::wstring& strPattern,
                 const std::wstring& strReplacement);
// A text of at most QOV_UTF_SHORT characters whole, careful steps included.
EShortResult EncodeShortAvx2(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                             size_t& nBlock, bool bAsciiAside);

// Utf8Avx512.cpp: only to be called where TextKernels() gives QOV_TEXT_AVX512. The same as
// EncodeRunAvx2 and EncodeShortAvx2, sixteen characters of any kind at a time.
const wchar_t* EncodeRunAvx512(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlock);
EShortResult EncodeShortAvx512(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                               size_t& nBlock, bool bAsciiAside);

// The kernels this processor runs: AVX-512 (F, BW, CD, VBMI, VBMI2) above AVX2 above the plain
// paths. QOV_PORTABLE_TEXT in the environment gives the plain paths and QOV_NO_AVX512
// the AVX2 ones (the tests use them to check every level on the same machine). Asked once, on
// first use; inline, as a call would cost as much as a short text's conversion.
enum ETextKernels
{
    QOV_TEXT_PLAIN,
    QOV_TEXT_AVX2,
    QOV_TEXT_AVX512
};
ETextKernels DetectTextKernels();
inline ETextKernels TextKernels()
{
    static const ETextKernels s_eKernels = DetectTextKernels();
    return s_eKernels;
}
// True where the AVX2 kernels may run.
inline bool HasWideKernels()
{
    return TextKernels() != QOV_TEXT_PLAIN;
}
#endif

inline const wchar_t* EncodeRun(const wchar_t* p, const wchar_t* pEnd, unsigned char* pBlock,
                                size_t& nBlock)
{
#if defined(QOV_X86_KERNELS)
    const ETextKernels eKernels = TextKernels();
    if (eKernels == QOV_TEXT_AVX512)
    {
        return EncodeRunAvx512(p, pEnd, pBlock, nBlock);
    }
    if (eKernels == QOV_TEXT_AVX2)
    {
        return EncodeRunAvx2(p, pEnd, pBlock, nBlock);
    }
#endif
    return EncodeRunPortable(p, pEnd, pBlock, nBlock);
}

// A fast run from p over the text that begins at pStart.
inline const unsigned char* DecodeRun(const unsigned char* pStart, const unsigned char* p,
                                      const unsigned char* pEnd, wchar_t* pBlock, size_t& nBlock)
{
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        return DecodeRunAvx2(pStart, p, pEnd, pBlock, nBlock);
    }
#else
    (void)pStart;
#endif
    return DecodeRunPortable(p, pEnd, pBlock, nBlock);
}

inline void ReplaceText(std::wstring& strText, const std::wstring& strPattern,
                        const std::wstring& strReplacement)
{
#if defined(QOV_X86_KERNELS)
    if (HasWideKernels())
    {
        ReplaceAvx2(strText, strPattern, strReplacement);
        return;
    }
#endif
    ReplacePortable(strText, strPattern, strReplacement);
}

} // namespace qov::text
