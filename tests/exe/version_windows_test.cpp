// What Windows reads from the launcher's exe before and without running it:
// the version information (Explorer's Details tab, Task Manager, installers)
// and the application manifest the loader applies at start. Asked through
// Windows' own calls, on the exe of this build. Windows code only.
//
// The manifest found is also written out, for the XML check that follows
// this test: to the file ZELB_MANIFEST_COPY names, or else to
// zelb-import.manifest.xml in the temporary folder. Never beside this
// program, whose folder may be read-only or redirected (under Program Files).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/platform/launcher_fixture.hpp"

namespace {

using e2e::folderOf;
using e2e::ownFolder;

// The launcher is expected one folder above this test program.
std::wstring launcherPath() { return folderOf(ownFolder()) + L"\\zelb-import.exe"; }

// Widens char by char, which is right for ASCII only: other bytes would need decoding first.
std::wstring widen(const char* text) { return std::wstring(text, text + strlen(text)); }

// Reads a file's version resource once into a block that the query methods then search. Pointers
// from the queries point into that block, so they last no longer than this object. Check loaded()
// before asking anything else.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        // A size of 0 means that the file has no readable version information; the block then
        // stays empty and the second call is skipped.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        block_.resize(size);
        loaded_ = size > 0 && GetFileVersionInfoW(path.c_str(), 0, size, block_.data());
    }
    bool loaded() const { return loaded_; }

    const VS_FIXEDFILEINFO* fixed() {
        void* value = nullptr;
        UINT size = 0;
        // The size is checked too, so that a shorter value is never read as the full structure.
        if (!VerQueryValueW(block_.data(), L"\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // The language and code page pairs that the string tables are listed under.
    std::vector<std::pair<WORD, WORD>> translations() {
        void* value = nullptr;
        UINT size = 0;
        std::vector<std::pair<WORD, WORD>> out;
        if (VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &size)) {
            const WORD* words = static_cast<const WORD*>(value);
            // The size is in bytes, so 4 bytes are two words and give one pair; a word left over
            // without a partner is ignored.
            for (UINT i = 0; i + 1 < size / sizeof(WORD); i += 2) {
                out.emplace_back(words[i], words[i + 1]);
            }
        }
        return out;
    }

    // The named string of the table for the pair, without its terminating NUL.
    std::wstring text(std::pair<WORD, WORD> translation, const wchar_t* name) {
        // The pair 0x0409, 1200 gives the table name 040904b0, as in
        // \StringFileInfo\040904b0\FileVersion. The fixed part takes 25 characters, which leaves
        // room for a name of 38 and the NUL.
        wchar_t key[64];
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation.first, translation.second, name);
        void* value = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(block_.data(), key, &value, &size) || size == 0) {
            // A visible text instead of an empty one, so that a failed comparison tells a missing
            // string from a blank one.
            return L"(missing)";
        }
        // For strings the size counts characters, not bytes, and may include the terminating NUL,
        // which would make the comparison fail if it stayed.
        std::wstring out(static_cast<const wchar_t*>(value), size);
        while (!out.empty() && out.back() == L'\0') {
            out.pop_back();
        }
        return out;
    }

private:
    std::vector<char> block_;
    bool loaded_ = false;
};

TEST(VersionInfo, NumbersAndTextsAreTheProjectVersion) {
    VersionInfo info(launcherPath());
    ASSERT_TRUE(info.loaded()) << "no version information: " << GetLastError();

    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 for the high part and
    // 0x00030000 for the low part.
    const DWORD high = MAKELONG(ZELB_VERSION_MINOR, ZELB_VERSION_MAJOR), low = MAKELONG(0, ZELB_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    // Only the flags that the mask names are valid, so the others are left out of the check.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a release is no debug, pre-release or patched build";
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // One table, U.S. English in UTF-16, as Explorer looks for first.
    const auto translations = info.translations();
    // This must stop the test on a mismatch, as the loop below uses the first pair.
    ASSERT_EQ(translations, (std::vector<std::pair<WORD, WORD>>{{0x0409, 1200}}));
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"FileVersion", widen(ZELB_VERSION)},
        {L"ProductVersion", widen(ZELB_VERSION)},
        {L"FileDescription", widen(ZELB_DESCRIPTION)},
        {L"ProductName", L"zelb-import"},
        {L"InternalName", L"zelb-import"},
        {L"OriginalFilename", L"zelb-import.exe"},
    };
    for (const auto& [name, expected] : strings) {
        EXPECT_EQ(info.text(translations[0], name), expected) << e2e::utf8(name);
    }
}

// The counter's address travels through the LONG_PTR parameter. Returning TRUE keeps the
// enumeration going, so that a second manifest is counted as well.
BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

std::wstring manifestCopy() {
    wchar_t named[32768];
    const DWORD length = GetEnvironmentVariableW(L"ZELB_MANIFEST_COPY", named, 32768);
    if (length > 0 && length < 32768) {
        return named;
    }
    std::wstring folder(32768, L'\0');
    folder.resize(GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder + L"zelb-import.manifest.xml";
}

TEST(Manifest, TheExeHoldsOneManifestAsResourceOne) {
    const std::wstring copy = manifestCopy();
    DeleteFileW(copy.c_str());
    const HMODULE exe = LoadLibraryExW(launcherPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr) << GetLastError();
    int manifests = 0;
    EnumResourceNamesW(exe, RT_MANIFEST, countName, reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1) << "a second manifest (such as a toolchain's default one) would compete with ours";

    const HRSRC found = FindResourceW(exe, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(found, nullptr) << GetLastError();
    const DWORD size = SizeofResource(exe, found);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(exe, found)));
    ASSERT_NE(bytes, nullptr);
    const std::string manifest(bytes, size);
    FreeLibrary(exe);
    EXPECT_EQ(manifest.rfind("<?xml", 0), 0u) << "not XML: " << manifest.substr(0, 40);

    const HANDLE file = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << e2e::utf8(copy) << ": " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, manifest.data(), size, &written, nullptr) && written == size);
    CloseHandle(file);
}

}  // namespace
