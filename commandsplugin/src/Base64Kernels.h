// The base64 codec of CCommand: its plain loops (Base64Scalar.cpp) and, on x86-64, the AVX2
// runs (Base64Avx2.cpp, built with -mavx2) and the AVX-512 encoder (Base64Avx512.cpp), chosen
// at run time.
#pragma once

#include <cstddef>

namespace qov::base64
{

// The vector runs a call may take; each level includes those below it.
enum EKernels : unsigned char
{
    QOV_BASE64_PLAIN,
    QOV_BASE64_AVX2,
    QOV_BASE64_AVX512
};

// Writes the (nBytes + 2) / 3 * 4 characters of the bytes to pOut, taking the whole groups
// with the vector runs of eKernels (at most what WideKernels() gives).
void Encode(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut, EKernels eKernels);

// The room Decode needs for a text of nCharacters: at most three bytes for every four
// characters, the last group possibly short. Output never runs ahead of three quarters of the
// input read, so with sixteen characters still to come the plain wide stores end at most two
// bytes past that bound (the AVX2 run stores 32 bytes while 48 characters are left, the last
// block's 24 bytes exactly).
inline std::size_t DecodeRoom(std::size_t nCharacters)
{
    return (nCharacters + 3) / 4 * 3 + 2;
}

// Decodes the text into pOut, which has DecodeRoom(nCharacters) bytes, and gives the number of
// bytes: characters outside the alphabet are skipped, a pad ends its group, and a short last
// group counts its missing places as pads. Any level above plain decodes with the AVX2 run.
std::size_t Decode(const wchar_t* pIn, std::size_t nCharacters, unsigned char* pOut,
                   EKernels eKernels);

// The most the processor runs: AVX-512 where it has AVX512F, BW and VBMI, else AVX2 where it
// has that. The tests lower it through the environment, so that the other paths are checked on
// the same machine: QOV_PORTABLE_TEXT set gives the plain loops, QOV_NO_AVX512 set at most
// AVX2. Always plain without the vector kernels.
EKernels WideKernels();

#if defined(QOV_X86_KERNELS)
// Encodes whole groups in blocks of 24 bytes while at least 28 are left (four past the block
// are read), then of 18 while at least 18 are; gives the bytes taken (a multiple of three),
// whose characters are at pOut.
std::size_t EncodeRunAvx2(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut);
// The same in blocks of 48 bytes while at least 48 are left.
std::size_t EncodeRunAvx512(const unsigned char* pIn, std::size_t nBytes, wchar_t* pOut);
// Decodes blocks of 32 characters that are all digits (no pad, nothing to skip) while at
// least 32 characters are left; stops before the first block that is not.
void DecodeRunAvx2(const wchar_t*& pIn, const wchar_t* pEnd, unsigned char*& pOut);
#endif

} // namespace qov::base64
