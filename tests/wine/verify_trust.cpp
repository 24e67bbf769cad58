// SPDX-License-Identifier: MIT
// verify_trust.cpp: asks Windows whether it trusts the Authenticode signature of files, as Explorer and
// SmartScreen ask before a downloaded program runs, and adds a root certificate for it to trust.
//
//   verify_trust.exe add-root CERT.der       adds the certificate to the current user's Root store
//   verify_trust.exe verify FILE...          prints WinVerifyTrust's answer for each file, one line each:
//                                            "0x00000000 FILE" for a trusted signature, else the error
//
// The answer comes from WINTRUST_ACTION_GENERIC_VERIFY_V2, the policy of signed programs: the signature's
// hash over the file, the chain up to a trusted root, the code-signing purpose. Revocation is not asked
// for, as the throwaway certificates of the test name no list to ask.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: verify_trust add-root CERT.der | verify_trust verify FILE...\n");
    return 2;
}

int add_root(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "add-root: cannot open %ls (error %lu)\n", path, GetLastError());
        return 1;
    }
    std::vector<BYTE> der(64 * 1024);
    DWORD length = 0;
    const BOOL read = ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &length, nullptr);
    CloseHandle(file);
    if (!read || length == 0) {
        std::fprintf(stderr, "add-root: cannot read %ls\n", path);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) {
        std::fprintf(stderr, "add-root: cannot open the Root store (error 0x%08lx)\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), length,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "add-root: the Root store refused %ls (error 0x%08lx)\n", path, error);
        return 1;
    }
    return 0;
}

LONG verify(const wchar_t* path)
{
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The state the check keeps must be released whatever it answered.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return usage();
    if (lstrcmpW(argv[1], L"add-root") == 0 && argc == 3)
        return add_root(argv[2]);
    if (lstrcmpW(argv[1], L"verify") != 0)
        return usage();
    for (int i = 2; i < argc; ++i)
        std::printf("0x%08lx %ls\n", static_cast<unsigned long>(verify(argv[i])), argv[i]);
    std::fflush(stdout);
    return 0;
}
