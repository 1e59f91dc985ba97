// vorn-studio: the desktop program. Exit code 0 on Quit or closing the window, 101 on a fatal
// failure (its message is on standard error by then).
#include <cstdio>
#include <exception>
#include <iostream>
#include <unistd.h>

#include "shell/shell.hpp"

int main(int argc, char** argv) {
    int code;
    try {
        code = vorn::shell::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        code = 101;
    } catch (...) {
        std::cerr << "fatal error\n";
        code = 101;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still be inside a long command; no program code runs at exit.
    _exit(code);
}
