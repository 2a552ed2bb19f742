/*
 * Quits the attached platform with the window's close code, and does nothing without one.
 */
#include "platform/application.h"

#include "platform/platform_core.h"

namespace KST::KstPlatform {

void Application::OnWindowClose(int32_t code) {
    if (platform != nullptr) {
        platform->Quit(code);
    }
}

}  // namespace KST::KstPlatform
