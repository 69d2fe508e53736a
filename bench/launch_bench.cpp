// Times the launcher against the bare start programs under one wineserver,
// in rotation (launcher, bare with C runtime, bare without), and prints the
// per-round ratios' median and spread for each command-line size.
//
// Usage: launch_bench OUTPUT.json [rounds]
// Expects zelb-import.exe in the folder above its own, and bare_start_crt.exe,
// bare_start_nocrt.exe and idle_app.exe beside it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

double secondsNow() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Wall time from the creation call until the program has ended.
double timeRun(const std::wstring& program, const std::wstring& commandLine) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    const double start = secondsNow();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start %ls: %lu\n", program.c_str(), GetLastError());
        ExitProcess(2);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double elapsed = secondsNow() - start;
    DWORD status;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (status != 0) {
        std::fprintf(stderr, "%ls ended with status %lu\n", program.c_str(), status);
        ExitProcess(2);
    }
    return elapsed;
}

struct Spread {
    double median, low, high;  // median, 10th and 90th percentile
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

struct Scenario {
    const char* name;
    std::wstring arguments;  // forwarded arguments, each preceded by a blank
    std::wstring padding;    // the value of one more environment variable, if any
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch_bench OUTPUT.json [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    wchar_t self[MAX_PATH * 2];
    const std::wstring here = folderOf(std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2)));
    const std::wstring launcher = folderOf(here) + L"\\zelb-import.exe";
    const std::wstring bareCrt = here + L"\\bare_start_crt.exe";
    const std::wstring bareNoCrt = here + L"\\bare_start_nocrt.exe";

    // Install the idle application for the launcher's per-user candidate.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"zelb-bench";
    for (const wchar_t* folder : {L"", L"\\Programs", L"\\Programs\\velmar-app"}) {
        CreateDirectoryW((root + folder).c_str(), nullptr);
    }
    const std::wstring application = root + L"/Programs/velmar-app/velmar-app.exe";
    CopyFileW((here + L"\\idle_app.exe").c_str(), application.c_str(), FALSE);
    SetEnvironmentVariableW(L"LOCALAPPDATA", root.c_str());

    std::wstring hundred, nearLimit;
    for (int i = 0; i < 100; ++i) {
        hundred += L" arg" + std::to_wstring(i);
    }
    const std::wstring childPrefix = L"\"" + application + L"\" --zelb-import";
    while (childPrefix.size() + nearLimit.size() < 32000 - 40) {
        nearLimit += L" \"two words\" back\\\\slash \"q\\\"uote\"";
    }
    // What the launcher does not use must cost it nothing: a C runtime would
    // copy a large environment at start-up as it splits a long command line.
    const Scenario scenarios[] = {{"0 arguments", L"", L""},
                                  {"100 arguments", hundred, L""},
                                  {"32000 characters", nearLimit, L""},
                                  {"30000-char env", L"", std::wstring(30000, L'e')}};

    std::string json = "{\n  \"rounds\": " + std::to_string(rounds) + ",\n  \"scenarios\": [\n";
    std::printf("%-18s %12s %12s %12s %22s %22s\n", "command line", "launcher ms", "bare ms", "no-CRT ms",
                "launcher/bare (p10-p90)", "launcher/no-CRT (p10-p90)");
    for (const Scenario& scenario : scenarios) {
        const std::wstring launcherLine = L"\"" + launcher + L"\"" + scenario.arguments;
        const std::wstring childLine = childPrefix + scenario.arguments;
        const std::wstring bareCrtLine = L"\"" + bareCrt + L"\" " + childLine;
        const std::wstring bareNoCrtLine = L"\"" + bareNoCrt + L"\" " + childLine;
        // Every program of the round inherits this environment.
        SetEnvironmentVariableW(L"ZELB_BENCH_PADDING", scenario.padding.empty() ? nullptr : scenario.padding.c_str());
        std::vector<double> launcherTimes, crtTimes, noCrtTimes, crtRatios, noCrtRatios;
        for (int round = -3; round < rounds; ++round) {  // three rounds of warm-up
            const double a = timeRun(launcher, launcherLine);
            const double b = timeRun(bareCrt, bareCrtLine);
            const double c = timeRun(bareNoCrt, bareNoCrtLine);
            if (round >= 0) {
                launcherTimes.push_back(a), crtTimes.push_back(b), noCrtTimes.push_back(c);
                crtRatios.push_back(a / b), noCrtRatios.push_back(a / c);
            }
        }
        const Spread l = spreadOf(launcherTimes), b = spreadOf(crtTimes), c = spreadOf(noCrtTimes);
        const Spread rb = spreadOf(crtRatios), rc = spreadOf(noCrtRatios);
        std::printf("%-18s %12.2f %12.2f %12.2f %10.3f (%.2f-%.2f) %10.3f (%.2f-%.2f)\n", scenario.name,
                    l.median * 1e3, b.median * 1e3, c.median * 1e3, rb.median, rb.low, rb.high, rc.median, rc.low,
                    rc.high);
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "    {\"name\": \"%s\", \"child_command_line_units\": %zu, \"launcher_ms\": %.3f, "
                      "\"bare_crt_ms\": %.3f, \"bare_nocrt_ms\": %.3f, \"ratio_crt\": {\"median\": %.4f, "
                      "\"p10\": %.4f, \"p90\": %.4f}, \"ratio_nocrt\": {\"median\": %.4f, \"p10\": %.4f, "
                      "\"p90\": %.4f}}%s\n",
                      scenario.name, childLine.size(), l.median * 1e3, b.median * 1e3, c.median * 1e3, rb.median,
                      rb.low, rb.high, rc.median, rc.low, rc.high, &scenario == std::end(scenarios) - 1 ? "" : ",");
        json += entry;
    }
    json += "  ]\n}\n";
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fputs(json.c_str(), out);
        std::fclose(out);
    }
    DeleteFileW(application.c_str());
    for (const wchar_t* folder : {L"\\Programs\\velmar-app", L"\\Programs", L""}) {
        RemoveDirectoryW((root + folder).c_str());
    }
    return 0;
}
