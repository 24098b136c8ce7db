#pragma once

#include <string>
#include <string_view>

namespace test_support {

// A parameterised test case's name made from a text of its parameter, so that
// it stays the same from run to run and reads as the text: runs of ASCII
// letters and digits are kept, every other byte is spelled out as a word,
// and the pieces are joined by "_" ("../x" gives "Dot_Dot_Slash_x").
std::string case_name(std::string_view text);

}
