#include "process.h"

namespace larkeno::platform {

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
