// The user guide, docs/usage.md, run for real, with the stand-in that shows
// its arguments installed as velmar-app:
// - each row of its checked tables is a command line given to the launcher;
//   velmar-app's command line and the arguments its C runtime splits from it
//   must be what the row says;
// - each checked sample is what the launcher writes on standard error in the
//   case it stands for, with the guide's folders and Windows' English
//   messages in place of this machine's (fault_tests checks the samples of
//   the failures that only its forced calls bring about);
// - a folder variable that is not absolute is never searched.
// A row or sample the program does not bear out fails here, so the guide and
// the program cannot drift apart. Windows code only.
#include "tests/release/guide_windows.hpp"

namespace {

using namespace e2e;

std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    out.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()))));
    return out;
}

// The arguments as the stand-in and the guide show them: each between < and >.
std::vector<std::wstring> bracketed(const std::wstring& text) {
    std::vector<std::wstring> out;
    for (std::size_t open = text.find(L'<'); open != std::wstring::npos; open = text.find(L'<', open + 1)) {
        const std::size_t close = text.find(L'>', open);
        out.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return out;
}

// The text of a C string literal as the guide writes one, L"...", with the
// escapes \t, \" and \\.
std::wstring cString(const std::wstring& literal) {
    if (literal.size() < 3 || literal.rfind(L"L\"", 0) != 0 || literal.back() != L'"') {
        ADD_FAILURE() << "not a C string: " << utf8(literal);
        return literal;
    }
    std::wstring out;
    for (std::size_t i = 2; i + 1 < literal.size(); ++i) {
        if (literal[i] == L'\\' && i + 2 < literal.size()) {
            ++i;
            out += literal[i] == L't' ? L'\t' : literal[i];
        } else {
            out += literal[i];
        }
    }
    return out;
}

// The code spans of each row of the guide's table between the markers
// "<!-- checked NAME: begin -->" and "<!-- checked NAME: end -->", which
// has at least the rows given, each of the columns given.
std::vector<std::vector<std::string>> guideTable(const std::string& name, std::size_t columns, std::size_t leastRows) {
    const std::size_t begin = guide().find("<!-- checked " + name + ": begin -->");
    const std::size_t end = guide().find("<!-- checked " + name + ": end -->");
    std::vector<std::vector<std::string>> rows;
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no checked " << name << " in " << utf8(guidePath());
        return rows;
    }
    std::size_t start = guide().find('\n', begin) + 1;
    for (std::size_t stop; (stop = guide().find('\n', start)) <= end; start = stop + 1) {
        const std::string row = guide().substr(start, stop - start);
        // The heading and the line under it start otherwise.
        if (row.rfind("| `", 0) != 0) {
            continue;
        }
        std::vector<std::string> spans;
        for (std::size_t tick = row.find('`'); tick != std::string::npos; tick = row.find('`', tick + 1)) {
            const std::size_t closing = row.find('`', tick + 1);
            spans.push_back(row.substr(tick + 1, closing - tick - 1));
            tick = closing;
        }
        if (spans.size() != columns) {
            ADD_FAILURE() << "not " << columns << " code spans: " << row;
            continue;
        }
        rows.push_back(spans);
    }
    EXPECT_GE(rows.size(), leastRows) << "the guide's table of " << name << " lost its rows";
    return rows;
}

// A path as the executable check quotes it: backslashes doubled.
std::string escaped(const std::string& path) { return replaced(path, {{"\\", "\\\\"}}); }

// What the stand-in prints: its command line, then its arguments as its C
// runtime splits them.
std::string standInOutput(const std::wstring& commandLine, const std::vector<std::wstring>& arguments) {
    std::string out = "velmar-app (stand-in) was started with the command line\n  " + utf8(commandLine) +
                      "\nwhich the C runtime splits into " + std::to_string(arguments.size()) + " arguments:\n";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        out += "  [" + std::to_string(i) + "] <" + utf8(arguments[i]) + ">\n";
    }
    return out;
}

struct Outcome {
    DWORD status = 0;
    bool started = false;  // the program started another process
    std::string output;
    std::string error;
};

class Guide : public LauncherTest {
protected:
    static std::wstring standIn() { return folderOf(ownFolder()) + L"\\tools\\stand-in\\show_arguments.exe"; }

    static void installStandIn(const std::wstring& path) {
        makeFolders(folderOf(path));
        ASSERT_TRUE(CopyFileW(standIn().c_str(), literalPath(path).c_str(), FALSE)) << GetLastError();
    }

    // Runs the program (the launcher unless set otherwise) with the raw
    // command line, its standard output and error each to a file, and, when
    // it started velmar-app, waits until the stand-in says it is done.
    Outcome runRaw(const std::wstring& commandLine) {
        const std::wstring done = root + L"\\io\\done", out = root + L"\\io\\out", err = root + L"\\io\\err";
        Outcome outcome;
        // The previous stand-in may still hold its done file for a moment;
        // one left behind would end the wait below before this one has run.
        for (int tries = 0; !DeleteFileW(done.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND; ++tries) {
            if (tries == 3000) {
                ADD_FAILURE() << "the previous done file stays: " << GetLastError();
                return outcome;
            }
            Sleep(20);
        }
        std::wstring block = environmentBlock({L"ZELB_SHOW_DONE=" + done});
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const HANDLE output = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          CREATE_ALWAYS, 0, nullptr);
        const HANDLE error = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         CREATE_ALWAYS, 0, nullptr);
        const std::optional<DWORD> status = startLauncher(commandLine, block, nullptr, output, error, outcome.started);
        CloseHandle(output);
        CloseHandle(error);
        outcome.status = status.value_or(0xFFFFFFFF);
        for (int tries = 0;
             outcome.started && tries < 3000 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries) {
            Sleep(20);
        }
        outcome.output = readFile(out);
        outcome.error = readFile(err);
        return outcome;
    }

    // Status 0; velmar-app started from the path with the flag and the
    // forwarded text, its C runtime splitting the arguments after the flag
    // as given; nothing from the launcher on either stream.
    static void expectStarted(const Outcome& outcome, const std::wstring& path, const std::wstring& forwarded,
                              const std::vector<std::wstring>& arguments) {
        EXPECT_EQ(outcome.status, 0u);
        EXPECT_TRUE(outcome.started);
        std::vector<std::wstring> all{path, L"--zelb-import"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(outcome.output, standInOutput(quoted(path) + L" --zelb-import " + forwarded, all));
        EXPECT_EQ(outcome.error, "");
    }
};

TEST_F(Guide, EveryExampleRowIsWhatVelmarAppGets) {
    installStandIn(localPath());
    for (const std::vector<std::string>& row : guideTable("examples", 3, 8)) {
        SCOPED_TRACE(row[0]);
        expectStarted(runRaw(quoted(launcher()) + L" " + wide(row[0])), localPath(), wide(row[1]),
                      bracketed(wide(row[2])));
    }
}

// Whole command lines, program name included: what velmar-app gets, and what
// CommandLineToArgvW and the stand-in's C runtime, started with the same
// line itself, make of it.
TEST_F(Guide, EveryWholeCommandLineRowIsWhatVelmarAppAndTheSystemGet) {
    installStandIn(localPath());
    for (const std::vector<std::string>& row : guideTable("whole command lines", 4, 1)) {
        SCOPED_TRACE(row[0]);
        const std::wstring line = cString(wide(row[0]));
        expectStarted(runRaw(line), localPath(), wide(row[1]), bracketed(wide(row[2])));

        const std::vector<std::wstring> others = bracketed(wide(row[3]));
        int count = 0;
        wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_TRUE(split);
        EXPECT_EQ(std::vector<std::wstring>(split, split + count), others) << "CommandLineToArgvW";
        LocalFree(split);
        program = standIn();
        const Outcome direct = runRaw(line);
        program = launcher();
        EXPECT_EQ(direct.output, standInOutput(line, others)) << "the C runtime";
    }
}

// What the per-user path holds.
enum class PerUser { nothing, folder, textFile };

// A checked sample of the guide and the case it shows. Each case but one
// has the stand-in installed in the native program files folder, in
// reach of the search when the per-user path holds nothing.
struct SampleCase {
    const char* name;
    PerUser perUser;
    std::wstring afterLocal;  // appended to LOCALAPPDATA's value
    std::optional<std::wstring> pathext;
    bool installed;  // the stand-in, in the native program files folder
    bool started;    // the launcher starts it
};

TEST_F(Guide, EverySampleIsWhatTheLauncherWrites) {
    const SampleCase cases[] = {
        {"line break", PerUser::nothing, L"\n", std::nullopt, true, true},
        {"not found", PerUser::nothing, L"", std::nullopt, true, true},
        {"nothing installed", PerUser::nothing, L"", std::nullopt, false, false},
        // The search ends at the folder: the installation after it is not started.
        {"folder", PerUser::folder, L"", std::nullopt, true, false},
        {"folder, no extensions", PerUser::folder, L"", L";", true, false},
        {"not a program", PerUser::textFile, L"", std::nullopt, true, false},
    };
    std::vector<std::string> names;
    for (const SampleCase& c : cases) {
        names.push_back(c.name);
    }
    expectEverySampleChecked("sample", names);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const SampleCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string sample = guideSample("sample", c.name);
        ASSERT_NE(sample, "");
        // Folders of the case's own: a stand-in of an earlier case may still
        // be running from its folder.
        const std::wstring folder = root + L"\\sample " + std::to_wstring(i);
        const std::wstring local = folder + L"\\local", programFiles = folder + L"\\Program Files",
                           programFilesX86 = folder + L"\\Program Files (x86)";
        const std::wstring perUser = local + L"/Programs/velmar-app/velmar-app.exe";
        const std::wstring machineWide = programFiles + L"/velmar-app/velmar-app.exe";
        setFolders(local + c.afterLocal, programFiles, programFilesX86);
        setVariable(L"PATHEXT", c.pathext);
        if (c.perUser == PerUser::folder) {
            makeFolders(perUser);
        } else if (c.perUser == PerUser::textFile) {
            makeFolders(folderOf(perUser));
            const HANDLE text = CreateFileW(perUser.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written;
            WriteFile(text, "not a program\r\n", 15, &written, nullptr);
            CloseHandle(text);
        }
        if (c.installed) {
            installStandIn(machineWide);
        }
        const Outcome outcome = runRaw(quoted(launcher()));

        // The guide's folders and Windows' English message, as they are here.
        const std::vector<std::pair<std::string, std::string>> here = {
            {escaped("C:\\Users\\ana\\AppData\\Local"), escaped(utf8(local))},
            {"C:\\Users\\ana\\AppData\\Local", utf8(local)},
            {escaped("C:\\Program Files (x86)"), escaped(utf8(programFilesX86))},
            {"C:\\Program Files (x86)", utf8(programFilesX86)},
            {escaped("C:\\Program Files"), escaped(utf8(programFiles))},
            {"C:\\Program Files", utf8(programFiles)},
            {"%1 is not a valid Win32 application.", systemText(ERROR_BAD_EXE_FORMAT)},
        };
        EXPECT_EQ(outcome.status, c.started ? 0u : 1u);
        EXPECT_EQ(outcome.started, c.started);
        EXPECT_EQ(stampsMarked(outcome.error), stampsMarked(replaced(sample, here)));
        EXPECT_EQ(
            outcome.output,
            c.started ? standInOutput(quoted(machineWide) + L" --zelb-import", {machineWide, L"--zelb-import"}) : "");
    }
}

// A folder variable that is not absolute would put the candidate under the
// current folder: a program planted there is never started, the candidate
// is reported as not found, and the search goes on.
TEST_F(Guide, FoldersThatAreNotAbsoluteAreNeverSearched) {
    installStandIn(programFilesPath());
    installStandIn(workFolder + L"\\Programs\\Programs\\velmar-app\\velmar-app.exe");
    const std::wstring drive = workFolder.substr(0, 2);
    for (const std::wstring& folder : {std::wstring(L"Programs"), drive + L"Programs"}) {
        SCOPED_TRACE(utf8(folder));
        setVariable(L"LOCALAPPDATA", folder);
        const Outcome outcome = runRaw(quoted(launcher()));
        EXPECT_EQ(outcome.status, 0u);
        EXPECT_EQ(stampsMarked(outcome.error),
                  "[stamp] " + miss(folder + L"/Programs/velmar-app/velmar-app.exe") + "\n");
        EXPECT_EQ(outcome.output, standInOutput(quoted(programFilesPath()) + L" --zelb-import",
                                                {programFilesPath(), L"--zelb-import"}));
    }
}

}  // namespace
