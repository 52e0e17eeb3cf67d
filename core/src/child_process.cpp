#include "child_process.h"

#include <utility>

namespace larkeno::platform {

// The members that do not depend on the platform's Native.

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : native_(std::exchange(other.native_, nullptr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

bool ChildProcess::valid() const { return native_ != nullptr; }

std::optional<Result<std::int32_t>> ChildProcess::ended() {
    auto r = try_wait();
    if (!r) return Result<std::int32_t>(std::move(r).error());
    if (*r) return Result<std::int32_t>(**r);
    return std::nullopt;
}

namespace {

// Appends one argument as the usual parser of a Windows program reads it:
// backslashes are literal except in front of a double quote, so those are
// doubled (and the quote itself escaped) only there and at the closing quote.
void append_quoted(std::string& out, std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        out += arg;
        return;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    // The program name is read up to the next quote, without escapes; a
    // Windows path cannot hold a quote, so plain quotes around it suffice.
    std::string out = "\"";
    out += program;
    out += '"';
    for (const auto& arg : args) {
        out += ' ';
        append_quoted(out, arg);
    }
    return out;
}

}  // namespace larkeno::platform
