#include "platform/entry.h"

#include <SDL.h>

#include <vector>

#include "platform/application.h"
#include "platform/sdl_platform.h"
#include "platform/termination_signal.h"

namespace KST::KstPlatform {

int32_t RunApplication(CreateApplicationFn createApplication, ShutdownKernelFn shutdownKernel, int argc, char** argv) {
    // SIGTERM and SIGINT end the program in every state, also while a dialog or
    // a blocking call holds it; SDL's own handlers would only queue a quit event
    // that nothing reads at such times.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallTerminationHandlers();
    Application* app = createApplication();
    auto* platform = new SdlPlatformCore(app);

    // The shell has split the command line already; the application expects the
    // program's own name replaced by "app".
    std::vector<const char*> args;
    args.push_back("app");
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);

    int32_t exitCode = app->OnStartup(static_cast<int>(args.size() - 1), args.data());
    if (exitCode == 0) {
        exitCode = platform->Run();
    }
    delete app;
    delete platform;
    if (shutdownKernel != nullptr) {
        shutdownKernel();
    }
    return exitCode;
}

}  // namespace KST::KstPlatform
