// CSysFile and CSysEndian: the on-disk layouts byte for byte, string records with and without
// scrambling, short reads, adopted streams, seeking, text lines and whole files.
#include "SysFile.h"
#include "SysEndian.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs CSysFile on real files, pipes and temporary streams and compares contents, results and
// positions with exact values. Bytes carries file contents, which WriteFixture and ReadFixture
// move with plain stdio, so an error shared by the reader and the writer of CSysFile cannot cancel
// out. Written data may sit in a buffer, so a file is closed, by Close or by the end of a scope,
// before it is read back. The endian and death tests need no folder, and the death tests break
// preconditions in a child process.
typedef std::vector<unsigned char> Bytes;

// A private folder for the files of one test, removed afterwards.
class SysFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszTmp ? pszTmp : "/tmp") + "/qov-file-XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so strTemplate names the new
        // folder afterwards. The name is unique, which lets several test processes run at once.
        ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
        m_strDir = strTemplate;
    }

    void TearDown() override
    {
        // The quotes keep a path with spaces together as one argument. The removal is recursive
        // because tests leave files under various names, some of them non-ASCII.
        const std::string strCommand = "rm -rf '" + m_strDir + "'";
        EXPECT_EQ(std::system(strCommand.c_str()), 0);
    }

    std::string Path(const char* pszName) const { return m_strDir + "/" + pszName; }
    // Widens each byte by itself, which is right only for ASCII paths. A test that wants other
    // characters appends them to the result as wide text.
    std::wstring WidePath(const char* pszName) const
    {
        const std::string strPath = Path(pszName);
        return std::wstring(strPath.begin(), strPath.end());
    }

    // Opening with "wb" drops the old contents, so table rows can reuse one name. A failed
    // assertion in here returns only from this helper; the calling test goes on.
    void WriteFixture(const char* pszName, const Bytes& vBytes) const
    {
        FILE* fp = std::fopen(Path(pszName).c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        // An empty vector may have a null data pointer, so nothing is written for it. The file has
        // been created by then, which the empty-file check in WholeFiles needs.
        if (!vBytes.empty())
        {
            ASSERT_EQ(std::fwrite(vBytes.data(), 1, vBytes.size(), fp), vBytes.size());
        }
        std::fclose(fp);
    }

    // Returns an empty result both for an empty file and for a missing one. Where the difference
    // matters, the test asks Exists as well.
    Bytes ReadFixture(const char* pszName) const
    {
        Bytes vBytes;
        FILE* fp = std::fopen(Path(pszName).c_str(), "rb");
        if (fp == nullptr)
        {
            return vBytes;
        }
        // An int and not a char, so that the byte 0xFF stays distinct from EOF.
        int c = 0;
        while ((c = std::fgetc(fp)) != EOF)
        {
            vBytes.push_back(static_cast<unsigned char>(c));
        }
        std::fclose(fp);
        return vBytes;
    }

    bool Exists(const char* pszName) const { return access(Path(pszName).c_str(), F_OK) == 0; }

    std::string m_strDir;
};

// Each typed write, and the exact bytes it leaves in the file.
TEST_F(SysFileTest, WriteLayouts)
{
    // One typed write: the call, the result it must return and the entire contents of the file
    // afterwards.
    struct SRow
    {
        const char* pszName;
        std::function<bool(CSysFile&)> write;
        bool bResult;
        Bytes vBytes;
    };
    // Numbers are stored with the low byte first, and a bool takes four bytes like an int. A
    // string's count is in UTF-8 bytes and not characters, so one e acute counts 2. Text that
    // cannot be encoded writes nothing at all, not even its count. In the scrambled row, 61 xor 3E
    // gives 5F, 62 xor DB gives B9 and 63 xor 78 gives 1B.
    const SRow rows[] = {
        {"char", [](CSysFile& f) { return f.WriteChar('A'); }, true, {0x41}},
        {"short -2", [](CSysFile& f) { return f.WriteShort(-2); }, true, {0xFE, 0xFF}},
        {"short 0x1234", [](CSysFile& f) { return f.WriteShort(0x1234); }, true, {0x34, 0x12}},
        {"int -2", [](CSysFile& f) { return f.WriteInt(-2); }, true, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint 0x01020304",
         [](CSysFile& f) { return f.WriteUInt(0x01020304u); },
         true,
         {0x04, 0x03, 0x02, 0x01}},
        {"bool true", [](CSysFile& f) { return f.WriteBool(true); }, true, {1, 0, 0, 0}},
        {"bool false", [](CSysFile& f) { return f.WriteBool(false); }, true, {0, 0, 0, 0}},
        {"string abc",
         [](CSysFile& f) { return f.WriteString(L"abc", false); },
         true,
         {3, 0, 0, 0, 0x61, 0x62, 0x63}},
        {"string empty", [](CSysFile& f) { return f.WriteString(L"", false); }, true, {0, 0, 0, 0}},
        {"string e acute",
         [](CSysFile& f) { return f.WriteString(L"\u00E9", false); },
         true,
         {2, 0, 0, 0, 0xC3, 0xA9}},
        // keys (i * 157 + 3 + 59) mod 256 = 3E DB 78; the count stays plain
        {"string abc scrambled",
         [](CSysFile& f) { return f.WriteString(L"abc", true); },
         true,
         {3, 0, 0, 0, 0x5F, 0xB9, 0x1B}},
        {"string with a surrogate",
         [](CSysFile& f) { return f.WriteString(std::wstring(L"a") + wchar_t(0xD800), false); },
         false,
         {}},
        {"text line",
         [](CSysFile& f) { return f.WriteStringTextMode(L"ab\n"); },
         true,
         {0x61, 0x62, 0x0A}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        CSysFile file;
        // "wb" empties the file left by the row before, so the bytes compared belong to this row
        // alone.
        ASSERT_TRUE(file.Open(WidePath("layout"), L"wb"));
        EXPECT_EQ(row.write(file), row.bResult);
        // Closing flushes the stream; ReadFixture opens the file separately and would otherwise
        // miss buffered bytes.
        file.Close();
        EXPECT_EQ(ReadFixture("layout"), row.vBytes);
    }
}

// Each typed read from a small fixture: its result, its value, and a short read.
TEST_F(SysFileTest, ReadLayouts)
{
    struct SRow
    {
        const char* pszName;
        Bytes vBytes;
        std::function<bool(CSysFile&, std::wstring&)> read; // value shown as text
        bool bResult;
        std::wstring strValue;
    };
    // The value is turned into text so that all types fit one table. After a short read the text
    // is just whatever n holds, and the row leaves it unchecked.
    const auto readInt = [](CSysFile& f, std::wstring& str)
    {
        int n = 0;
        const bool b = f.ReadInt(n);
        str = std::to_wstring(n);
        return b;
    };
    const auto readBool = [](CSysFile& f, std::wstring& str)
    {
        bool bValue = true; // a short read must leave it so
        const bool b = f.ReadBool(bValue);
        str = bValue ? L"true" : L"false";
        return b;
    };
    // Builds a reader for either mode. The flag is captured by value because the returned lambda
    // outlives this call.
    const auto readString = [](bool bScramble)
    {
        return [bScramble](CSysFile& f, std::wstring& str)
        {
            // A starting text that no record contains shows whether ReadString touched its output.
            str = L"kept";
            return f.ReadString(str, bScramble);
        };
    };
    // The bytes 04 03 02 01 give 1 * 16777216 + 2 * 65536 + 3 * 256 + 4 = 16909060. Only the exact
    // value 1 reads as true. A count of zero or below succeeds and leaves the text alone, so a
    // caller that reuses a string must clear it first. A failed string read leaves the text alone
    // too, while a zero byte or invalid UTF-8 ends the text early and still succeeds.
    const SRow rows[] = {
        {"int -2", {0xFE, 0xFF, 0xFF, 0xFF}, readInt, true, L"-2"},
        {"int short read", {0xFE, 0xFF, 0xFF}, readInt, false, L""},
        {"short -2",
         {0xFE, 0xFF},
         [](CSysFile& f, std::wstring& str)
         {
             short n = 0;
             const bool b = f.ReadShort(n);
             str = std::to_wstring(n);
             return b;
         },
         true,
         L"-2"},
        {"uint",
         {0x04, 0x03, 0x02, 0x01},
         [](CSysFile& f, std::wstring& str)
         {
             unsigned int n = 0;
             const bool b = f.ReadUInt(n);
             str = std::to_wstring(n);
             return b;
         },
         true,
         L"16909060"},
        {"char",
         {0x41},
         [](CSysFile& f, std::wstring& str)
         {
             char c = 0;
             const bool b = f.ReadChar(c);
             str = std::wstring(1, static_cast<wchar_t>(c));
             return b;
         },
         true,
         L"A"},
        {"bool 1", {1, 0, 0, 0}, readBool, true, L"true"},
        {"bool 2 is false", {2, 0, 0, 0}, readBool, true, L"false"},
        {"bool 0x100 is false", {0, 1, 0, 0}, readBool, true, L"false"},
        {"bool short read leaves the value", {1, 0, 0}, readBool, false, L"true"},
        {"string abc", {3, 0, 0, 0, 0x61, 0x62, 0x63}, readString(false), true, L"abc"},
        {"string abc scrambled", {3, 0, 0, 0, 0x5F, 0xB9, 0x1B}, readString(true), true, L"abc"},
        {"string empty leaves the text", {0, 0, 0, 0}, readString(false), true, L"kept"},
        {"string negative count leaves the text",
         {0xFF, 0xFF, 0xFF, 0xFF},
         readString(false),
         true,
         L"kept"},
        {"string count cut short", {3, 0}, readString(false), false, L"kept"},
        {"string bytes cut short", {5, 0, 0, 0, 0x61, 0x62}, readString(false), false, L"kept"},
        {"string corrupt length 2 GiB",
         {0xFF, 0xFF, 0xFF, 0x7F, 0x61, 0x62},
         readString(false),
         false,
         L"kept"},
        {"string ends at a zero byte",
         {3, 0, 0, 0, 0x61, 0x00, 0x62},
         readString(false),
         true,
         L"a"},
        {"string stops at invalid UTF-8",
         {3, 0, 0, 0, 0x61, 0xFF, 0x62},
         readString(false),
         true,
         L"a"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        WriteFixture("layout", row.vBytes);
        CSysFile file;
        ASSERT_TRUE(file.Open(WidePath("layout"), L"rb"));
        std::wstring strValue;
        EXPECT_EQ(row.read(file, strValue), row.bResult);
        // A failing row with an empty expected value makes no claim about the output, as with the
        // short int. Failing rows that do name a value, such as "kept", are compared.
        if (row.bResult || !row.strValue.empty())
        {
            EXPECT_EQ(strValue, row.strValue);
        }
    }
}

// A text of n UTF-8 bytes: ASCII with a two-byte character now and then.
std::wstring TextOfBytes(int nBytes)
{
    std::wstring str;
    int n = 0;
    while (n < nBytes)
    {
        // The two-byte character is used only while two bytes remain, so the total is exactly
        // nBytes. For 8 the result is "abcde", e acute and "h": seven characters in eight bytes.
        // For 6 only one byte is left at position 5, so an "f" goes there.
        if (nBytes - n >= 2 && n % 37 == 5)
        {
            str += L'\u00E9';
            n += 2;
        }
        else
        {
            str += static_cast<wchar_t>('a' + n % 26);
            ++n;
        }
    }
    return str;
}

// Scrambled records at the block boundaries: no full block, exactly one, one and a partial,
// exactly two. Each byte carries its position's key; the count stays plain.
TEST_F(SysFileTest, ScrambledRoundTrips)
{
    const int sizes[] = {
        1,    // one byte, partial block only
        511,  // no full block
        512,  // one full block, no partial block
        1000, // one full block and 488 bytes
        1024, // two full blocks
    };
    for (int nSize : sizes)
    {
        SCOPED_TRACE(nSize);
        const std::wstring strText = TextOfBytes(nSize);
        {
            // The scope closes the file, and so flushes it, before ReadFixture opens it.
            CSysFile file;
            ASSERT_TRUE(file.Open(WidePath("record"), L"wb"));
            ASSERT_TRUE(file.WriteString(strText, true));
        }
        const Bytes vFile = ReadFixture("record");
        ASSERT_EQ(static_cast<int>(vFile.size()), 4 + nSize);
        int nCount = 0;
        // Copied in the machine's own byte order, which matches the file's order on a
        // little-endian machine.
        std::memcpy(&nCount, vFile.data(), 4);
        EXPECT_EQ(nCount, nSize);

        {
            // An unscrambled record of the same text supplies the bytes from which the expected
            // scrambled ones are computed.
            CSysFile plain;
            ASSERT_TRUE(plain.Open(WidePath("plain"), L"wb"));
            ASSERT_TRUE(plain.WriteString(strText, false));
        }
        const Bytes vPlain = ReadFixture("plain");
        // Zero when the text fills whole blocks; bPartial is then false for each byte.
        const int nRest = nSize % 512;
        for (int i = 0; i < nSize; ++i)
        {
            const int nIndex = i % 512;
            const bool bPartial = i >= nSize - nRest;
            // The index restarts in each block, and a partial block adds its own length to the
            // key. For 1000 bytes the rest is 488: byte 0 has key 59, while byte 512, the first of
            // the partial block, has (0 + 488 + 59) mod 256 = 35. The same text therefore
            // scrambles differently when its last block has another length.
            const int nKey = (nIndex * 157 + (bPartial ? nRest : 0) + 59) % 256;
            // An assertion, so that one wrong key stops the test at the first bad byte instead of
            // reporting hundreds.
            ASSERT_EQ(vFile[4 + i], vPlain[4 + i] ^ nKey) << "byte " << i;
        }

        CSysFile file;
        ASSERT_TRUE(file.Open(WidePath("record"), L"rb"));
        std::wstring strBack;
        EXPECT_TRUE(file.ReadString(strBack, true));
        EXPECT_EQ(strBack, strText);
        // Goes back to the count, so the second read sees the same record from its beginning.
        ASSERT_EQ(file.Seek(0, QOV_SEEK_START), 0);
        std::wstring strUnscrambled;
        // The result is ignored: scrambled bytes need not be valid UTF-8, and the text may end
        // early. What matters is that the original does not come out without the flag.
        file.ReadString(strUnscrambled, false);
        EXPECT_NE(strUnscrambled, strText);
    }
}

// Several records and numbers in a row read back in order.
TEST_F(SysFileTest, MixedRecordsRoundTrip)
{
    {
        CSysFile file;
        ASSERT_TRUE(file.Open(WidePath("mixed"), L"wb"));
        EXPECT_TRUE(file.WriteInt(7));
        // Two characters of three and four UTF-8 bytes, so the count is 7 and characters beyond
        // the 16-bit range are covered.
        EXPECT_TRUE(file.WriteString(L"\u4E2D\U0001F600", true));
        EXPECT_TRUE(file.WriteBool(true));
        EXPECT_TRUE(file.WriteString(TextOfBytes(700), false));
    }
    CSysFile file;
    ASSERT_TRUE(file.Open(WidePath("mixed"), L"rb"));
    int n = 0;
    bool b = false;
    std::wstring str1;
    std::wstring str2;
    // Records carry no type and no mark for scrambling. The reader must repeat the order of the
    // writes and pass the same flag for each string.
    EXPECT_TRUE(file.ReadInt(n));
    EXPECT_TRUE(file.ReadString(str1, true));
    EXPECT_TRUE(file.ReadBool(b));
    EXPECT_TRUE(file.ReadString(str2, false));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(str1, L"\u4E2D\U0001F600");
    EXPECT_TRUE(b);
    EXPECT_EQ(str2, TextOfBytes(700));
    // Nothing is left over, which shows that the reads before it consumed exactly what was
    // written.
    EXPECT_FALSE(file.ReadInt(n));
}

// A record in a stream that cannot tell its size: a count larger than what arrives fails.
TEST_F(SysFileTest, CorruptLengthInAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const unsigned char record[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'};
    // Seven bytes fit into the pipe's buffer, so the write finishes although nobody is reading
    // yet.
    ASSERT_EQ(write(fds[1], record, sizeof(record)), static_cast<ssize_t>(sizeof(record)));
    // The write end has to be closed before reading. While it is open, a reader that wants more
    // bytes waits for them instead of seeing the end of the stream.
    close(fds[1]);
    FILE* fp = fdopen(fds[0], "rb");
    ASSERT_NE(fp, nullptr);
    CSysFile file(fp);
    std::wstring str = L"kept";
    EXPECT_FALSE(file.ReadString(str, false));
    EXPECT_EQ(str, L"kept");
    // Close only lets go of the adopted stream. The fclose after it closes the stream and, with
    // it, the read end of the pipe that fdopen took over.
    file.Close();
    std::fclose(fp);

    // The same stream kind with an honest count reads back.
    ASSERT_EQ(pipe(fds), 0);
    const unsigned char honest[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(write(fds[1], honest, sizeof(honest)), static_cast<ssize_t>(sizeof(honest)));
    close(fds[1]);
    fp = fdopen(fds[0], "rb");
    ASSERT_NE(fp, nullptr);
    CSysFile piped(fp);
    EXPECT_TRUE(piped.ReadString(str, false));
    EXPECT_EQ(str, L"abc");
    piped.Close();
    std::fclose(fp);
}

TEST_F(SysFileTest, RawTransfersAndShortReads)
{
    WriteFixture("ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    CSysFile file;
    ASSERT_TRUE(file.Open(WidePath("ten"), L"rb"));
    unsigned char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(buffer[3], 3);
    // A short transfer is not an error: the result is the number of bytes that arrived, and they
    // are placed from the start of the buffer.
    EXPECT_EQ(file.Read(buffer, 16), 6); // only six are left
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(file.Read(buffer, 16), 0);
    EXPECT_EQ(file.Read(buffer, 0), 0);
    // A negative count transfers nothing. Passed on as an unsigned size, -5 would become a huge
    // number.
    EXPECT_EQ(file.Read(buffer, -5), 0);
    short n = 0;
    // At the end of the file the raw read reports zero bytes, whereas the typed read reports
    // failure.
    EXPECT_FALSE(file.ReadShort(n));
}

TEST_F(SysFileTest, Seek)
{
    WriteFixture("ten", Bytes(10, 0x55));
    CSysFile file;
    ASSERT_TRUE(file.Open(WidePath("ten"), L"rb"));
    struct SRow
    {
        int nOffset;
        SEEK_FLAGS origin;
        int nResult;
    };
    // The rows share one open file, so their order matters: a relative seek starts where the row
    // before stopped, as in 0, then 3, then 2. The result is the new position, not the zero that
    // fseek returns, so seeking to the end yields the size.
    const SRow rows[] = {
        {0, QOV_SEEK_END, 10},     // size
        {0, QOV_SEEK_START, 0},    // back to the start
        {3, QOV_SEEK_CURRENT, 3},  // forward
        {-1, QOV_SEEK_CURRENT, 2}, // back
        {-2, QOV_SEEK_END, 8},     // from the end
        {-1, QOV_SEEK_START, -1},  // before the start fails
        {20, QOV_SEEK_START, 20},  // past the end is allowed
    };
    for (const SRow& row : rows)
    {
        EXPECT_EQ(file.Seek(row.nOffset, row.origin), row.nResult)
            << row.nOffset << " from " << row.origin;
    }
}

// A stream handed in stays its owner's: neither Close nor the destructor closes it.
TEST_F(SysFileTest, AdoptedStreamsStayOpen)
{
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    {
        // The scope ends without Close, so here it is the destructor that must leave the stream
        // open. The next block checks the same for Close.
        CSysFile file(fp);
        EXPECT_TRUE(file.WriteInt(1));
    }
    {
        CSysFile file;
        file.OpenFromHandle(fp);
        EXPECT_EQ(file.m_fp, fp);
        EXPECT_FALSE(file.m_bOwnsHandle);
        EXPECT_TRUE(file.WriteInt(2));
        file.Close();
        EXPECT_EQ(file.m_fp, nullptr);
        // Close sets the flag back to owning, the state in which a later Open by name closes its
        // own stream.
        EXPECT_TRUE(file.m_bOwnsHandle);
    }
    // Still open: the owner can go on using it.
    EXPECT_EQ(std::fputc('x', fp), 'x');
    // C requires a reposition between writing and reading on the same stream. The extra character
    // lies after the two four-byte numbers and does not disturb them.
    EXPECT_EQ(std::fseek(fp, 0, SEEK_SET), 0);
    CSysFile reader(fp);
    int n1 = 0;
    int n2 = 0;
    EXPECT_TRUE(reader.ReadInt(n1));
    EXPECT_TRUE(reader.ReadInt(n2));
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 2);
    std::fclose(fp);
}

TEST_F(SysFileTest, Open)
{
    CSysFile file;
    // Mode "rb" does not create the file, so a missing name fails and leaves the object without a
    // stream.
    EXPECT_FALSE(file.Open(WidePath("missing"), L"rb"));
    EXPECT_EQ(file.m_fp, nullptr);
    EXPECT_TRUE(file.Open(WidePath("made"), L"wb"));
    EXPECT_TRUE(file.m_bOwnsHandle);
    // A path with no UTF-8 form, or with U+0000, must not open the shorter name before it.
    std::wstring strSurrogate = WidePath("cut");
    // A lone surrogate has no UTF-8 form. Stopping there would create "cut" and skipping it would
    // create "cuttail", so both names are checked for absence below.
    strSurrogate += wchar_t(0xD800);
    strSurrogate += L"tail";
    EXPECT_FALSE(file.Open(strSurrogate, L"wb"));
    // The object had "made" open before this call, so a failed Open does not leave the earlier
    // stream in place.
    EXPECT_EQ(file.m_fp, nullptr);
    std::wstring strZero = WidePath("cut");
    // A zero character would end the path when it is handed over as a C string, leaving just
    // "cut".
    strZero += wchar_t(0);
    strZero += L"tail";
    EXPECT_FALSE(file.Open(strZero, L"wb"));
    EXPECT_FALSE(Exists("cut"));
    EXPECT_FALSE(Exists("cuttail"));
    // Non-ASCII names go to the system as UTF-8.
    EXPECT_TRUE(file.Open(WidePath("caf") + L"\u00E9", L"wb"));
    file.Close();
    EXPECT_TRUE(Exists("caf\xC3\xA9"));
}

TEST_F(SysFileTest, TextLines)
{
    // One line longer than a single read returns, then a last line without a newline.
    std::string strFixture(3000, 'x');
    strFixture += "\nlast";
    WriteFixture("lines", Bytes(strFixture.begin(), strFixture.end()));
    CSysFile file;
    ASSERT_TRUE(file.Open(WidePath("lines"), L"r"));
    std::wstring strLine;
    EXPECT_TRUE(file.ReadStringTextMode(strLine));
    EXPECT_EQ(strLine, std::wstring(2047, L'x')); // a long line arrives in pieces
    EXPECT_TRUE(file.ReadStringTextMode(strLine));
    // The rest of the long line: 2047 + 953 = 3000. The newline is kept, so a piece without one is
    // either part of a longer line or the unfinished end of the file.
    EXPECT_EQ(strLine, std::wstring(953, L'x') + L"\n");
    EXPECT_TRUE(file.ReadStringTextMode(strLine));
    EXPECT_EQ(strLine, L"last");
    EXPECT_FALSE(file.ReadStringTextMode(strLine)); // end of file leaves the line
    EXPECT_EQ(strLine, L"last");
}

TEST_F(SysFileTest, WholeFiles)
{
    // A missing file leaves the outputs untouched.
    unsigned char sentinel = 0;
    // Pointing at a local variable makes an untouched output recognisable, which a null pointer
    // would not do as clearly.
    unsigned char* pData = &sentinel;
    int nSize = 1234;
    EXPECT_FALSE(CSysFile::ReadToRamFromDisk(WidePath("missing"), pData, nSize));
    EXPECT_EQ(pData, &sentinel);
    EXPECT_EQ(nSize, 1234);

    // An empty file gives a block of length zero.
    WriteFixture("empty", {});
    EXPECT_TRUE(CSysFile::ReadToRamFromDisk(WidePath("empty"), pData, nSize));
    EXPECT_EQ(nSize, 0);
    // Even an empty file yields a block, and the caller has to free it like a filled one.
    EXPECT_NE(pData, &sentinel);
    delete[] pData;

    WriteFixture("ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(CSysFile::ReadToRamFromDisk(WidePath("ten"), pData, nSize));
    ASSERT_EQ(nSize, 10);
    EXPECT_EQ(Bytes(pData, pData + nSize), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A successful read hands the block to the caller, who releases it with delete[].
    delete[] pData;

    // A folder has no size: false, and no block at all.
    pData = &sentinel;
    // The empty name gives the path of the test's folder itself. The size becomes -1 here, whereas
    // a missing file leaves it alone, so callers should go by the result and not by the size.
    EXPECT_FALSE(CSysFile::ReadToRamFromDisk(WidePath(""), pData, nSize));
    EXPECT_EQ(nSize, -1);
    EXPECT_EQ(pData, &sentinel);

    // Writing over a longer file leaves exactly the new bytes.
    const unsigned char data[3] = {7, 8, 9};
    const int nThree = 3;
    EXPECT_TRUE(CSysFile::WriteFromRamToDisk(WidePath("ten"), data, nThree));
    EXPECT_EQ(ReadFixture("ten"), (Bytes{7, 8, 9}));
    // An empty block, such as the data of an empty vector, empties the file.
    const int nZero = 0;
    // A null pointer is accepted together with a size of zero.
    EXPECT_TRUE(CSysFile::WriteFromRamToDisk(WidePath("ten"), nullptr, nZero));
    // Needed because ReadFixture would return the same empty result if the file had been deleted.
    EXPECT_TRUE(Exists("ten"));
    EXPECT_EQ(ReadFixture("ten"), Bytes{});
    EXPECT_FALSE(CSysFile::WriteFromRamToDisk(WidePath("no/such/folder"), data, nThree));
    // A device that takes no data fails only when the buffered bytes are flushed: still false.
    EXPECT_FALSE(CSysFile::WriteFromRamToDisk(L"/dev/full", data, nThree));
}

TEST(SysEndian, LittleEndianBytesToNative)
{
    const unsigned char bytes[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    short nShort = 0;
    int nInt = 0;
    unsigned int nUInt = 0;
    // Copying the bytes produces the values just as a raw read from disk would, whatever the
    // machine's byte order. FE FF is then -2 as a short, and the four bytes are -2 as an int or
    // 4294967294 unsigned.
    std::memcpy(&nShort, bytes, 2);
    std::memcpy(&nInt, bytes, 4);
    std::memcpy(&nUInt, bytes, 4);
    CSysEndian* pEndian = CSysEndian::GetSingleton();
    EXPECT_EQ(pEndian->LittleShortToNative(nShort), -2);
    EXPECT_EQ(pEndian->LittleIntToNative(nInt), -2);
    EXPECT_EQ(pEndian->LittleUIntToNative(nUInt), 0xFFFFFFFEu);
    // Converting there and back must restore the number on either kind of machine.
    EXPECT_EQ(pEndian->NativeIntToLittle(pEndian->LittleIntToNative(0x12345678)), 0x12345678);
}

// Preconditions that only our own code can break stop the process with the assertion message,
// naming the source without its extension.
TEST(SysFileDeathTest, PreconditionsStopTheProcess)
{
    // In this style the child process starts the test program afresh and runs up to the failing
    // statement, instead of continuing from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned char buffer[4];
    struct SRow
    {
        const char* pszName;
        std::function<void()> call;
        const char* pszMessage;
    };
    // The messages are regular expressions, so the bars of the condition are escaped and the line
    // number is left open. The text __null is what NULL expands to in GCC and Clang, so the
    // message shows the condition after macro expansion.
    const SRow rows[] = {
        {"read without a stream", [&] { CSysFile().Read(buffer, 4); },
         "^system/src/SysFile:[0-9]+: failed assertion `m_fp != __null'\n"},
        {"write without a stream", [&] { CSysFile().Write(buffer, 4); },
         "^system/src/SysFile:[0-9]+: failed assertion `m_fp != __null'\n"},
        {"read into null",
         []
         {
             // A real stream is needed to get past the check of m_fp and reach the one for the
             // buffer. It is adopted, so the object would not close stdin.
             CSysFile file(stdin);
             file.Read(nullptr, 4);
         },
         "^system/src/SysFile:[0-9]+: failed assertion `pv != __null'\n"},
        {"seek from no origin",
         []
         {
             CSysFile file(stdin);
             file.Seek(0, static_cast<SEEK_FLAGS>(7));
         },
         "^system/src/SysFile:[0-9]+: failed assertion `origin == QOV_SEEK_START \\|\\| origin == "
         "QOV_SEEK_CURRENT \\|\\| origin == QOV_SEEK_END'\n"},
        {"text line without a stream",
         []
         {
             std::wstring str;
             CSysFile().ReadStringTextMode(str);
         },
         "^system/src/SysFile:[0-9]+: failed assertion `m_fp != __null'\n"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        EXPECT_DEATH(row.call(), row.pszMessage);
    }
}

// The message carries the line of the failed check in the source.
TEST(SysFileDeathTest, AssertionNamesTheRealLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reads the source at run time, so the test needs the source tree in the place where it was
    // when the test was built.
    std::FILE* fp = std::fopen(QOV_SOURCE_DIR "/system/src/SysFile.cpp", "r");
    ASSERT_NE(fp, nullptr);
    // fgets returns at most 511 characters at a time. A longer source line before the check would
    // be counted more than once and shift the number.
    char szLine[512];
    unsigned int nLine = 0;
    unsigned int nSeekCheck = 0;
    while (nSeekCheck == 0 && std::fgets(szLine, sizeof(szLine), fp) != nullptr)
    {
        ++nLine;
        // Finds the first line on which the check of the origin begins; rewording that check in
        // the source means changing this text too.
        if (std::strstr(szLine, "QOV_ASSERT(origin ==") != nullptr)
        {
            nSeekCheck = nLine;
        }
    }
    std::fclose(fp);
    ASSERT_NE(nSeekCheck, 0u);
    const std::string strMessage = "^system/src/SysFile:" + std::to_string(nSeekCheck) + ": ";
    EXPECT_DEATH(
        {
            CSysFile file(stdin);
            file.Seek(0, static_cast<SEEK_FLAGS>(7));
        },
        strMessage);
}

} // namespace
