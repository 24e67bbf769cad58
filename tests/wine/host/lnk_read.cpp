// SPDX-License-Identifier: MIT
// lnk_read.cpp: reads a Windows shortcut (.lnk) on the host, for the installer test.
//
//   lnk_read FILE.lnk     prints target=, workdir=, relative=, arguments= lines (UTF-8), exit 0;
//                         exit 1 with a message when the file is no shortcut or is cut short
//
// The shortcut is read from its bytes (the Shell Link binary format: the header, the item list of the target,
// the LinkInfo block with the target's local path, then the counted strings), not through the shell's COM
// objects under Wine: the test then sees exactly what the installer wrote, however busy the machine is.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Reader {
    std::vector<unsigned char> bytes;
    bool ok = true;

    std::uint32_t get(std::size_t at, int width)
    {
        if (at + static_cast<std::size_t>(width) > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int k = 0; k < width; ++k)
            value |= std::uint32_t{bytes[at + static_cast<std::size_t>(k)]} << (8 * k);
        return value;
    }
};

void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16LE units from `at`, `count` of them, or up to a NUL when count is negative.
std::string Utf16(Reader& r, std::size_t at, long count)
{
    std::string out;
    for (long k = 0; count < 0 || k < count; ++k) {
        std::uint32_t c = r.get(at, 2);
        if (!r.ok || (count < 0 && c == 0))
            break;
        at += 2;
        if (c >= 0xD800 && c < 0xDC00) {
            const std::uint32_t low = r.get(at, 2);
            at += 2;
            ++k;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Bytes of the ANSI code page from `at` up to a NUL; only ASCII is expected in the paths a test makes.
std::string Ansi(Reader& r, std::size_t at)
{
    std::string out;
    for (;;) {
        const std::uint32_t c = r.get(at++, 1);
        if (!r.ok || c == 0)
            break;
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lnk_read FILE.lnk\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lnk_read: cannot open %s\n", argv[1]);
        return 1;
    }
    Reader r{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};

    constexpr std::uint32_t HeaderSize = 0x4C;
    if (r.get(0, 4) != HeaderSize || r.get(4, 4) != 0x00021401) {
        std::fprintf(stderr, "lnk_read: %s is not a shortcut\n", argv[1]);
        return 1;
    }
    const std::uint32_t flags = r.get(0x14, 4);
    const bool unicode = (flags & 0x80) != 0;
    std::size_t at = HeaderSize;
    if (flags & 0x01) // the target's item list, skipped: the LinkInfo block names the same target as a path
        at += 2 + r.get(at, 2);

    std::string target;
    if (flags & 0x02) {
        const std::size_t info = at;
        const std::uint32_t size = r.get(info, 4);
        const std::uint32_t headerSize = r.get(info + 4, 4);
        const std::uint32_t infoFlags = r.get(info + 8, 4);
        if (infoFlags & 0x01) {
            if (headerSize >= 0x24) {
                target = Utf16(r, info + r.get(info + 0x1C, 4), -1);
                target += Utf16(r, info + r.get(info + 0x20, 4), -1);
            } else {
                target = Ansi(r, info + r.get(info + 0x10, 4));
                target += Ansi(r, info + r.get(info + 0x18, 4));
            }
        }
        at += size;
    }

    // The counted strings, each present when its flag is set, in this order.
    const struct {
        std::uint32_t flag;
        const char* name;
    } strings[] = {{0x04, "name"}, {0x08, "relative"}, {0x10, "workdir"}, {0x20, "arguments"}, {0x40, "icon"}};
    std::string values[5];
    for (int k = 0; k < 5; ++k) {
        if (!(flags & strings[k].flag))
            continue;
        const std::uint32_t count = r.get(at, 2);
        at += 2;
        if (unicode) {
            values[k] = Utf16(r, at, count);
            at += 2 * std::size_t{count};
        } else {
            for (std::uint32_t c = 0; c < count; ++c)
                values[k] += static_cast<char>(r.get(at + c, 1));
            at += count;
        }
    }
    if (!r.ok) {
        std::fprintf(stderr, "lnk_read: %s is cut short\n", argv[1]);
        return 1;
    }
    std::printf("target=%s\n", target.c_str());
    for (int k : {1, 2, 3})
        std::printf("%s=%s\n", strings[k].name, values[k].c_str());
    return 0;
}
