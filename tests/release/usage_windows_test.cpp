// The argument examples of the user guide, docs/usage.md, run for real: each
// row of its checked table is a command line given to the launcher, with the
// stand-in that shows its arguments installed as velmar-app; velmar-app's
// command line and the arguments its C runtime splits from it must be what
// the row says. A row the program does not bear out fails here, so the guide
// and the program cannot drift apart. Windows code only.
#include "tests/platform/launcher_fixture.hpp"

namespace {

using namespace e2e;

struct Example {
    std::wstring given;      // after the launcher's path
    std::wstring forwarded;  // after velmar-app's --zelb-import
    std::vector<std::wstring> arguments;
};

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

// The rows of the table between the guide's markers, each cell a code span.
std::vector<Example> guideExamples() {
    const std::string guide = readFile(wide(ZELB_USAGE_GUIDE));
    const std::size_t begin = guide.find("<!-- checked examples: begin -->");
    const std::size_t end = guide.find("<!-- checked examples: end -->");
    std::vector<Example> examples;
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no checked examples in " << ZELB_USAGE_GUIDE;
        return examples;
    }
    std::size_t start = guide.find('\n', begin) + 1;
    for (std::size_t stop; (stop = guide.find('\n', start)) <= end; start = stop + 1) {
        const std::string row = guide.substr(start, stop - start);
        std::vector<std::string> spans;
        for (std::size_t tick = row.find('`'); tick != std::string::npos; tick = row.find('`', tick + 1)) {
            const std::size_t closing = row.find('`', tick + 1);
            spans.push_back(row.substr(tick + 1, closing - tick - 1));
            tick = closing;
        }
        // The heading and the line under it hold no three code spans.
        if (row.rfind("| `", 0) != 0) {
            continue;
        }
        if (spans.size() != 3) {
            ADD_FAILURE() << "not three code spans: " << row;
            continue;
        }
        examples.push_back({wide(spans[0]), wide(spans[1]), bracketed(wide(spans[2]))});
    }
    return examples;
}

class GuideExamples : public LauncherTest {
protected:
    // Starts the launcher with the command line, standard output to a file,
    // and returns what the stand-in printed once it says it is done.
    std::wstring showArguments(const std::wstring& arguments) {
        const std::wstring done = root + L"\\io\\done", out = root + L"\\io\\out";
        // The previous stand-in may still hold its done file for a moment;
        // one left behind would end the wait below before this one has run.
        for (int tries = 0; !DeleteFileW(done.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND; ++tries) {
            if (tries == 3000) {
                ADD_FAILURE() << "the previous done file stays: " << GetLastError();
                return L"";
            }
            Sleep(20);
        }
        std::wstring block = environmentBlock({L"ZELB_SHOW_DONE=" + done});
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const HANDLE output = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          CREATE_ALWAYS, 0, nullptr);
        bool started = false;
        const std::optional<DWORD> status =
            startLauncher(quoted(launcher()) + L" " + arguments, block, nullptr, output, output, started);
        CloseHandle(output);
        if (!status) {
            return L"";
        }
        EXPECT_EQ(*status, 0u);
        EXPECT_TRUE(started);
        for (int tries = 0; tries < 3000 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries) {
            Sleep(20);
        }
        return wide(readFile(out));
    }
};

TEST_F(GuideExamples, EveryRowIsWhatVelmarAppGets) {
    const std::wstring standIn = folderOf(ownFolder()) + L"\\tools\\stand-in\\show_arguments.exe";
    makeFolders(folderOf(localPath()));
    ASSERT_TRUE(CopyFileW(standIn.c_str(), literalPath(localPath()).c_str(), FALSE)) << GetLastError();

    const std::vector<Example> examples = guideExamples();
    EXPECT_GE(examples.size(), 8u) << "the guide's table lost its rows";
    for (const Example& example : examples) {
        SCOPED_TRACE(utf8(example.given));
        const std::wstring shown = showArguments(example.given);
        // The stand-in's second line is its command line; argument lines start with "  [".
        std::vector<std::wstring> lines;
        for (std::size_t start = 0, end; (end = shown.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
            lines.push_back(shown.substr(start, end - start));
        }
        ASSERT_GE(lines.size(), 3u) << utf8(shown);
        EXPECT_EQ(lines[1], L"  " + quoted(localPath()) + L" --zelb-import " + example.forwarded);
        std::vector<std::wstring> arguments;
        for (std::size_t i = 3; i < lines.size(); ++i) {
            const std::wstring argument = lines[i].substr(lines[i].find(L"] <") + 3);
            arguments.push_back(argument.substr(0, argument.size() - 1));
        }
        std::vector<std::wstring> expected{localPath(), L"--zelb-import"};
        expected.insert(expected.end(), example.arguments.begin(), example.arguments.end());
        EXPECT_EQ(arguments, expected);
    }
}

}  // namespace
