#include <CLI/CLI.hpp>
#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"kelvosync - two-way folder synchronization"};
    app.set_version_flag("--version", std::string("kelvosync ") + KELVO_VERSION);
    app.require_subcommand(0, 1);
    CLI11_PARSE(app, argc, argv);
    std::cout << app.help();
    return 0;
}
