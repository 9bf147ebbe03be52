#pragma once

// The exit status of kelvosync, one meaning each, so that scripts can tell a
// clean run from a partial one, a refused setup, a declined plan and a fault.
namespace kvhost {

enum ExitCode : int {
    kExitDone = 0,           // the run went through
    kExitFileErrors = 1,     // the run went through, but some files failed
    kExitUsage = 2,          // bad usage or a refused setup (roots, library)
    kExitDeclined = 3,       // declined at a confirmation
    kExitEngineError = 4,    // any other engine error
    kExitInterrupted = 130,  // stopped by Ctrl+C (128 + SIGINT)
};

}  // namespace kvhost
