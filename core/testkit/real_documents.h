#pragma once
// Documents saved from the game's and the loader's services, kept under
// core/testdata/real. Header only: LARKENO_TEST_DATA_DIR is defined for the
// test binary, not for the testkit library.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace larkeno::testkit {

// The bytes of real/<name>; a failed expectation and "" when it cannot be read.
inline std::string real_document(const char* name) {
    std::ifstream f(std::string(LARKENO_TEST_DATA_DIR) + "/real/" + name, std::ios::binary);
    EXPECT_TRUE(f) << name;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace larkeno::testkit
