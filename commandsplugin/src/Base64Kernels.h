// The base64 codec of CCommand: its plain loops (Base64Scalar.cpp) and, on x86-64, the AVX2
// runs (Base64Avx2.cpp, built with -mavx2), chosen at run time.
#pragma once

#include <cstddef>

namespace qov::base64
{

// Writes the (nBytes + 2) / 3 * 4 characters of the bytes to pOut; bWide lets the AVX2 run
// take the whole groups (only where HasWideKernels() holds).
void Encode(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut, bool bWide);

// The room Decode needs for a text of nCharacters: at most three bytes for every four
// characters, the last group possibly short. Output never runs ahead of three quarters of the
// input read, so with sixteen characters still to come the plain wide stores end at most two
// bytes past that bound (the AVX2 run keeps 48 characters in hand for its 32-byte stores).
inline std::size_t DecodeRoom(std::size_t nCharacters)
{
    return (nCharacters + 3) / 4 * 3 + 2;
}

// Decodes the text into pOut, which has DecodeRoom(nCharacters) bytes, and gives the number of
// bytes: characters outside the alphabet are skipped, a pad ends its group, and a short last
// group counts its missing places as pads.
std::size_t Decode(const wchar_t* pIn, std::size_t nCharacters, unsigned char* pOut, bool bWide);

// True where the processor has AVX2 and QOV_PORTABLE_TEXT is not set in the environment
// (which the tests use to check the plain loops on the same machine); always false without
// the vector kernels.
bool HasWideKernels();

#if defined(QOV_X86_KERNELS)
// Encodes whole groups while at least 28 bytes are left; gives the bytes taken (a multiple of
// three), whose characters are at pOut.
std::size_t EncodeRunAvx2(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut);
// Decodes blocks of 32 characters that are all digits (no pad, nothing to skip) while at
// least 48 characters are left; stops before the first block that is not.
void DecodeRunAvx2(const wchar_t*& pIn, const wchar_t* pEnd, unsigned char*& pOut);
#endif

} // namespace qov::base64
