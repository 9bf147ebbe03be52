// kelvosync: keeps two folder trees in step from a saved history.
#include <exception>
#include <iostream>

#include "ExitCode.h"
#include "Options.h"
#include "Run.h"
#include "kelvo/platform/Error.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<kvhost::Options> options = kvhost::ParseOptions(argc, argv, exitCode);
    // No options means the run ends here, with the code ParseOptions left in exitCode, or 0 if it
    // set none.
    if (!options) return exitCode;
    try {
        return kvhost::RunCommand(*options);
    } catch (const kelvo::Error& e) {
        std::cerr << "kelvosync: " << e.Description() << " (error " << e.Number() << ")\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvosync: " << e.what() << "\n";
    }
    return kvhost::kExitEngineError;
}
