#pragma once

#include <functional>

#include "crash/exception_handler.h"

namespace KST {

// Shows the crash report to the user: the whole report file in the message dialog, captioned
// "Exception occurred". Nothing is shown while a debugger is attached.
class GUIExceptionListener : public ExceptionHandler::ExceptionListener {
  public:
    // The dialog (the tool passes its modal message dialog, whose QUIT button ends the process).
    using ShowDialog = std::function<void(const char* caption, const char* text)>;
    using DebuggerProbe = std::function<bool()>;

    // Without a dialog the report goes to standard error.
    explicit GUIExceptionListener(ShowDialog showDialog = nullptr, DebuggerProbe debuggerAttached = nullptr);

    int OnException(uintptr_t listenerValue, ExceptionHandler* handler, const std::tm& exceptionTimeGmt,
                    const char* reportPath) override;

  private:
    ShowDialog showDialog_;
    DebuggerProbe debuggerAttached_;
};

}  // namespace KST
