// Windows' path limit for a program that is not long-path aware, as the
// test programs' own file calls meet it: on Windows from Windows itself,
// under Wine from the wrappers of redirect_windows.hpp. The same table holds
// on both. Windows code only.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/platform/launcher_fixture.hpp"

namespace {

enum class Call { createFile, createDirectory };

struct Row {
    const char* what;
    Call call;
    std::size_t length;  // of the full plain path, without its null
    bool literal;        // given as \\?\ and the full path
    DWORD refusal;       // 0: made
};

// "Maximum Path Length Limitation": MAX_PATH (260) units with the null; a
// folder leaves room for an 8.3 name (MAX_PATH minus 12); \\?\ lifts both.
const Row rows[] = {
    {"a file of 259", Call::createFile, MAX_PATH - 1, false, 0},
    {"a file of 260", Call::createFile, MAX_PATH, false, ERROR_PATH_NOT_FOUND},
    {"a folder of 247", Call::createDirectory, MAX_PATH - 13, false, 0},
    {"a folder of 248", Call::createDirectory, MAX_PATH - 12, false, ERROR_FILENAME_EXCED_RANGE},
    {"a folder of 260", Call::createDirectory, MAX_PATH, false, ERROR_PATH_NOT_FOUND},
    {"a file of 300", Call::createFile, 300, false, ERROR_PATH_NOT_FOUND},
    {"a folder of 300", Call::createDirectory, 300, false, ERROR_PATH_NOT_FOUND},
    {"a \\\\?\\ file of 300", Call::createFile, 300, true, 0},
    {"a \\\\?\\ folder of 300", Call::createDirectory, 300, true, 0},
};

TEST(PathLimitTest, PlainPathsStopAtMaxPathAndLiteralOnesGoOn) {
    const std::wstring temp = e2e::temporaryFolder();
    ASSERT_FALSE(temp.empty());
    const std::wstring root = temp + L"zelb limit " + std::to_wstring(GetCurrentProcessId());
    // Each path is the folder's and a name cut to the row's length.
    if (root.size() + 2 > MAX_PATH - 13) {
        GTEST_SKIP() << "the temporary folder's path (" << e2e::utf8(temp) << ") is " << temp.size()
                     << " units: a path of 247 units cannot be made in it";
    }
    e2e::removeTree(root);
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // In a folder of its own where the name would pass 255 units, a
        // name's limit.
        const bool nested = row.length > root.size() + 1 + 255;
        const std::wstring folder = nested ? root + L"\\" + std::wstring(100, L'o') : root;
        if (nested) {
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
        }
        const std::wstring path = folder + L"\\" + std::wstring(row.length - folder.size() - 1, L'x');
        ASSERT_EQ(path.size(), row.length);
        const std::wstring given = row.literal ? L"\\\\?\\" + path : path;
        const std::wstring literal = L"\\\\?\\" + path;
        DWORD code = 0;
        if (row.call == Call::createFile) {
            const HANDLE file = CreateFileW(given.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            CloseHandle(file);
        } else {
            code = CreateDirectoryW(given.c_str(), nullptr) ? 0 : GetLastError();
        }
        EXPECT_EQ(code, row.refusal);
        // A refused path made nothing; a made one is there.
        EXPECT_EQ(GetFileAttributesW(literal.c_str()) != INVALID_FILE_ATTRIBUTES, row.refusal == 0);
        DeleteFileW(literal.c_str());
        e2e::removeTree(folder == root ? path : folder);
    }
    e2e::removeTree(root);
}

}  // namespace
