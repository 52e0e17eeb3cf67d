/*
 * Runs the application; a returned failure is logged, printed to standard error and turned into
 * exit status 1.
 */
#include "lib.h"
#include "log.h"

#include <cstdio>

int main(int argc, char** argv) {
    auto failure = larkeno::app::run(argc, argv);
    if (!failure) return 0;
    const std::string text = failure->text();
    larkeno::log::error("larkeno_launcher", text);
    std::fprintf(stderr, "Larkeno Launcher: %s\n", text.c_str());
    return 1;
}
