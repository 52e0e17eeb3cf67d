// A stand-in for a program that the code under test starts (the game's Java
// executable, an installer), built for the platform being tested. What it
// does comes from its environment, which it inherits from the test:
//   LARKENO_STAND_IN_RECORD  file to write "cwd=", one "arg=" per argument
//                            and "stdin=" (the first line, or <eof>) into
//   LARKENO_STAND_IN_MARKER  file to write the working directory into first
//   LARKENO_STAND_IN_HOLD    file whose existence it waits for (10 s at most)
//   LARKENO_STAND_IN_STDOUT / LARKENO_STAND_IN_STDERR  a line for each stream
//   LARKENO_STAND_IN_EXIT    its exit code (default 0)
// Texts are UTF-8 on every platform.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

#ifdef _WIN32
std::string narrow(const std::wstring& w) { return utf8(fs::path(w)); }

std::optional<std::string> variable(const char* name) {
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(narrow(argv[i]));
    ::LocalFree(argv);
    return out;
}
#else
std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
#endif

void write(const std::string& path, const std::string& text) {
    std::ofstream out(from_utf8(path), std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end as written, "\n", as on every other platform.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::string cwd = utf8(fs::current_path());
    if (auto marker = variable("LARKENO_STAND_IN_MARKER")) write(*marker, cwd + "\n");
    if (auto record = variable("LARKENO_STAND_IN_RECORD")) {
        std::string text = "cwd=" + cwd + "\n";
        for (const auto& a : arguments(argc, argv)) text += "arg=" + a + "\n";
        std::string line;
        text += std::getline(std::cin, line) ? "stdin=" + line + "\n" : "stdin=<eof>\n";
        write(*record, text);
    }
    if (auto hold = variable("LARKENO_STAND_IN_HOLD")) {
        // Bounded, so that a failed test leaves nothing running for long.
        for (int i = 0; i < 1000 && !fs::exists(from_utf8(*hold)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (auto out = variable("LARKENO_STAND_IN_STDOUT")) std::fputs((*out + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (auto err = variable("LARKENO_STAND_IN_STDERR")) std::fputs((*err + "\n").c_str(), stderr);
    std::fflush(stderr);
    auto code = variable("LARKENO_STAND_IN_EXIT");
    return code ? std::atoi(code->c_str()) : 0;
}
