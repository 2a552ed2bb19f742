/*
 * Drives the main loop shared by the platforms. Each pass checks for a termination signal,
 * services timers and dispatches one pending event. Only when no event is pending does the
 * application idle.
 */
#include "platform/platform_core.h"

#include <SDL.h>

#include <chrono>

#include "platform/application.h"
#include "platform/termination_signal.h"

namespace KST::KstPlatform {

namespace {

double SecondsNow() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

PlatformCore::PlatformCore(Application* application) : app(application), startTime(SecondsNow()) {
    if (app != nullptr) {
        // Gives the application its back-pointer to this platform.
        app->platform = this;
    }
}

PlatformCore::~PlatformCore() = default;

void PlatformCore::Quit(int32_t code) {
    quitFlag_ = true;
    exitCode_ = code;
}

int32_t PlatformCore::Run() {
    if (traceFunction_) {
        traceFunction_("PlatformCore::Run start");
    }
    while (!quitFlag_) {
        if (TerminationRequested()) {
            // SIGTERM or SIGINT: the same clean end as closing the window.
            Quit(0);
            break;
        }
        ServiceTimers();
        // Events are taken one per pass, so OnIdle runs only after the pending events are drained.
        if (PumpOneEvent()) {
            continue;
        }
        app->OnIdle();
        if (IsMinimised()) {
            SDL_Delay(10);
        }
    }
    if (traceFunction_) {
        traceFunction_("PlatformCore::Run exit");
    }
    return exitCode_;
}

}  // namespace KST::KstPlatform
