#include "capture/camera_identity.h"

#include <gtest/gtest.h>

namespace KST {

namespace {

struct IdentityCase {
    const char* path;
    const char* identity;
};

TEST(CameraIdentityFromPath, CutsTheVendorPartOfThePath) {
    const IdentityCase cases[] = {
        // 31 characters: the cut falls before the brace is reached.
        {R"(\\?\usb#vid_046d&pid_0825&mi_00#6&2b2e5e5e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)",
         "046d&pid_0825&mi_00#6&2b2e5e5e&"},
        {R"(\\?\USB#VID_046D&PID_0825&MI_00#6&2B2E5E5E&0&0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\GLOBAL)",
         "046d&pid_0825&mi_00#6&2b2e5e5e&"},
        {R"(\\?\pci#ven_1131&dev_7160&subsys_12abe888&rev_03#4&1d2f3a&0&00e4#{65e8773d})",
         "1131&dev_7160&subsys_12abe888&r"},
        {"usb#vid_1234&pid_5678", "1234&pid_5678"},
        {"usb#vid_1234&pid_5678#{x}", "1234&pid_5678#"},
        {R"(\\?\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)", ""},
        {"", ""},
        // "vid_" wins over an earlier "ven_".
        {"ven_1111#vid_2222", "2222"},
        // A brace before the key does not end the identity.
        {"{guid}#usb#vid_abcd&pid_0001", "abcd&pid_0001"},
        // The generated path of a local USB camera.
        {"usb#vid_046d&pid_0825&mi_00#AB12#{video4linux}/dev/video0", "046d&pid_0825&mi_00#ab12#"},
    };
    for (const IdentityCase& c : cases) {
        EXPECT_EQ(CameraIdentityFromPath(c.path), c.identity) << c.path;
    }
}

}  // namespace

}  // namespace KST
