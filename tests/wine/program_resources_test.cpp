// SPDX-License-Identifier: MIT
// program_resources_test.cpp: what Windows reads from orbenza.exe before it runs a line of it: a GUI
// program that needs no DLL but Windows' own, its icon in the four sizes Explorer and the task bar take,
// its version information, and its manifest. The program's path is the first argument.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring programPath;

// Resource types, by number (the RT_ macros follow the build's character set).
const LPCWSTR IconType = MAKEINTRESOURCEW(3);
const LPCWSTR IconGroupType = MAKEINTRESOURCEW(14);
const LPCWSTR VersionType = MAKEINTRESOURCEW(16);
const LPCWSTR ManifestType = MAKEINTRESOURCEW(24);

// The game as a file of resources, never run.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module =
            LoadLibraryExW(programPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "cannot open the program's resources, error " << GetLastError();
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }
    // The bytes of one resource, empty when there is none.
    std::vector<unsigned char> Resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = FindResourceW(module, name, type);
        if (!found)
            return {};
        HGLOBAL loaded = LoadResource(module, found);
        const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
        return bytes ? std::vector<unsigned char>(bytes, bytes + SizeofResource(module, found))
                     : std::vector<unsigned char>{};
    }
    HMODULE module = nullptr;
};

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(ProgramFile, IsAWindowsGuiProgram)
{
    // No console window opens beside the game.
    std::ifstream file(programPath.c_str(), std::ios::binary);
    ASSERT_TRUE(file);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS64 nt{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof nt);
    ASSERT_TRUE(file);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The DLLs a PE file imports, by name as the file spells them, read from its import directory.
// Fails the test when the directory is not where the headers say.
void ImportedDlls(const std::vector<char>& file, std::vector<std::string>& names)
{
    const auto read = [&](std::size_t offset, auto& value) {
        ASSERT_LE(offset + sizeof value, file.size()) << "the file ends inside its headers";
        std::memcpy(&value, file.data() + offset, sizeof value);
    };
    IMAGE_DOS_HEADER dos{};
    ASSERT_NO_FATAL_FAILURE(read(0, dos));
    IMAGE_NT_HEADERS64 nt{};
    ASSERT_NO_FATAL_FAILURE(read(static_cast<std::size_t>(dos.e_lfanew), nt));
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader)
                                 + nt.FileHeader.SizeOfOptionalHeader;
    // An address of the loaded image as an offset into the file.
    const auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (WORD k = 0; k < nt.FileHeader.NumberOfSections; ++k) {
            IMAGE_SECTION_HEADER section{};
            std::memcpy(&section, file.data() + sections + k * sizeof section, sizeof section);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return file.size();
    };
    ASSERT_LE(sections + nt.FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER), file.size());
    // Delay-loaded DLLs would be imports too; the program has none.
    EXPECT_EQ(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size, 0u);
    const DWORD imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    ASSERT_NE(imports, 0u) << "the program imports nothing at all";
    for (std::size_t at = offsetOf(imports);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR entry{};
        ASSERT_NO_FATAL_FAILURE(read(at, entry));
        if (entry.Name == 0)
            break;
        const std::size_t name = offsetOf(entry.Name);
        ASSERT_LT(name, file.size());
        const auto end = std::find(file.begin() + static_cast<std::ptrdiff_t>(name), file.end(), '\0');
        ASSERT_NE(end, file.end());
        names.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(name), end);
    }
}

// The program is self-contained: every DLL it imports is one that every Windows 10 has in its system
// folder. A DLL of Qt, of the compiler's runtime or of anything else would have to ship beside it.
TEST(ProgramFile, ImportsOnlyWindowsOwnDlls)
{
    // Each is part of Windows 10 and 11 on every edition (the api-ms-win-* names are API sets of
    // Windows 8 and later, which the loader resolves itself). Qt 6.8 adds d3d12.dll, for the Direct3D 12
    // backend of Qt Gui's rendering layer, and setupapi.dll, which its Windows platform asks for the
    // monitors' names.
    const std::set<std::string> windows{"advapi32.dll",
                                        "authz.dll",
                                        "comdlg32.dll",
                                        "d3d11.dll",
                                        "d3d12.dll",
                                        "d3d9.dll",
                                        "dwmapi.dll",
                                        "dwrite.dll",
                                        "dxgi.dll",
                                        "gdi32.dll",
                                        "imm32.dll",
                                        "kernel32.dll",
                                        "msvcrt.dll",
                                        "netapi32.dll",
                                        "ole32.dll",
                                        "oleaut32.dll",
                                        "setupapi.dll",
                                        "shcore.dll",
                                        "shell32.dll",
                                        "shlwapi.dll",
                                        "user32.dll",
                                        "userenv.dll",
                                        "uxtheme.dll",
                                        "version.dll",
                                        "winmm.dll",
                                        "ws2_32.dll",
                                        "wtsapi32.dll",
                                        "api-ms-win-core-synch-l1-2-0.dll",
                                        "api-ms-win-core-winrt-l1-1-0.dll",
                                        "api-ms-win-core-winrt-string-l1-1-0.dll"};
    std::ifstream in(programPath.c_str(), std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> dlls;
    ASSERT_NO_FATAL_FAILURE(ImportedDlls(file, dlls));
    EXPECT_NE(std::find(dlls.begin(), dlls.end(), "KERNEL32.dll"), dlls.end()) << "the import table was misread";
    for (const std::string& dll : dlls) {
        std::string lower = dll;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(windows.count(lower)) << "orbenza.exe imports " << dll << ", which is not part of Windows";
        // And the system has it: the name is not only listed, it loads from the system folder alone.
        const std::wstring wide(dll.begin(), dll.end());
        HMODULE loaded = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        EXPECT_NE(loaded, nullptr) << dll << " does not load from the system folder, error " << GetLastError();
        if (loaded)
            FreeLibrary(loaded);
    }
}

// The first icon group is the program's icon: 16, 32, 48 and 256 pixels, each a red ball (red the
// strongest colour in the middle of the picture, where the ball is).
TEST_F(ProgramResources, IconInFourSizesShowsARedBall)
{
    HRSRC group = nullptr;
    EnumResourceNamesW(
        module, IconGroupType,
        [](HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR out) -> BOOL {
            *reinterpret_cast<HRSRC*>(out) = FindResourceW(m, name, type);
            return FALSE; // the first group is the one Windows shows
        },
        reinterpret_cast<LONG_PTR>(&group));
    ASSERT_NE(group, nullptr) << "the program has no icon";
    const auto* directory = static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(directory, nullptr);
    WORD count = 0;
    std::memcpy(&count, directory + 4, sizeof count);
    ASSERT_GT(SizeofResource(module, group), 6u + count * sizeof(GroupIconEntry) - 1);

    std::set<int> sides;
    for (WORD k = 0; k < count; ++k) {
        GroupIconEntry entry{};
        std::memcpy(&entry, directory + 6 + k * sizeof entry, sizeof entry);
        const int side = entry.width == 0 ? 256 : entry.width;
        sides.insert(side);
        SCOPED_TRACE(side);

        std::vector<unsigned char> image = Resource(MAKEINTRESOURCEW(entry.id), IconType);
        ASSERT_FALSE(image.empty()) << "the group names a missing image";
        HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, side,
                                              side, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << "the image does not load, error " << GetLastError();

        // The middle of the picture, drawn on white.
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = side;
        info.bmiHeader.biHeight = -side;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, side, side};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL));
        GdiFlush();
        long red = 0, green = 0, blue = 0;
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (int y = side * 3 / 8; y < side * 5 / 8; ++y)
            for (int x = side * 3 / 8; x < side * 5 / 8; ++x) {
                const std::uint32_t p = pixels[y * side + x];
                red += (p >> 16) & 0xFF;
                green += (p >> 8) & 0xFF;
                blue += p & 0xFF;
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        DestroyIcon(icon);
        EXPECT_GT(red, 2 * green) << "not a red ball";
        EXPECT_GT(red, 2 * blue) << "not a red ball";
    }
    EXPECT_EQ(sides, (std::set<int>{16, 32, 48, 256}));
}

TEST_F(ProgramResources, VersionInformationNamesTheProduct)
{
    const std::vector<unsigned char> block = Resource(MAKEINTRESOURCEW(VS_VERSION_INFO), VersionType);
    ASSERT_FALSE(block.empty()) << "the program has no version information";
    // VerQueryValue wants a block of its own, writable.
    std::vector<unsigned char> copy(block.begin(), block.end());
    copy.resize(copy.size() * 2);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_GE(size, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::string version = std::to_string(HIWORD(fixed->dwProductVersionMS)) + '.'
                                + std::to_string(LOWORD(fixed->dwProductVersionMS)) + '.'
                                + std::to_string(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(version, ORBENZA_EXPECT_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return std::wstring(L"(none)");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"Orbenza for Windows");
    EXPECT_EQ(text(L"FileDescription"), L"Orbenza for Windows");
    EXPECT_EQ(text(L"OriginalFilename"), L"orbenza.exe");
    const std::string expected = ORBENZA_EXPECT_VERSION;
    EXPECT_EQ(text(L"ProductVersion"), std::wstring(expected.begin(), expected.end()));
}

// The manifest: started as the user who starts it (no elevation prompt, whatever the name), and
// known to Windows 10 and 11, so that Windows applies none of the compatibility shims of older systems.
// No code page and no DPI setting in it: the score file is written in the system's ANSI code page, and
// the toolkit sets the DPI awareness itself.
TEST_F(ProgramResources, ManifestRunsAsInvokerOnWindows10)
{
    const std::vector<unsigned char> bytes = Resource(MAKEINTRESOURCEW(1), ManifestType);
    ASSERT_FALSE(bytes.empty()) << "the program has no manifest";
    // What it says, without its comments.
    std::string manifest(bytes.begin(), bytes.end());
    for (std::size_t open; (open = manifest.find("<!--")) != std::string::npos;) {
        const std::size_t close = manifest.find("-->", open);
        ASSERT_NE(close, std::string::npos) << "a comment without its end";
        manifest.erase(open, close + 3 - open);
    }
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("dpiAware"), std::string::npos) << manifest;
}

} // namespace

int main()
{
    // The arguments as Windows holds them, in UTF-16: the narrow ones are in the ANSI code page, which
    // has no room for every letter of a folder's name (the build may stand in "Téléchargements" or in
    // a Cyrillic folder).
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        std::fprintf(stderr, "cannot read the command line, error %lu\n", GetLastError());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbenza_program_resources_tests ORBENZA.EXE\n");
        return 2;
    }
    programPath = argv[1];
    return RUN_ALL_TESTS();
}
