#include "child_process.h"

#include <gtest/gtest.h>

namespace larkeno::platform {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhereTheParserNeedsIt) {
    const std::string program = R"(C:\Program Files\Java\bin\javaw.exe)";
    const std::string quoted_program = "\"" + program + "\"";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {R"(C:\dir\file.jar)", R"(C:\dir\file.jar)"},  // backslashes alone are literal
        {"", R"("")"},
        {"with space", R"("with space")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},                      // backslash before a quote is doubled
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},  // trailing backslash before the closing quote
        {R"(-Dx=a\\ b\\)", R"("-Dx=a\\ b\\\\")"},
        {"$(touch x) & del *", R"("$(touch x) & del *")"},
    };
    for (const auto& [arg, expected] : cases) {
        EXPECT_EQ(windows_command_line(program, {arg}), quoted_program + " " + expected) << arg;
    }
    EXPECT_EQ(windows_command_line(program, {}), quoted_program);
    EXPECT_EQ(windows_command_line(program, {"a", "b c", ""}), quoted_program + R"( a "b c" "")");
}

}  // namespace
}  // namespace larkeno::platform
