#pragma once

// Text commands of the headset service simulator, one per line, as typed on
// its standard input or sent by a test:
//   pose head|left|right|raw PX PY PZ QX QY QZ QW   set a pose (position, then orientation x y z w)
//   tracked left|right 0|1                          set a controller's tracked flag
//   second-flag left|right 0|1                      set a controller's second status flag
//   confirm | previous                              send a confirm-point / previous-point frame
//   send-pose                                       send one pose frame now
//   version N                                       send a version frame announcing N now
//   greeting N | greeting none                      version frame for the next client (none: no version frame)
//   rate HZ                                         pose frames per second (0 stops the stream)
//   bad-id                                          send a header with a wrong identifier
//   negative-length                                 send a header with a negative payload length
//   cut                                             send part of a pose frame, then close the connection
//   flood N                                         send N empty confirm-point frames in one write
//   close                                           close the connection to the client
//   wait-client MS                                  wait up to MS milliseconds for a client

#include <cstdint>
#include <string>

#include "common/pose.h"

namespace KST {

enum class ServiceCommandKind {
    SetPose,
    SetTracked,
    SetSecondFlag,
    Confirm,
    Previous,
    SendPose,
    SendVersion,
    SetGreeting,
    SetRate,
    BadIdentifier,
    NegativeLength,
    CutFrame,
    Flood,
    Close,
    WaitForClient,
};

enum class SimDevice { Head, LeftHand, RightHand, Raw };

struct ServiceCommand {
    ServiceCommandKind kind = ServiceCommandKind::SendPose;
    SimDevice device = SimDevice::Head;
    Pose pose;
    bool flag = false;   // tracked / second flag value; for SetGreeting: send a version frame
    int32_t number = 0;  // version, flood count, wait milliseconds
    double rateHz = 0.0;
};

// Reads one command line. On failure returns false with a reason in `out_error`.
bool ParseServiceCommand(const std::string& line, ServiceCommand* out_command, std::string* out_error);

}  // namespace KST
