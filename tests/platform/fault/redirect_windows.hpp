// Force-included (-include) into the test-only compile of the Windows
// layer: after windows.h, each call that fault/faults.hpp can fail is renamed
// to its wrapper in fault/faults_windows.cpp. Test builds only.
#pragma once
#include <windows.h>

// Each wrapper repeats the Windows signature and WINAPI, so a renamed call compiles with unchanged
// arguments and results. A further call needs both a declaration here and a rename below.
BOOL WINAPI faultCloseHandle(HANDLE);
HANDLE WINAPI faultCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI faultCreateProcessW(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
BOOL WINAPI faultDuplicateHandle(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
// Keeps the promise that control never comes back to the caller. Leaving by an exception, as the
// tests' fault::ProcessExit does, still honours it; a plain return would be undefined behaviour.
[[noreturn]] void WINAPI faultExitProcess(UINT);
BOOL WINAPI faultFindClose(HANDLE);
HANDLE WINAPI faultFindFirstFileW(LPCWSTR, LPWIN32_FIND_DATAW);
DWORD WINAPI faultFormatMessageW(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list*);
LPWSTR WINAPI faultGetCommandLineW();
BOOL WINAPI faultGetConsoleMode(HANDLE, LPDWORD);
LPWCH WINAPI faultGetEnvironmentStringsW();
DWORD WINAPI faultGetEnvironmentVariableW(LPCWSTR, LPWSTR, DWORD);
BOOL WINAPI faultGetFileAttributesExW(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
BOOL WINAPI faultGetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
DWORD WINAPI faultGetFullPathNameW(LPCWSTR, DWORD, LPWSTR, LPWSTR*);
DWORD WINAPI faultGetModuleFileNameW(HMODULE, LPWSTR, DWORD);
LPVOID WINAPI faultHeapAlloc(HANDLE, DWORD, SIZE_T);
int WINAPI faultLCMapStringEx(LPCWSTR, DWORD, LPCWSTR, int, LPWSTR, int, LPNLSVERSIONINFO, LPVOID, LPARAM);
BOOL WINAPI faultWriteConsoleW(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
BOOL WINAPI faultWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// The renames have to follow windows.h, or its own declarations would be renamed too; its include
// guard makes later includes harmless. Having no parameter list, they also catch a function whose
// address is taken.
#define CloseHandle faultCloseHandle
// With UNICODE defined, CreateFile expands to CreateFileW and then to faultCreateFileW.
#define CreateFileW faultCreateFileW
#define CreateProcessW faultCreateProcessW
#define DuplicateHandle faultDuplicateHandle
#define ExitProcess faultExitProcess
#define FindClose faultFindClose
#define FindFirstFileW faultFindFirstFileW
#define FormatMessageW faultFormatMessageW
#define GetCommandLineW faultGetCommandLineW
#define GetConsoleMode faultGetConsoleMode
#define GetEnvironmentStringsW faultGetEnvironmentStringsW
#define GetEnvironmentVariableW faultGetEnvironmentVariableW
#define GetFileAttributesExW faultGetFileAttributesExW
#define GetFileInformationByHandle faultGetFileInformationByHandle
#define GetFullPathNameW faultGetFullPathNameW
#define GetModuleFileNameW faultGetModuleFileNameW
// Reaches only source compiled with this header; allocations inside an already built library still
// call the real function.
#define HeapAlloc faultHeapAlloc
#define LCMapStringEx faultLCMapStringEx
#define WriteConsoleW faultWriteConsoleW
// Matches the whole token only, so WriteFileEx would stay as it is.
#define WriteFile faultWriteFile
