/*
 * Copies argv into strings and returns what run_as_process makes of launcher_main.
 */
#include "startup/launcher_main.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    return startup::run_as_process([&] { return startup::launcher_main(arguments); });
}
