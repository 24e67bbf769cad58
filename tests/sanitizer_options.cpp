// SPDX-License-Identifier: MIT
// sanitizer_options.cpp: built into every program of a sanitized build: any report ends the program and lands in the build folder.
//
// The sanitizers read these before ASAN_OPTIONS, UBSAN_OPTIONS and
// LSAN_OPTIONS, which may still change any of them (log_path=stderr puts the
// reports back on standard error). They are compiled in because not every
// program is started with the environment of the test run: the install tests
// start the game under env -i and end it with a signal, so only a report file
// tells that such a game went wrong.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ORBENZA_LSAN_SUPPRESSIONS
#error "ORBENZA_LSAN_SUPPRESSIONS must name the leak suppressions file"
#endif
#ifndef ORBENZA_SANITIZER_REPORTS
#error "ORBENZA_SANITIZER_REPORTS must name the reports' path prefix"
#endif

extern "C" {

const char* __asan_default_options();
const char* __ubsan_default_options();
const char* __lsan_default_options();

// The paths are quoted: the sanitizers split their options at blanks and
// colons, and the repository may stand in a folder like "Mes jeux".
//
// fast_unwind_on_malloc=0: Debian's Qt libraries keep no frame pointers, so
// the fast unwinder loses the stack of an allocation inside them after a
// frame or two, and a leak of the toolkit's could not be told from one of the
// game's, nor matched by the suppressions file.
__attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1"
           ":fast_unwind_on_malloc=0:log_path=\"" ORBENZA_SANITIZER_REPORTS "\"";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"
           ":log_path=\"" ORBENZA_SANITIZER_REPORTS "\"";
}

__attribute__((used, visibility("default"))) const char* __lsan_default_options()
{
    return "print_suppressions=0:suppressions=\"" ORBENZA_LSAN_SUPPRESSIONS "\"";
}

} // extern "C"

namespace {

// The value of log_path in UBSAN_OPTIONS, or the build folder's reports.
std::string undefinedBehaviourLogPath()
{
    std::string path = ORBENZA_SANITIZER_REPORTS;
    const char* options = std::getenv("UBSAN_OPTIONS");
    if (!options)
        return path;
    const std::string all = options;
    for (std::size_t at = all.find("log_path="); at != std::string::npos; at = all.find("log_path=", at + 1)) {
        if (at != 0 && std::strchr(": \t,", all[at - 1]) == nullptr)
            continue; // part of another flag's name
        const std::size_t from = at + std::strlen("log_path=");
        if (from < all.size() && (all[from] == '"' || all[from] == '\'')) {
            // A quoted value runs to the same quote, blanks and colons included.
            const std::size_t end = all.find(all[from], from + 1);
            path = all.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
        } else {
            path = all.substr(from, all.find_first_of(": \t,", from) - from);
        }
    }
    return path;
}

// GCC's UndefinedBehaviorSanitizer is a library of its own beside
// AddressSanitizer's. Running with AddressSanitizer it reads log_path but
// never opens it, and writes to standard error; this points it at the file.
__attribute__((constructor)) void routeUndefinedBehaviourReports()
{
    void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!ubsan)
        return; // linked statically or by another compiler: nothing to do
    using SetReportPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetReportPath>(dlsym(ubsan, "__sanitizer_set_report_path"))) {
        static const std::string path = undefinedBehaviourLogPath();
        set(path.c_str());
    }
    dlclose(ubsan);
}

} // namespace
