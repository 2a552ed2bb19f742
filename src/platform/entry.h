#pragma once

#include <cstdint>

namespace KST::KstPlatform {

class Application;

// Creates the application (starting the kernel first); provided by the program.
using CreateApplicationFn = Application* (*)();
// Shuts the kernel down after the application and the platform are gone.
using ShutdownKernelFn = void (*)();

// The program's entry: creates the application and the SDL platform around it,
// builds the argument vector ("app" followed by the arguments), starts the
// application, runs the loop unless start-up failed, and tears everything down
// in order. Returns the process exit code.
int32_t RunApplication(CreateApplicationFn createApplication, ShutdownKernelFn shutdownKernel, int argc,
                       char** argv);

}  // namespace KST::KstPlatform
