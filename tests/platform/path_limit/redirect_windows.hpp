// Force-included (-include) into the Windows test programs' own sources:
// after windows.h, each file call that takes a path is renamed to its
// wrapper in path_limit_windows.cpp, which under Wine refuses a plain path
// as Windows refuses it in a program that is not long-path aware (the test
// programs have no manifest). Never in the launcher's code, whose manifest
// declares the awareness, nor in its fault-layer copy (fault/).
#pragma once
#include <windows.h>
// Before the renames, so that its declarations keep the system's names.
#include <aclapi.h>

HANDLE WINAPI limitedCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI limitedCreateDirectoryW(LPCWSTR, LPSECURITY_ATTRIBUTES);
BOOL WINAPI limitedRemoveDirectoryW(LPCWSTR);
BOOL WINAPI limitedDeleteFileW(LPCWSTR);
DWORD WINAPI limitedGetFileAttributesW(LPCWSTR);
BOOL WINAPI limitedGetFileAttributesExW(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
BOOL WINAPI limitedSetFileAttributesW(LPCWSTR, DWORD);
HANDLE WINAPI limitedFindFirstFileW(LPCWSTR, LPWIN32_FIND_DATAW);
BOOL WINAPI limitedMoveFileExW(LPCWSTR, LPCWSTR, DWORD);
BOOL WINAPI limitedCopyFileW(LPCWSTR, LPCWSTR, BOOL);
BOOLEAN WINAPI limitedCreateSymbolicLinkW(LPCWSTR, LPCWSTR, DWORD);
BOOL WINAPI limitedSetCurrentDirectoryW(LPCWSTR);
DWORD WINAPI limitedSetNamedSecurityInfoW(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);

#define CreateFileW limitedCreateFileW
#define CreateDirectoryW limitedCreateDirectoryW
#define RemoveDirectoryW limitedRemoveDirectoryW
#define DeleteFileW limitedDeleteFileW
#define GetFileAttributesW limitedGetFileAttributesW
#define GetFileAttributesExW limitedGetFileAttributesExW
#define SetFileAttributesW limitedSetFileAttributesW
#define FindFirstFileW limitedFindFirstFileW
#define MoveFileExW limitedMoveFileExW
#define CopyFileW limitedCopyFileW
#define CreateSymbolicLinkW limitedCreateSymbolicLinkW
#define SetCurrentDirectoryW limitedSetCurrentDirectoryW
#define SetNamedSecurityInfoW limitedSetNamedSecurityInfoW
